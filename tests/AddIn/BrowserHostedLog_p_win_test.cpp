// Under a browser a page names "LogFilePath": the file log keeps to the user's folder
// "Kestrune" in the local application data, whatever the name, and no file outside is touched.
// A program of its own: once a browser host is seen, every file log of the process moves there.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "TestHost.h"

#include "../support/DriverCalls.h"
#include "../support/LogFiles.h"
#include "../support/ScannerLine.h"

namespace {

using namespace drivercalls;
namespace fs = std::filesystem;

// The folder as the user's environment names it.
fs::path userLogFolder()
{
    // An unset variable gives an empty path, which SetUp refuses before any case runs.
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    return local ? fs::path(local) / L"Kestrune" : fs::path();
}

std::set<std::string> filesIn(const fs::path& folder)
{
    std::set<std::string> found;
    std::error_code ec;
    // Errors end the walk instead of throwing, so a missing folder gives an empty set. Names are
    // relative and UTF-8, so they compare directly with the cases' expected names.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            found.insert(fs::relative(it->path(), folder).u8string());
    return found;
}

class BrowserHostedLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!scanner.ready())
            GTEST_SKIP() << "no scanner line (wine needs its session)";
        ASSERT_FALSE(userLogFolder().empty()) << "wine sets LOCALAPPDATA";
        // Each object is built from the ones before it, and TearDown releases them in the reverse
        // order.
        host.reset(new TestHost(KESTRUNE_COMPONENT_PATH));
        component.reset(new TestComponent(*host));
        session.reset(new DriverSession(*host, *component));
        // Every log written in the cases must report this application type as "AppType = 2".
        host->connection().setApplicationType(2);
    }
    void TearDown() override
    {
        session.reset();
        component.reset();
        host.reset();
    }

    ScannerLine scanner;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<TestComponent> component;
    std::unique_ptr<DriverSession> session;
};

TEST_F(BrowserHostedLogTest, TheFileLogStaysInTheUserLogFolder)
{
    const struct {
        const char* what;
        std::string logFilePath; // "{out}" stands for a folder outside
        std::string written;     // the only file written in the user's folder; none when empty
    } cases[] = {
        {"a full path", "{out}\\filled.txt", "filled.txt"},
        {"forward slashes", "{out}/filled.txt", "filled.txt"},
        {"parent steps", "..\\..\\x", "x"},
        {"a bare name", "x", "x"},
        {"a Cyrillic name", "журнал.txt", "журнал.txt"},
        {"no path", "", ""},
        {"a folder", "d\\", ""},
        {"the parent", "..", ""},
        {"a drive-relative name", "C:x", ""},
        {"another stream of a file", "x:stream", ""},
    };
    const fs::path folder = userLogFolder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh outside folder with one known file per case, so any write outside shows as
        // changed content or an extra file.
        TempDir outside;
        const std::string filled = outside.file("filled.txt");
        { std::ofstream(filled, std::ios::binary) << "keep\n"; }
        // The snapshot lets the case single out the files this connection adds, even when the
        // folder already holds others.
        const std::set<std::string> before = filesIn(folder);
        std::string path = c.logFilePath;
        // The {out} prefix is replaced and the separator after it kept: "{out}/filled.txt" becomes
        // the outside path plus "/filled.txt".
        if (path.rfind("{out}", 0) == 0)
            path = outside.path() + path.substr(5);

        std::u16string id;
        const Values values{{"Port", scanner.portId()}, {"Suffix", "13"}, {"Speed", "9600"}, {"DataBits", "8"},
                            {"LogType", "0"}, {"LogFilePath", path}};
        EXPECT_TRUE(session->connect(parametersXml(values), &id)) << session->lastError().second;
        EXPECT_TRUE(session->close(id));

        EXPECT_EQ(readFile(filled), "keep\n");
        EXPECT_EQ(filesIn(outside.path()), std::set<std::string>{"filled.txt"});
        std::set<std::string> added;
        for (const std::string& f : filesIn(folder))
            if (!before.count(f))
                added.insert(f);
        // Cases that expect no file only check that nothing was added, then move on.
        if (c.written.empty()) {
            EXPECT_EQ(added, std::set<std::string>{});
            continue;
        }
        ASSERT_EQ(added, std::set<std::string>{c.written});
        const fs::path written = folder / fs::u8path(c.written);
        std::ifstream in(written, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        EXPECT_THAT(text, ::testing::StartsWith("log opened "));
        EXPECT_THAT(text, ::testing::HasSubstr("\nAppType = 2\n"));
        // Two cases expect "x", so without this removal the later one would find it in its
        // snapshot and see nothing added.
        fs::remove(written);
    }
    // Checked relative to the test's working folder, where a bare "x" must not have been created.
    EXPECT_FALSE(fs::exists("x")) << "nothing relative to the working folder";
}

} // namespace
