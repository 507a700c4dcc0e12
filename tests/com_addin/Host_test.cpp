// The Windows host driven over pipes inside the wine session, as the browser drives it: frames
// on binary streams, the component beside the host, the log in the temporary folder, and what
// a host built for COM add-ins refuses to create.
#include "WinHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::wstring kComponent = L"KestruneNativeWin64_10_6_2_1.dll";

std::string readFile(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(NativeKindHost, LoadsTheComponentBesideItAndCallsIt)
{
    WinHost host;
    host.place(KESTRUNE_NATIVE_HOST, L"KestruneChrWin32.exe");
    host.place(KESTRUNE_COMPONENT, kComponent);
    // The log is written only when the file is there already.
    std::ofstream(std::filesystem::path(host.folder() + L"\\KestruneChrWin32.exe.txt")).close();
    host.start(L"KestruneChrWin32.exe", {{L"TMP", host.folder()}});
    ASSERT_TRUE(host.init());

    host.call("loadAddIn", jsonArray({"AddIn", "ignored location"}));
    const Json::Value announced = host.read();
    ASSERT_EQ(announced["method"].asString(), "registerClassName") << compact(announced);
    const std::string name = announced["params"][0].asString();
    EXPECT_EQ(name, "AddIn.InputDevice");
    const Json::Value loaded = host.read();
    EXPECT_EQ(loaded["type"].asInt(), 3) << compact(loaded);
    EXPECT_EQ(loaded["retVal"]["retVal"], Json::Value(true)) << compact(loaded);

    host.call("createInstance", jsonArray({name}));
    const Json::Value created = host.read();
    ASSERT_EQ(created["type"].asInt(), 3) << compact(created);
    const unsigned site = created["retVal"]["cls_id"].asUInt();
    EXPECT_EQ(created["retVal"]["AddnInfo"]["nMethods"].asInt(), 20);

    // Out-values come back in the parameters, UTF-8 whole through the binary streams.
    host.call("callExt", jsonArray({"GetDescription", Json::Value()}), site);
    const Json::Value described = host.read();
    ASSERT_EQ(described["type"].asInt(), 3) << compact(described);
    EXPECT_NE(described["params"][1].asString().find("Name=\"Input device driver\""), std::string::npos)
        << compact(described);

    EXPECT_EQ(host.quit(), 0);
    const std::string log = readFile(host.folder() + L"\\KestruneChrWin32.exe.txt");
    EXPECT_NE(log.find("Working..."), std::string::npos) << log;
    EXPECT_NE(log.find("loadAddIn"), std::string::npos) << log;
}

TEST(ComKindHost, CreatesNothingThePageNamesOutsideItsFolder)
{
    // Neither a registered class served from elsewhere nor a bare name reaches the loader:
    // without an add-in beside the host nothing is created, and the page gets an error.
    for (const char* name : {"Scripting.Dictionary", "ole32", "..\\KestruneNativeWin64_10_6_2_1"}) {
        WinHost host;
        host.place(KESTRUNE_COM_HOST, L"KestruneChrWin32.exe");
        host.start(L"KestruneChrWin32.exe");
        ASSERT_TRUE(host.init());
        host.call("loadAddIn", jsonArray({name}));
        const Json::Value answer = host.read();
        EXPECT_EQ(answer["type"].asInt(), 11) << name << ": " << compact(answer);
        EXPECT_EQ(host.quit(), 0) << name;
    }
}

} // namespace
