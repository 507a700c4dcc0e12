// The Windows host driven over pipes inside the wine session, as the browser drives it: frames
// on binary streams, the component beside the host, the log in the temporary folder, and what
// a host built for COM add-ins refuses to create.
#include "WinHost.h"

#include "TestComAddIn.h"
#include "support/PageTexts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// Starts a native-kind host beside the fake component and creates a site of it.
void startFakeSite(WinHost& host, unsigned& site)
{
    host.place(KESTRUNE_NATIVE_HOST, L"KestruneChrWin32.exe");
    host.place(FAKE_COMPONENT, kComponent);
    host.start(L"KestruneChrWin32.exe", {{L"FAKE_CLASSES", L"Fake"}});
    ASSERT_TRUE(host.init());
    host.call("loadAddIn", jsonArray({"AddIn", "ignored location"}));
    const Json::Value announced = host.read();
    ASSERT_EQ(announced["method"].asString(), "registerClassName") << compact(announced);
    EXPECT_EQ(host.read()["retVal"]["retVal"], Json::Value(true));
    host.call("createInstance", jsonArray({announced["params"][0]}));
    const Json::Value created = host.read();
    ASSERT_EQ(created["type"].asInt(), 3) << compact(created);
    site = created["retVal"]["cls_id"].asUInt();
}

// A page value for TypeOf, and the type it arrives as; an empty type for "Invalid arguments".
struct TypeCase
{
    const char* what;
    Json::Value value;
    std::string type;
};

Json::Value pageDate(const char* field, const Json::Value& value)
{
    Json::Value date(Json::objectValue);
    date["year"] = 2024;
    date[field] = value;
    Json::Value page(Json::objectValue);
    page["date"] = date;
    return page;
}

// Integers where the callee takes 32 bits, however the JSON library holds them.
std::vector<TypeCase> integerCases()
{
    return {
        {"int32 max", Json::Value(2147483647), "3"},
        {"int32 min", Json::Value(-2147483647 - 1), "3"},
        {"int32 max + 1", Json::Value(Json::Int64(2147483648LL)), ""},
        {"int32 min - 1", Json::Value(Json::Int64(-2147483649LL)), ""},
        {"uint64 max", Json::Value(Json::UInt64(18446744073709551615ULL)), ""},
    };
}

// Each case through the page's callExt on the site; what the answers did not meet.
void expectTypes(WinHost& host, unsigned site, const std::vector<TypeCase>& cases)
{
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.what);
        host.call("callExt", jsonArray({"TypeOf", c.value}), site);
        const Json::Value answer = host.read();
        if (c.type.empty()) {
            EXPECT_EQ(answer["type"].asInt(), 11) << compact(answer);
            EXPECT_EQ(answer["error_descr"].asString(), "Invalid arguments") << compact(answer);
        } else {
            EXPECT_EQ(answer["type"].asInt(), 3) << compact(answer);
            EXPECT_EQ(answer["retVal"].asString(), c.type) << compact(answer);
        }
    }
}

TEST(NativeKindHost, PageIntegersBeyond32BitsAreInvalidArguments)
{
    WinHost host;
    unsigned site = 0;
    ASSERT_NO_FATAL_FAILURE(startFakeSite(host, site));
    std::vector<TypeCase> cases = integerCases();
    cases.push_back({"date", pageDate("month", 2), "7"});
    cases.push_back({"date year beyond", pageDate("year", Json::Int64(2147483648LL)), ""});
    cases.push_back({"date second beyond", pageDate("second", Json::UInt64(18446744073709551615ULL)), ""});
    cases.push_back({"date day as text", pageDate("day", "29"), ""});
    expectTypes(host, site, cases);
    EXPECT_EQ(host.quit(), 0);
}

