// Per-user registration: regsvr32, DllInstall and DllUnregisterServer against the wine
// session's registry, read back key by key.
#include "AddInIE.h"
#include "ServerLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const wchar_t* const kUserClasses = L"Software\\Classes";
const wchar_t* const kClasses[] = {L"AddInServiceEx", L"AddInSite", L"AdapterCOM", L"AdapterNative"};
// The two arrays are parallel: entry i of kClasses names the class whose CLSID is entry i of
// kClassIds. The loops below rely on both having four entries.
const CLSID* const kClassIds[] = {&CLSID_AddInServiceEx, &CLSID_AddInSite, &CLSID_AdapterCOM, &CLSID_AdapterNative};

std::wstring braced(const GUID& id)
{
    // 40 wide characters hold the 38-character braced form and its null.
    wchar_t text[40] = {};
    StringFromGUID2(id, text, 40);
    return text;
}

bool keyExists(HKEY root, const std::wstring& key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

// The text value, or "<missing>".
std::wstring text(HKEY root, const std::wstring& key, const wchar_t* value)
{
    // Large enough for a module path of MAX_PATH characters.
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return buffer;
}

std::string narrow(const std::wstring& w)
{
    // Copies each wide character into one char; used only to label failure messages.
    return std::string(w.begin(), w.end());
}

class RegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        // A null install means the library failed to load or lacks the export, and the tests below
        // call it.
        ASSERT_NE(server.install, nullptr);
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(server.module, path, MAX_PATH);
        modulePath = path;
        // Unregistering first makes every test start from no registration, and it must succeed
        // even when nothing is registered.
        ASSERT_EQ(server.unregisterServer(), S_OK);
    }
    void TearDown() override { CoUninitialize(); }

    // All expected keys are relative to the current user's classes root.
    static std::wstring under(const std::wstring& key) { return std::wstring(kUserClasses) + L"\\" + key; }

    void expectRegisteredForTheUser()
    {
        struct Expected
        {
            std::wstring key;
            const wchar_t* value;
            std::wstring text;
        };
        const std::wstring libid = braced(LIBID_AddInIELib);
        std::vector<Expected> rows = {
            {L"AppID\\KestruneIE64", nullptr, L"KestruneIE64"},
            {L"AppID\\KestruneIE64.dll", L"AppID", L"KestruneIE64"},
        };
        for (int i = 0; i < 4; ++i) {
            const std::wstring progid = std::wstring(L"KestruneIE64.") + kClasses[i];
            const std::wstring description = std::wstring(kClasses[i]) + L" Class";
            const std::wstring clsid = braced(*kClassIds[i]);
            const std::wstring key = L"CLSID\\" + clsid;
            // Each class needs a version-independent ProgID pointing at its versioned ".1" ProgID,
            // and a CLSID key pointing back at both, at this module and at the type library.
            rows.insert(rows.end(), {
                {progid, nullptr, description},
                {progid + L"\\CLSID", nullptr, clsid},
                {progid + L"\\CurVer", nullptr, progid + L".1"},
                {progid + L".1", nullptr, description},
                {progid + L".1\\CLSID", nullptr, clsid},
                {key, nullptr, description},
                {key + L"\\ProgID", nullptr, progid + L".1"},
                {key + L"\\VersionIndependentProgID", nullptr, progid},
                {key + L"\\InprocServer32", nullptr, modulePath},
                {key + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
                {key + L"\\TypeLib", nullptr, libid},
            });
            // Only the first two classes, AddInServiceEx and AddInSite, carry the two category
            // keys; the two adapters must lack them.
            const bool scriptable = i < 2;
            for (const wchar_t* category : {L"{7DD95801-9882-11CF-9FA9-00AA006C42C4}", L"{7DD95802-9882-11CF-9FA9-00AA006C42C4}"})
                EXPECT_EQ(keyExists(HKEY_CURRENT_USER, under(key + L"\\Implemented Categories\\" + category)), scriptable)
                    << narrow(progid) << " category " << narrow(category);
            EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, under(key + L"\\Programmable"))) << narrow(progid);
            // Opens HKLM directly, so a key written machine-wide is caught here even though a
            // merged HKCR view would not show which side holds it.
            EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + key)) << "no class key machine-wide";
            EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + progid)) << "no ProgID machine-wide";
        }
        // Values are compared only after the loop has built every row; each failure names its key
        // and value, and the other rows are still checked.
        for (const Expected& e : rows)
            EXPECT_EQ(narrow(text(HKEY_CURRENT_USER, under(e.key), e.value)), narrow(e.text))
                << narrow(e.key) << " " << (e.value ? narrow(e.value) : "(default)");
    }

    ServerLibrary server;
    std::wstring modulePath;
};

TEST_F(RegistrationTest, RegsvrRegistersForTheCurrentUserOnly)
{
    // regsvr32 runs as its own process and loads the module the way an installer would; /s keeps
    // it from showing a dialog.
    std::wstring command = L"regsvr32.exe /s \"" + modulePath + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, so it gets the string's own buffer rather
    // than a literal.
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    // Starts nonzero so that a failed GetExitCodeProcess is not read as success.
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(status, 0u);
    expectRegisteredForTheUser();
}

TEST_F(RegistrationTest, DllInstallRegistersForTheUserWhateverItsCommandLine)
{
    // Upper-case, lower-case and missing command lines must all register per user. The null
    // pointer needs the cast so it can join the list of wide strings.
    for (const wchar_t* commandLine : {L"USER", L"username", static_cast<const wchar_t*>(nullptr)}) {
        SCOPED_TRACE(commandLine ? narrow(commandLine) : "no command line");
        ASSERT_EQ(server.install(TRUE, commandLine), S_OK);
        expectRegisteredForTheUser();
        // Uninstalling with FALSE at the end of each pass returns the registry to the empty state
        // for the next command line.
        ASSERT_EQ(server.install(FALSE, commandLine), S_OK);
    }
}

TEST_F(RegistrationTest, UnregisterLeavesNoKeyOfTheClassesButTheRoots)
{
    ASSERT_EQ(server.registerServer(), S_OK);
    ASSERT_EQ(server.unregisterServer(), S_OK);
    for (int i = 0; i < 4; ++i) {
        const std::wstring progid = std::wstring(L"KestruneIE64.") + kClasses[i];
        EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, under(progid))) << narrow(progid);
        EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, under(progid + L".1"))) << narrow(progid);
        EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, under(L"CLSID\\" + braced(*kClassIds[i])))) << narrow(progid);
    }
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, under(L"AppID\\KestruneIE64")));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, under(L"AppID\\KestruneIE64.dll")));
    // The shared CLSID and AppID parents must stay, since keys of other classes live under them.
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, under(L"CLSID")));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, under(L"AppID")));
}

} // namespace