TEST(NativeKindHost, DrivesTheFakeComponent)
{
    WinHost host;
    unsigned site = 0;
    ASSERT_NO_FATAL_FAILURE(startFakeSite(host, site));

    host.call("callExt", jsonArray({"OutParam", "a", 0}), site);
    const Json::Value out = host.read();
    EXPECT_EQ(out["params"], jsonArray({"OutParam", "a", 5})) << compact(out);

    // The component's event, sent on the calling thread before the call's answer.
    host.call("callExt", jsonArray({"Connection", "ExternalEvent", "Scan", "123"}), site);
    const Json::Value event = host.read();
    EXPECT_EQ(event["method"].asString(), "externalEvent") << compact(event);
    EXPECT_EQ(event["params"], jsonArray({"Fake", "Scan", "123"})) << compact(event);
    EXPECT_EQ(host.read()["type"].asInt(), 3);
    EXPECT_EQ(host.quit(), 0);
}

// Registers a copy of the test add-in for the user, as its DllInstall does, and copies the
// classes to the machine's, where wine looks them up.
void registerAddIn(const std::wstring& path)
{
    const HMODULE library = LoadLibraryW(path.c_str());
    ASSERT_NE(library, nullptr) << GetLastError();
    typedef HRESULT(STDAPICALLTYPE * DllInstallFn)(BOOL, PCWSTR);
    auto install = reinterpret_cast<DllInstallFn>(reinterpret_cast<void*>(GetProcAddress(library, "DllInstall")));
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(install(TRUE, L"user"), S_OK);
    FreeLibrary(library);
    for (const std::wstring& sub : {std::wstring(testcomaddin::kProgId),
                                   std::wstring(L"CLSID\\") + testcomaddin::kClsidText}) {
        const std::wstring key = L"Software\\Classes\\" + sub;
        HKEY from = nullptr, to = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &from), ERROR_SUCCESS);
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &to, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegCopyTreeW(from, nullptr, to), ERROR_SUCCESS);
        RegCloseKey(from);
        RegCloseKey(to);
    }
}

// A COM-kind host with a folder of its own; the add-in's journal is kept beside it.
struct ComHostRun
{
    void startHost(std::vector<std::pair<std::wstring, std::wstring>> env = {})
    {
        m_host.place(KESTRUNE_COM_HOST, L"KestruneChrWin32.exe");
        env.push_back({L"COMADDIN_JOURNAL", journalPath()});
        m_host.start(L"KestruneChrWin32.exe", env);
        ASSERT_TRUE(m_host.init());
    }
    std::wstring journalPath() const { return m_host.folder() + L"\\journal.txt"; }
    std::string journal() const { return readFile(journalPath()); }

    // The page's call on the site; its answer, callbacks skipped.
    Json::Value site(const std::string& method, const Json::Value& params)
    {
        m_host.call(method, params, m_site);
        for (;;) {
            const Json::Value answer = m_host.read();
            if (answer["type"].asInt() != 15)
                return answer;
        }
    }

    // A new object of the add-in, by its announced name; its id.
    unsigned create()
    {
        m_host.call("createInstance", jsonArray({"AddIn.TestAddIn"}));
        const Json::Value created = m_host.read();
        EXPECT_EQ(created["type"].asInt(), 3) << compact(created);
        return created["retVal"]["cls_id"].asUInt();
    }

    // Loads the add-in beside the host by the page's name and creates its object.
    void loadBesideHost(const std::vector<std::pair<std::wstring, std::wstring>>& env = {})
    {
        m_host.place(TEST_COM_ADDIN, kComponent);
        registerAddIn(m_host.folder() + L"\\" + kComponent);
        startHost(env);
        m_host.call("loadAddIn", jsonArray({"AddIn"}));
        const Json::Value announced = m_host.read();
        ASSERT_EQ(announced["method"].asString(), "registerClassName") << compact(announced);
        ASSERT_EQ(announced["params"][0].asString(), "AddIn.TestAddIn");
        const Json::Value loaded = m_host.read();
        ASSERT_EQ(loaded["retVal"]["retVal"], Json::Value(true)) << compact(loaded);
        m_site = create();
    }

    WinHost m_host;
    unsigned m_site = 0;
};

class ComKindHost : public ::testing::Test, protected ComHostRun
{
};

TEST_F(ComKindHost, LoadsTheAddInBesideItAndCallsIt)
{
    ASSERT_NO_FATAL_FAILURE(loadBesideHost());
    // The host registers the add-in it loads, for the user, then reads its class name.
    EXPECT_NE(journal().find("DllInstall 1 user"), std::string::npos) << journal();
    EXPECT_NE(journal().find("Init 1"), std::string::npos) << journal();

    const Json::Value defaults = site("callExt", jsonArray({"Defaults", 1, "a"}));
    EXPECT_EQ(defaults["type"].asInt(), 3) << compact(defaults);
    EXPECT_EQ(defaults["retVal"], Json::Value("1,a,7")) << compact(defaults);
    EXPECT_EQ(defaults["params"], jsonArray({"Defaults", 1, "a"})) << compact(defaults);

    const Json::Value out = site("callExt", jsonArray({"OutParam", 1, 0}));
    EXPECT_EQ(out["params"], jsonArray({"OutParam", 1, 5})) << compact(out);

    const struct
    {
        const char* method;
        Json::Value params;
        const char* error;
    } refused[] = {
        {"callExt", jsonArray({"Nope"}), "Method not found"},
        {"getPropertyValue", jsonArray({"WriteOnly"}), "Property is not readable"},
        {"setPropertyValue", jsonArray({"ReadOnly", 1}), "Property is not writable"},
    };
    for (const auto& r : refused) {
        const Json::Value answer = site(r.method, r.params);
        EXPECT_EQ(answer["type"].asInt(), 11) << compact(answer);
        EXPECT_NE(compact(answer).find(r.error), std::string::npos) << compact(answer);
    }
    EXPECT_EQ(m_host.quit(), 0);
    EXPECT_NE(journal().find("Done"), std::string::npos) << journal();
}

TEST_F(ComKindHost, PageIntegersBeyond32BitsAreInvalidArguments)
{
    ASSERT_NO_FATAL_FAILURE(loadBesideHost());
    expectTypes(m_host, m_site, integerCases());
}

// The add-in gets the page's texts as a Native API component does: an escaped surrogate that is
// not half of a pair and UTF-8 that spells no characters are refused, pairs arrive.
TEST_F(ComKindHost, TextsThatSpellNoCharactersAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(loadBesideHost());
    struct Row
    {
        std::string text; // as the frame spells it
        std::string error;
        std::string seen = "";
    };
    std::vector<Row> rows;
    for (const EscapedPageText& t : escapedPageTexts())
        rows.push_back({t.json, t.error, "1," + t.utf8 + ",7"});
    for (const PageText& t : utf8PageTexts())
        rows.push_back({t.utf8, t.error, "1," + t.utf8 + ",7"});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        m_host.sendText(R"({"type":2,"cls_id":)" + std::to_string(m_site) +
                        R"(,"method":"callExt","params":["Defaults",1,")" + r.text + R"("]})");
        Json::Value answer;
        do
            answer = m_host.read();
        while (answer["type"].asInt() == 15);
        if (r.error.empty()) {
            EXPECT_EQ(answer["type"].asInt(), 3) << compact(answer);
            EXPECT_EQ(compact(answer["retVal"]), compact(Json::Value(r.seen)));
        } else {
            EXPECT_EQ(answer["type"].asInt(), 11) << compact(answer);
            EXPECT_EQ(answer["error_descr"].asString(), r.error) << compact(answer);
        }
    }
    EXPECT_EQ(m_host.quit(), 0);
}

TEST_F(ComKindHost, ConnectsAsTheAddInsInterfacesAllow)
{
    const struct
    {
        const wchar_t* without;
        const char* present;
        const char* absent;
    } cases[] = {
        // The language code wins over the locale.
        {L"", "SetUserInterfaceLanguageCode", "SetLocale"},
        {L"LanguageCode", "SetLocale", "SetUserInterfaceLanguageCode"},
        // Without the initialisation interface the add-in still connects, unstarted.
        {L"InitDone", "RegisterExtensionAs", "Init"},
    };
    for (const auto& c : cases) {
        ComHostRun fixture;
        ASSERT_NO_FATAL_FAILURE(fixture.loadBesideHost({{L"COMADDIN_WITHOUT", c.without}}));
        EXPECT_EQ(fixture.m_host.quit(), 0);
        const std::string journal = fixture.journal();
        EXPECT_NE(journal.find(c.present), std::string::npos) << journal;
        EXPECT_EQ(journal.find(std::string("\n") + c.absent), std::string::npos) << journal;
    }
}

// The protocol lets the add-in replace the arguments' array: one of another element type or
// shape is refused before any element is read, and the host lives on.
TEST_F(ComKindHost, AnArrayOfTheAddInsOwnInPlaceOfTheArgumentsIsRefused)
{
    for (const wchar_t* kind : {L"decimal", L"matrix"}) {
        SCOPED_TRACE(std::string(kind, kind + wcslen(kind)));
        ComHostRun fixture;
        ASSERT_NO_FATAL_FAILURE(fixture.loadBesideHost({{L"COMADDIN_REPLACE_ARGS", kind}}));
        const Json::Value answer = fixture.site("callExt", jsonArray({"OutParam", 1, 0}));
        EXPECT_EQ(answer["type"].asInt(), 11) << compact(answer);
        EXPECT_NE(compact(answer).find("Invalid arguments"), std::string::npos) << compact(answer);
        EXPECT_EQ(fixture.m_host.quit(), 0);
    }
}

TEST_F(ComKindHost, VersionDecidesWhetherTheLoadingObjectIsShared)
{
    for (const auto& [version, shared] : {std::pair<const wchar_t*, bool>{L"2000", false}, {L"1500", true}}) {
        ComHostRun fixture;
        ASSERT_NO_FATAL_FAILURE(fixture.loadBesideHost({{L"COMADDIN_INFO", version}}));
        EXPECT_EQ(fixture.create() == fixture.m_site, shared) << version;
        EXPECT_EQ(fixture.m_host.quit(), 0);
    }
}

// Plays the browser's window, which the host takes as its message boxes' owner (the user agent
// says Chrome), and answers the box it owns with Yes. Without it the owner would be whatever
// window of a parallel test is in front, gone again by the time the box is made.
struct BrowserWindow
{
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HWND window = nullptr;
    bool answered = false;

    static LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

    static DWORD WINAPI run(LPVOID self) { return static_cast<BrowserWindow*>(self)->answer(); }

    DWORD answer()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = proc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"Chrome_WidgetWin_1";
        RegisterClassW(&windowClass);
        window = CreateWindowExW(0, windowClass.lpszClassName, L"browser", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                 nullptr, windowClass.hInstance, nullptr);
        SetEvent(ready);
        // Pumps while it looks: the box disables its owner with messages to this thread. The
        // window stays until the box is gone, since destroying an owner destroys what it owns.
        for (int i = 0; window && i < 2400; ++i) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            bool open = false;
            for (HWND box = nullptr; (box = FindWindowExW(nullptr, box, L"#32770", nullptr));) {
                if (GetWindow(box, GW_OWNER) == window) {
                    open = true;
                    if (!answered)
                        PostMessageW(box, WM_COMMAND, IDYES, 0);
                    answered = true;
                }
            }
            if (answered && !open)
                break;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 25, QS_ALLINPUT);
        }
        if (window)
            DestroyWindow(window);
        return 0;
    }
};

TEST_F(ComKindHost, ConfirmationShowsTheHostsMessageBox)
{
    ASSERT_NO_FATAL_FAILURE(loadBesideHost());
    BrowserWindow browser;
    const HANDLE answerer = CreateThread(nullptr, 0, BrowserWindow::run, &browser, 0, nullptr);
    ASSERT_NE(answerer, nullptr);
    ASSERT_EQ(WaitForSingleObject(browser.ready, 60000), WAIT_OBJECT_0);
    ASSERT_NE(browser.window, nullptr);
    m_host.call("callExt", jsonArray({"Platform", "Confirm", "interface", "Sure?", Json::Value()}), m_site);
    EXPECT_EQ(m_host.read()["type"].asInt(), 3);
    EXPECT_EQ(WaitForSingleObject(answerer, 120000), WAIT_OBJECT_0);
    CloseHandle(answerer);
    CloseHandle(browser.ready);
    EXPECT_TRUE(browser.answered) << "no message box owned by the browser's window appeared";
    EXPECT_EQ(m_host.quit(), 0);
    EXPECT_NE(journal().find("Platform Confirm interface 0x00000000 true"), std::string::npos) << journal();
}

TEST_F(ComKindHost, CallsFromTheAddInsThreadArriveAsWholeCallbacks)
{
    ASSERT_NO_FATAL_FAILURE(loadBesideHost());
    m_host.call("callExt", jsonArray({"Events", 1000, "dispatch"}), m_site);
    int events = 0, answers = 0;
    while (events < 1000 || answers < 1) {
        const Json::Value frame = m_host.read();
        ASSERT_FALSE(frame.isNull()) << "after " << events << " events: a frame cut or missing";
        if (frame["type"].asInt() == 3) {
            ++answers;
        } else if (frame["method"].asString() == "externalEvent") {
            EXPECT_EQ(frame["params"], jsonArray({"TestAddIn", "Event", std::to_string(events++)}));
        }
    }

    m_host.call("callExt", jsonArray({"Platform", "AddError", "dispatch", "broken", Json::Value()}), m_site);
    bool added = false;
    for (int frames = 0; frames < 2; ++frames) {
        const Json::Value frame = m_host.read();
        if (frame["method"].asString() == "addError") {
            added = true;
            EXPECT_EQ(frame["params"][2], Json::Value("broken")) << compact(frame);
        }
    }
    EXPECT_TRUE(added);
    EXPECT_EQ(m_host.quit(), 0);
    // The site takes every error: the member answers 1.
    EXPECT_NE(journal().find("Events dispatch 1000 0x00000000"), std::string::npos) << journal();
    EXPECT_NE(journal().find("Platform AddError dispatch 0x00000001"), std::string::npos) << journal();
}

TEST_F(ComKindHost, ProgIdCountsOnlyForAClassServedFromItsFolder)
{
    // Registered from the host's folder: the ProgID names its own object, nothing is loaded.
    m_host.place(TEST_COM_ADDIN, L"TestComAddIn.dll");
    registerAddIn(m_host.folder() + L"\\TestComAddIn.dll");
    startHost();
    m_host.call("loadAddIn", jsonArray({"AddIn.TestAddIn"}));
    const Json::Value announced = m_host.read();
    EXPECT_EQ(announced["method"].asString(), "registerClassName") << compact(announced);
    EXPECT_EQ(m_host.read()["retVal"]["retVal"], Json::Value(true));
    EXPECT_EQ(m_host.quit(), 0);
    EXPECT_EQ(journal().find("DllInstall"), std::string::npos) << journal();
    EXPECT_NE(journal().find("Init 1"), std::string::npos) << journal();
}

// A library without string 100 names no class: its file text becomes the class list, and the
// object named after it cannot be made. The library is loaded and installed all the same, and
// the host lives on.
TEST_F(ComKindHost, LibraryWithoutItsNameStringOffersItsFileAsTheClass)
{
    m_host.place(TEST_COM_ADDIN_NONAME, kComponent);
    startHost();
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_host.call("loadAddIn", jsonArray({"AddIn"}));
        const Json::Value answer = m_host.read();
        EXPECT_EQ(answer["type"].asInt(), 11) << compact(answer);
        EXPECT_EQ(answer["error_descr"], Json::Value("Invalid arguments")) << compact(answer);
    }
    EXPECT_EQ(m_host.quit(), 0);
    EXPECT_NE(journal().find("DllInstall 1 user"), std::string::npos) << journal();
    EXPECT_EQ(journal().find("Init"), std::string::npos) << journal();
}

TEST_F(ComKindHost, CreatesNothingThePageNamesOutsideItsFolder)
{
    // The class is served from another folder now: neither it nor a system class nor a bare
    // library name reaches the loader; without an add-in beside the host nothing is created.
    WinHost elsewhere;
    elsewhere.place(TEST_COM_ADDIN, L"TestComAddIn.dll");
    registerAddIn(elsewhere.folder() + L"\\TestComAddIn.dll");
    startHost();
    for (const char* name : {"AddIn.TestAddIn", "Scripting.Dictionary", "ole32"}) {
        m_host.call("loadAddIn", jsonArray({name}));
        const Json::Value answer = m_host.read();
        EXPECT_EQ(answer["type"].asInt(), 11) << name << ": " << compact(answer);
    }
    EXPECT_EQ(m_host.quit(), 0);
    EXPECT_EQ(journal(), "");
}

} // namespace
