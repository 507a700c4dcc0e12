// A keyboard-wedge scanner end to end under wine, as the platform drives the component: the
// thread that calls Open owns the capture and pumps its messages while it waits; keys are typed
// with SendInput into a focused window of that thread, or of a second process for the
// system-wide capture of the browser hosts. Holds the desktop's lock.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PKeyboard.h"
#include "PSharedInputData_p_win.h"
#include "TestHost.h"

#include "../support/DriverCalls.h"
#include "../support/WineDesktop.h"

namespace {

using namespace drivercalls;
using namespace winedesktop;

const char kScan[] = "4601234567894";
const int kTimeout = 25; // the driver's default interval between the capture's ticks

class KeyboardCaptureWin : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_window = createWindow(); }
    static void TearDownTestSuite()
    {
        if (s_window)
            DestroyWindow(s_window);
        s_window = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_window);
        ASSERT_TRUE(focus(s_window));
        host.reset(new TestHost(KESTRUNE_COMPONENT_PATH));
        component.reset(new TestComponent(*host));
        session.reset(new DriverSession(*host, *component));
    }
    void TearDown() override
    {
        session.reset();
        component.reset();
        host.reset();
    }

    std::u16string open(const std::string& keyboardDevice = std::string())
    {
        EXPECT_EQ(session->setParameters({{u"Port", "0"}, {u"Suffix", "13"}, {u"KeyboardDevice", keyboardDevice}}),
                  "");
        std::u16string id;
        EXPECT_TRUE(session->open(&id)) << session->lastError().second;
        return id;
    }

    std::vector<std::string> barcodes() const
    {
        std::vector<std::string> out;
        for (const TestConnection::Event& e : host->connection().events()) {
            EXPECT_EQ(e.message, u"Barcode");
            out.push_back(u8(e.data));
        }
        return out;
    }

    // Types a scan and answers the ticks from its last key to the event (-1: none came).
    double scanAndMeasure()
    {
        typeText(kScan);
        tap(VK_RETURN);
        const DWORD typed = GetTickCount();
        if (!pumpUntil([this] { return !host->connection().events().empty(); }))
            return -1;
        return double(GetTickCount() - typed) / kTimeout;
    }

    // Lets what would still come arrive.
    static void settle() { pumpUntil([] { return false; }, 400); }

    void scansIntoAnotherProcess(const std::string& keyboard);

    static HWND s_window;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<TestComponent> component;
    std::unique_ptr<DriverSession> session;
};

HWND KeyboardCaptureWin::s_window = nullptr;

std::string keysText(const std::vector<WindowKey>& keys)
{
    std::string text;
    for (const WindowKey& key : keys) {
        char item[16];
        std::snprintf(item, sizeof item, "%s%02X ", key.message == WM_KEYDOWN ? "D" : "U", unsigned(key.wParam));
        text += item;
    }
    return text;
}

TEST_F(KeyboardCaptureWin, ScanBecomesAnEventAndTypingReachesTheWindowUntilClose)
{
    const std::u16string id = open();
    ASSERT_FALSE(id.empty());

    const double ticks = scanAndMeasure();
    ASSERT_GE(ticks, 0) << "no event";
    settle();
    EXPECT_EQ(barcodes(), std::vector<std::string>{kScan});
    EXPECT_EQ(host->connection().events().at(0).source, id);
    EXPECT_EQ(keysText(windowKeys()), "");
    std::printf("delay from the last key to the event: %.1f ticks of %d ms\n", ticks, kTimeout);

    // Ordinary typing comes back once, in order.
    typeText("AB");
    EXPECT_TRUE(pumpUntil([] { return windowKeys().size() >= 4; }));
    settle();
    EXPECT_EQ(keysText(windowKeys()), "D41 U41 D42 U42 ");
    EXPECT_EQ(barcodes().size(), 1u);

    EXPECT_TRUE(session->close(id));
    windowKeys().clear();
    tap('C');
    EXPECT_TRUE(pumpUntil([] { return windowKeys().size() >= 2; }));
    EXPECT_EQ(keysText(windowKeys()), "D43 U43 ");
}

// Wine's one keyboard is the scanner: its keys are told apart by raw input, and the scan ends
// at the key that typed the suffix (a keyboard chosen by name gets no batch without keys, so
// nothing else could end it).
TEST_F(KeyboardCaptureWin, ScanOfTheKeyboardChosenByNameEndsAtItsSuffix)
{
    const std::vector<PString> keyboards = PKeyboard::availibleDevices();
    ASSERT_EQ(keyboards.size(), 1u);
    const std::u16string id = open(keyboards[0].toStdString());
    ASSERT_FALSE(id.empty());

    const double ticks = scanAndMeasure();
    ASSERT_GE(ticks, 0) << "no event";
    settle();
    EXPECT_EQ(barcodes(), std::vector<std::string>{kScan});
    EXPECT_EQ(keysText(windowKeys()), "");
    std::printf("delay from the last key to the event, keyboard chosen by name: %.1f ticks of %d ms\n", ticks,
                kTimeout);
    EXPECT_TRUE(session->close(id));
}

// A child process whose standard output, and standard input when asked for, are pipes of the
// test's.
class ChildProcess
{
public:
    ChildProcess(const std::string& command, bool input)
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE writeEnd = nullptr;
        HANDLE readEnd = nullptr;
        if (!CreatePipe(&m_output, &writeEnd, &inherit, 0))
            return;
        SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
        if (input) {
            if (!CreatePipe(&readEnd, &m_input, &inherit, 0)) {
                CloseHandle(writeEnd);
                return;
            }
            SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);
        }
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = readEnd;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        std::string line = command;
        m_started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &m_child);
        CloseHandle(writeEnd);
        if (readEnd)
            CloseHandle(readEnd);
    }
    // Gives it a while to end on its own (a closed input ends it), then ends it.
    ~ChildProcess()
    {
        if (m_input)
            CloseHandle(m_input);
        if (m_started) {
            if (WaitForSingleObject(m_child.hProcess, 10000) != WAIT_OBJECT_0)
                TerminateProcess(m_child.hProcess, 9);
            CloseHandle(m_child.hProcess);
            CloseHandle(m_child.hThread);
        }
        if (m_output)
            CloseHandle(m_output);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_started; }
    const PROCESS_INFORMATION& info() const { return m_child; }

    // Waits, taking this thread's messages, until what it printed from the offset on holds the
    // text.
    bool printed(const std::string& text, std::size_t from = 0)
    {
        return m_started && pumpUntil([&] {
            readAvailable();
            return m_printed.find(text, from) != std::string::npos;
        });
    }
    const std::string& output()
    {
        readAvailable();
        return m_printed;
    }
    bool send(const std::string& line)
    {
        const std::string text = line + "\n";
        DWORD written = 0;
        return m_input && WriteFile(m_input, text.data(), DWORD(text.size()), &written, nullptr) &&
               written == text.size();
    }

private:
    void readAvailable()
    {
        DWORD available = 0;
        while (m_output && PeekNamedPipe(m_output, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            char buffer[256];
            DWORD read = 0;
            if (!ReadFile(m_output, buffer, available < sizeof buffer ? available : sizeof buffer, &read, nullptr) ||
                !read)
                break;
            for (DWORD i = 0; i < read; ++i)
                if (buffer[i] != '\r') // its standard output is a text stream
                    m_printed += buffer[i];
        }
    }

    HANDLE m_output = nullptr;
    HANDLE m_input = nullptr;
    PROCESS_INFORMATION m_child{};
    bool m_started = false;
    std::string m_printed;
};

std::string componentFileName()
{
    const std::string path = KESTRUNE_COMPONENT_PATH;
    return path.substr(path.find_last_of("/\\") + 1);
}

// The component's shared section as every process that loaded its file sees it, found in place
// through the loaded module's own section table.
class SharedSection
{
public:
    SharedSection()
        : m_mutex(CreateMutexW(nullptr, FALSE, L"PGlobalSharedInputDataMutexM"))
    {
        const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleA(componentFileName().c_str()));
        if (!base)
            return;
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
            if (std::strncmp(reinterpret_cast<const char*>(section->Name), "PSIData", IMAGE_SIZEOF_SHORT_NAME) == 0 &&
                section->Misc.VirtualSize >= sizeof(PSharedInputData))
                m_data = reinterpret_cast<const PSharedInputData*>(base + section->VirtualAddress);
    }
    ~SharedSection()
    {
        if (m_mutex)
            CloseHandle(m_mutex);
    }
    SharedSection(const SharedSection&) = delete;
    SharedSection& operator=(const SharedSection&) = delete;

    bool found() const { return m_data != nullptr; }
    // The slots of the table of keys given back that are taken, each as "slot:thread ", read under
    // the table's lock.
    std::string takenSlots() const
    {
        if (!m_data || WaitForSingleObject(m_mutex, 5000) != WAIT_OBJECT_0)
            return "unread";
        std::string taken;
        for (int i = 0; i < pkeymsgbuff::Capacity; ++i)
            if (m_data->mappedMessages.msgs[i].threadId != 0)
                taken += std::to_string(i) + ":" + std::to_string(m_data->mappedMessages.msgs[i].threadId) + " ";
        ReleaseMutex(m_mutex);
        return taken;
    }
    std::size_t takenCount() const
    {
        const std::string taken = takenSlots();
        return std::size_t(std::count(taken.begin(), taken.end(), ' '));
    }
    std::uint32_t owner() const
    {
        return m_data ? *reinterpret_cast<const volatile std::uint32_t*>(&m_data->ownerProcessId) : 0;
    }

private:
    HANDLE m_mutex;
    const PSharedInputData* m_data = nullptr;
};

// An event that a key target waits for (support/KeyTarget_p_win.cpp), given once.
class Go
{
public:
    explicit Go(int number)
        : m_number(number)
        , m_event(CreateEventA(nullptr, TRUE, FALSE, ("KestruneKeyTargetGo" + std::to_string(number)).c_str()))
    {
    }
    ~Go()
    {
        give();
        if (m_event)
            CloseHandle(m_event);
    }
    Go(const Go&) = delete;
    Go& operator=(const Go&) = delete;

    bool made() const { return m_event != nullptr; }
    int number() const { return m_number; }
    void give() { SetEvent(m_event); }

private:
    int m_number;
    HANDLE m_event;
};

// The second process: a focused window that prints each key message it gets.
class KeyTarget
{
public:
    // Ends once its window got that many key messages.
    explicit KeyTarget(int keys)
        : m_process(std::string("\"") + KESTRUNE_KEY_TARGET + "\" " + std::to_string(keys) + " " + componentFileName(),
                    false)
    {
    }

    // Waits, taking this thread's messages, until the target printed the text.
    bool printed(const std::string& text) { return m_process.printed(text); }
    // The keys its window got so far.
    std::string keys()
    {
        const std::string& printed = m_process.output();
        const std::size_t begin = printed.find("ready\n");
        std::string keys = begin == std::string::npos ? std::string() : printed.substr(begin + 6);
        for (std::size_t at = keys.find(kIdle); at != std::string::npos; at = keys.find(kIdle, at))
            keys.erase(at, sizeof kIdle - 1);
        for (std::size_t at = keys.find("thread "); at != std::string::npos; at = keys.find("thread ", at))
            keys.erase(at, keys.find('\n', at) - at + 1);
        return keys;
    }

    // Has the target take none of its messages for a while.
    bool busy(DWORD ms) { return PostThreadMessageA(m_process.info().dwThreadId, WM_APP, ms, 0); }

    // Waits until the target took every message queued so far, the keys typed included: keys
    // posted now would come before typed keys still waiting in its queue.
    bool idle()
    {
        const std::size_t from = m_process.output().size();
        return PostThreadMessageA(m_process.info().dwThreadId, WM_APP + 1, 0, 0) && m_process.printed(kIdle, from);
    }

    // A key message of no keyboard, into the target's queue: what another program posts.
    bool post(WORD key) { return postKey(window(), key); }
    static bool postKey(HWND window, WORD key)
    {
        return window && PostMessageA(window, WM_KEYDOWN, key, 1) && PostMessageA(window, WM_KEYUP, key, 0xC0000001);
    }
    HWND window()
    {
        if (!m_window)
            EnumWindows(windowOfChild, reinterpret_cast<LPARAM>(this));
        return m_window;
    }

    // Has it end once its window got that many key messages.
    bool expect(std::size_t keys) { return PostThreadMessageA(m_process.info().dwThreadId, WM_APP + 2, keys, 0); }
    // Has its window spend that long on each press and each release.
    bool slow(DWORD pressMs, DWORD releaseMs)
    {
        return PostThreadMessageA(m_process.info().dwThreadId, WM_APP + 3, pressMs, releaseMs);
    }
    // Has it take none of its messages, from that place in its queue on, until the go is given.
    bool stopUntil(const Go& go) { return PostMessageA(window(), WM_APP + 6, go.number(), 0); }

    // A window thread of the target that ends 100 ms after it was told to.
    struct EndingThread
    {
        DWORD id = 0;
        HWND window = nullptr;
        HANDLE handle = nullptr;
    };
    // It takes none of its messages until the go is given.
    bool startEndingThread(EndingThread& thread, const Go& go)
    {
        const std::size_t from = m_process.output().size();
        if (!PostThreadMessageA(m_process.info().dwThreadId, WM_APP + 4, go.number(), 0) ||
            !m_process.printed("\n", from))
            return false;
        const std::string& out = m_process.output();
        const std::size_t at = out.find("thread ", from);
        unsigned long id = 0;
        unsigned long long window = 0;
        if (at == std::string::npos || std::sscanf(out.c_str() + at, "thread %lu %llx", &id, &window) != 2)
            return false;
        thread.id = DWORD(id);
        thread.window = reinterpret_cast<HWND>(UINT_PTR(window));
        thread.handle = OpenThread(SYNCHRONIZE, FALSE, thread.id);
        return thread.handle != nullptr;
    }
    static bool endSoon(const EndingThread& thread) { return PostThreadMessageA(thread.id, WM_APP + 5, 0, 0); }

private:
    static constexpr char kIdle[] = "idle\n";

    static BOOL CALLBACK windowOfChild(HWND window, LPARAM self)
    {
        KeyTarget* target = reinterpret_cast<KeyTarget*>(self);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != target->m_process.info().dwProcessId)
            return TRUE;
        target->m_window = window;
        return FALSE;
    }

    ChildProcess m_process;
    HWND m_window = nullptr;
};

// Another browser host on the machine, with the component loaded from the same file, that opens
// the keyboard chosen by name on command (support/CaptureHost_p_win.cpp).
class SecondHost
{
public:
    // Deferred, it loads the component only when told to (load()).
    explicit SecondHost(const std::string& keyboard, bool deferred = false)
        : m_process(std::string("\"") + KESTRUNE_CAPTURE_HOST + "\" \"" + KESTRUNE_COMPONENT_PATH + "\" \"" + keyboard +
                        "\"" + (deferred ? " deferred" : ""),
                    true)
    {
    }

    bool load() { return answer("load") == "loaded"; }

    // Its answer to the command: the first line it printed after it that is not an event.
    std::string answer(const std::string& command)
    {
        std::size_t from = m_process.output().size();
        if (!m_process.send(command))
            return "not sent";
        for (;;) {
            if (!m_process.printed("\n", from))
                return "no answer";
            const std::string& out = m_process.output();
            const std::size_t end = out.find('\n', from);
            const std::string line = out.substr(from, end - from);
            from = end + 1;
            if (line.compare(0, 8, "barcode ") != 0)
                return line;
        }
    }
    // Waits until it reported that many events.
    bool reported(std::size_t events)
    {
        return pumpUntil([&] { return barcodes().size() >= events; });
    }
    std::vector<std::string> barcodes()
    {
        std::vector<std::string> out;
        const std::string& printed = m_process.output();
        for (std::size_t at = printed.find("barcode "); at != std::string::npos; at = printed.find("barcode ", at + 1)) {
            const std::size_t end = printed.find('\n', at);
            if (end == std::string::npos)
                break;
            out.push_back(printed.substr(at + 8, end - at - 8));
        }
        return out;
    }

private:
    ChildProcess m_process;
};

// The keys of a scan and its Return, as the scanner types them.
std::vector<INPUT> scanInputs()
{
    std::vector<INPUT> inputs;
    for (const char* c = kScan; *c; ++c)
        for (const bool down : {true, false}) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = WORD(*c);
            input.ki.wScan = WORD(MapVirtualKeyA(*c, MAPVK_VK_TO_VSC));
            input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
            inputs.push_back(input);
        }
    inputs.push_back(inputs.back());
    inputs.back().ki.wVk = VK_RETURN;
    inputs.back().ki.wScan = WORD(MapVirtualKeyA(VK_RETURN, MAPVK_VK_TO_VSC));
    inputs.back().ki.dwFlags = 0;
    inputs.push_back(inputs.back());
    inputs.back().ki.dwFlags = KEYEVENTF_KEYUP;
    return inputs;
}

// The scan and its Return in one input: a busy machine cannot pause the target in its middle
// for a tick, which would end the scan there.
void typeScanAtOnce()
{
    std::vector<INPUT> inputs = scanInputs();
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

// The scan one key every 10 ms while another program posts the letters into the target, one
// every 25 ms from the first key on. The keyboard chosen by name ends its scan at the suffix
// alone, so a machine that pauses this thread does not split it.
bool typeScanPacedAmongPosts(KeyTarget& target, const std::string& letters)
{
    std::vector<INPUT> scan = scanInputs();
    const DWORD start = GetTickCount();
    std::size_t typed = 0, posted = 0;
    while (typed < scan.size() || posted < letters.size()) {
        const DWORD now = GetTickCount() - start;
        for (; typed < scan.size() && now >= 10 * typed; ++typed)
            SendInput(1, &scan[typed], sizeof(INPUT));
        for (; posted < letters.size() && now >= 25 * posted; ++posted)
            if (!target.post(WORD(letters[posted])))
                return false;
        Sleep(1);
    }
    return true;
}

// The messages a window gets for keys of no scan tapped in order.
std::string tapped(const std::string& letters)
{
    std::string text;
    for (const char c : letters) {
        char item[16];
        std::snprintf(item, sizeof item, "D%02X U%02X ", unsigned(c), unsigned(c));
        text += item;
    }
    return text;
}

std::string namedKeyboard()
{
    const std::vector<PString> keyboards = PKeyboard::availibleDevices();
    return keyboards.size() == 1 ? keyboards[0].toStdString() : std::string();
}

// The browser hosts capture system-wide: the hook enters another process's window and withholds
// its keys into the shared area. Each scan typed there becomes one event and none of its keys
// reach that window, also while the thread that opened the keyboard is busy for a few ticks, or
// the target is, so that the scan's keys reach the shared area only after its event; a key of no
// scan comes back.
void KeyboardCaptureWin::scansIntoAnotherProcess(const std::string& keyboard)
{
    const int scans = 4;
    host->connection().setApplicationType(2);
    const std::u16string id = open(keyboard);
    ASSERT_FALSE(id.empty());
    KeyTarget target(2 * scans);
    ASSERT_TRUE(target.printed("ready\n"));

    std::string given;
    for (int i = 1; i <= scans; ++i) {
        SCOPED_TRACE(i);
        const bool targetBusy = i % 2 == 0;
        if (targetBusy) {
            ASSERT_TRUE(target.busy(600));
        }
        typeScanAtOnce();
        if (!targetBusy)
            Sleep(150); // the opening thread takes none of its messages meanwhile
        ASSERT_TRUE(pumpUntil([&] { return host->connection().events().size() >= std::size_t(i); }))
            << "no event; the target got: " << target.keys();
        ASSERT_TRUE(target.post('A'));
        given += "D41 U41 ";
        ASSERT_TRUE(target.printed(given)) << target.keys();
    }
    EXPECT_TRUE(target.printed("hooked="));
    EXPECT_EQ(target.keys(), given + "\nhooked=1\n");
    EXPECT_EQ(barcodes(), std::vector<std::string>(scans, kScan));
    EXPECT_TRUE(keysText(windowKeys()).empty());
    EXPECT_TRUE(session->close(id));
}

TEST_F(KeyboardCaptureWin, SystemWideCaptureKeepsScansFromAnotherProcess)
{
    scansIntoAnotherProcess(std::string());
}

// Wine's one keyboard is the scanner: raw input claims every key typed.
TEST_F(KeyboardCaptureWin, SystemWideCaptureOfTheKeyboardChosenByNameKeepsScansFromAnotherProcess)
{
    const std::vector<PString> keyboards = PKeyboard::availibleDevices();
    ASSERT_EQ(keyboards.size(), 1u);
    scansIntoAnotherProcess(keyboards[0].toStdString());
}

// Two browser hosts on one machine open the keyboard chosen by name. The system-wide capture has
// one owner, whose ticks alone judge what the hook withholds: the second host's Open is refused
// with the already-opened error while the first captures, and succeeds once it closed. A scan
// typed into a third process becomes an event of the capturing host alone, and keys of no scan
// reach that process once each, in order.
TEST_F(KeyboardCaptureWin, SecondBrowserHostCapturesOnlyOnceTheFirstClosed)
{
    const std::vector<PString> keyboards = PKeyboard::availibleDevices();
    ASSERT_EQ(keyboards.size(), 1u);
    const std::string keyboard = keyboards[0].toStdString();
    host->connection().setApplicationType(2);
    const std::u16string id = open(keyboard);
    ASSERT_FALSE(id.empty());
    SecondHost second(keyboard);
    KeyTarget target(8);
    ASSERT_TRUE(target.printed("ready\n"));

    EXPECT_EQ(second.answer("open"), "refused 200 Device with such parameters already opened");
    typeScanAtOnce();
    ASSERT_TRUE(pumpUntil([&] { return !host->connection().events().empty(); })) << "the target got: " << target.keys();
    // Every key of the scan withheld before the capture closes: once it closed they would pass.
    ASSERT_TRUE(target.idle());
    ASSERT_TRUE(target.post('A') && target.post('B'));
    ASSERT_TRUE(target.printed("D41 U41 D42 U42 ")) << target.keys();

    EXPECT_TRUE(session->close(id));
    ASSERT_EQ(second.answer("open"), "opened");
    typeScanAtOnce();
    ASSERT_TRUE(second.reported(1)) << "the target got: " << target.keys();
    ASSERT_TRUE(target.idle());
    ASSERT_TRUE(target.post('C') && target.post('D'));
    ASSERT_TRUE(target.printed("hooked=")) << target.keys();
    settle();
    EXPECT_EQ(second.answer("close"), "closed");

    EXPECT_EQ(target.keys(), "D41 U41 D42 U42 D43 U43 D44 U44 \nhooked=1\n");
    EXPECT_EQ(barcodes(), std::vector<std::string>{kScan});
    EXPECT_EQ(second.barcodes(), std::vector<std::string>{kScan});
}

// Keys of another keyboard or program that the hook withheld in the same tick as keys of the
// scanner: only what the scanner's raw input claims is dropped; the rest reaches the window
// once, in order, each press with its release. A burst scan between posted keys, and a scan
// typed key by key with posted keys among its keys.
TEST_F(KeyboardCaptureWin, SystemWideCaptureGivesBackKeysTypedDuringAScan)
{
    const std::string keyboard = namedKeyboard();
    ASSERT_FALSE(keyboard.empty());
    host->connection().setApplicationType(2);
    const std::u16string id = open(keyboard);
    ASSERT_FALSE(id.empty());
    // It ends once the scans are typed: its window keeps the focus for their keys.
    KeyTarget target(1u << 20);
    ASSERT_TRUE(target.printed("ready\n"));

    ASSERT_TRUE(target.post('Q') && target.post('W'));
    typeScanAtOnce();
    ASSERT_TRUE(target.post('E') && target.post('R'));
    ASSERT_TRUE(pumpUntil([&] { return host->connection().events().size() >= 1; }))
        << "the target got: " << target.keys();
    ASSERT_TRUE(target.printed(tapped("QWER"))) << target.keys();

    ASSERT_TRUE(typeScanPacedAmongPosts(target, "QWERTY"));
    ASSERT_TRUE(pumpUntil([&] { return host->connection().events().size() >= 2; }))
        << "the target got: " << target.keys();
    ASSERT_TRUE(target.expect(2 * 4 + 2 * 6));
    ASSERT_TRUE(target.printed("hooked=")) << target.keys();
    settle();
    EXPECT_EQ(target.keys(), tapped("QWER") + tapped("QWERTY") + "\nhooked=1\n");
    EXPECT_EQ(barcodes(), std::vector<std::string>(2, kScan));
    EXPECT_TRUE(session->close(id));
}

// Another program's keys, posted into a window every 15 ms (or as given) on a thread of their own.
class KeyStream
{
public:
    explicit KeyStream(HWND window, DWORD everyMs = 15)
        : m_window(window)
        , m_thread([this, everyMs] {
              while (!m_stop) {
                  post(1);
                  Sleep(everyMs);
              }
          })
    {
    }
    ~KeyStream() { stop(); }

    // That many letters at once, in order with the others.
    void post(int letters)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < letters; ++i) {
            const char letter = char('A' + m_next % 26);
            if (KeyTarget::postKey(m_window, WORD(letter))) {
                m_letters += letter;
                ++m_next;
            }
        }
    }

    // The letters posted, once it stopped.
    std::string stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_letters;
    }

private:
    const HWND m_window;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::string m_letters;
    unsigned m_next = 0;
    std::thread m_thread;
};

// The keys of the target's window before what it printed at its end.
std::string keysBeforeEnd(const std::string& keys)
{
    return keys.substr(0, keys.find("\nhooked="));
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The keyboard is closed and opened again and again while another program types: what the hook
// withheld since the last tick goes back to its window before the queue is given up, and a
// second host that takes the queue over in between reads what is handed over. Every key reaches
// the window once, in order, and no slot of the table stays taken.
TEST_F(KeyboardCaptureWin, KeysTypedWhileTheCaptureClosesAndOpensAllArriveInOrder)
{
    const std::string keyboard = namedKeyboard();
    ASSERT_FALSE(keyboard.empty());
    host->connection().setApplicationType(2);
    ASSERT_EQ(session->setParameters({{u"Port", "0"}, {u"Suffix", "13"}, {u"KeyboardDevice", keyboard}}), "");
    SharedSection section;
    ASSERT_TRUE(section.found());
    const int rounds = 50;
    for (const bool secondHostPolls : {false, true}) {
        SCOPED_TRACE(secondHostPolls ? "a second host polls Open" : "one host");
        KeyTarget target(1u << 20);
        ASSERT_TRUE(target.printed("ready\n"));
        std::unique_ptr<SecondHost> second;
        if (secondHostPolls) {
            second.reset(new SecondHost(keyboard));
            ASSERT_EQ(second->answer("poll"), "polling");
        }
        KeyStream stream(target.window());
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(round);
            std::u16string id;
            // Refused while the second host holds the queue.
            ASSERT_TRUE(pumpUntil([&] { return session->open(&id); })) << session->lastError().second;
            pumpUntil([] { return false; }, 15);
            ASSERT_TRUE(session->close(id));
            if (second)
                pumpUntil([] { return false; }, 10); // its turn
        }
        const std::string letters = stream.stop();
        if (second) {
            const std::string won = second->answer("stop");
            ASSERT_EQ(won.compare(0, 4, "won "), 0) << won;
            std::printf("the second host's Open won %s times of %d\n", won.c_str() + 4, rounds);
            EXPECT_GT(std::atoi(won.c_str() + 4), 0) << "the queue never changed hands";
        }
        ASSERT_TRUE(target.expect(2 * letters.size()));
        ASSERT_TRUE(target.printed("hooked=")) << target.keys();
        EXPECT_EQ(keysBeforeEnd(target.keys()), tapped(letters));
        EXPECT_EQ(section.takenSlots(), "");
    }
}

// A window that spends 6 ms on each key pressed while another program types a letter every
// 15 ms, across 50 Close/Open. Each Close waits only for the keys on their way to the window at
// its last read, while keys the window takes meanwhile take their places behind them, and ends as
// soon as the window took those: once, the window stops with 100 more letters waiting before them
// and catches up while the typing goes on. Every key arrives in order, each press with its
// release, and no slot stays taken.
TEST_F(KeyboardCaptureWin, CloseWaitsOnlyForTheKeysOnTheirWayToASlowWindow)
{
    const std::string keyboard = namedKeyboard();
    ASSERT_FALSE(keyboard.empty());
    host->connection().setApplicationType(2);
    ASSERT_EQ(session->setParameters({{u"Port", "0"}, {u"Suffix", "13"}, {u"KeyboardDevice", keyboard}}), "");
    SharedSection section;
    ASSERT_TRUE(section.found());
    KeyTarget target(1u << 20);
    ASSERT_TRUE(target.printed("ready\n"));
    ASSERT_TRUE(target.slow(6, 0));
    const int rounds = 50;
    const int withBacklog = 5;
    std::vector<double> closes;
    KeyStream stream(target.window());
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        std::u16string id;
        ASSERT_TRUE(session->open(&id)) << session->lastError().second;
        pumpUntil([] { return false; }, 15);
        std::unique_ptr<Go> go;
        std::thread backlog;
        if (round == withBacklog) {
            go.reset(new Go(3));
            ASSERT_TRUE(go->made() && target.stopUntil(*go));
            stream.post(100);
            // The window goes on once the Close gave the queue up.
            backlog = std::thread([&] {
                pumpUntil([&] { return section.owner() == 0; }, 2000);
                go->give();
            });
        }
        const DWORD start = GetTickCount();
        const bool closed = session->close(id);
        closes.push_back((GetTickCount() - start) / 1000.0);
        if (backlog.joinable())
            backlog.join();
        ASSERT_TRUE(closed);
    }
    const std::string letters = stream.stop();
    const double longest = *std::max_element(closes.begin(), closes.end());
    std::printf("Close with a slow window: median %.3f s, with the backlog %.3f s, longest %.3f s\n",
                median(closes), closes[withBacklog], longest);
    EXPECT_LT(median(closes), 0.5);
    ASSERT_TRUE(target.expect(2 * letters.size()));
    ASSERT_TRUE(target.printed("hooked=")) << target.keys();
    EXPECT_EQ(keysBeforeEnd(target.keys()), tapped(letters));
    EXPECT_EQ(section.takenSlots(), "");
}

// The thread that closes the keyboard owns a window typed into, as a browser host's page thread
// does. What the capture withheld from that window reaches it in order once the thread takes its
// messages again, kept by this process: no slot of the shared table outlives the Close, so the
// table never fills, and keys typed later reach this window and another process's. Another
// program types every 10 ms across 160 Close/Open, or one key a round across 530, more than the
// table has slots.
TEST_F(KeyboardCaptureWin, KeysOfTheClosingThreadsOwnWindowComeBackAfterEveryClose)
{
    const std::string keyboard = namedKeyboard();
    ASSERT_FALSE(keyboard.empty());
    host->connection().setApplicationType(2);
    ASSERT_EQ(session->setParameters({{u"Port", "0"}, {u"Suffix", "13"}, {u"KeyboardDevice", keyboard}}), "");
    SharedSection section;
    ASSERT_TRUE(section.found());
    struct Case
    {
        const char* shape;
        int rounds;
        bool stream;
    };
    const Case cases[] = {{"typing every 10 ms", 160, true}, {"one key a round", 530, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        windowKeys().clear();
        std::unique_ptr<KeyStream> stream(c.stream ? new KeyStream(s_window, 10) : nullptr);
        std::string letters;
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(round);
            std::u16string id;
            ASSERT_TRUE(session->open(&id)) << session->lastError().second;
            if (!stream) {
                const char letter = char('A' + round % 26);
                ASSERT_TRUE(KeyTarget::postKey(s_window, WORD(letter)));
                letters += letter;
            }
            // Long enough for the hook to withhold the keys, mostly too short for a tick.
            pumpUntil([] { return false; }, stream ? 15 : 5);
            ASSERT_TRUE(session->close(id));
            ASSERT_EQ(section.takenSlots(), "");
            pumpUntil([] { return false; }, 5); // the page thread's loop between two calls
        }
        if (stream)
            letters = stream->stop();
        EXPECT_TRUE(pumpUntil([&] { return windowKeys().size() >= 2 * letters.size(); }));
        settle();
        EXPECT_EQ(keysText(windowKeys()), tapped(letters));
    }

    KeyTarget target(2 * 5);
    ASSERT_TRUE(target.printed("ready\n"));
    windowKeys().clear();
    const std::u16string id = open(keyboard);
    ASSERT_FALSE(id.empty());
    const std::string later = "HELLO";
    for (std::size_t i = 0; i < later.size(); ++i) {
        ASSERT_TRUE(KeyTarget::postKey(s_window, WORD(later[i])) && target.post(WORD(later[i])));
        ASSERT_TRUE(pumpUntil([&] { return windowKeys().size() >= 2 * (i + 1); })) << keysText(windowKeys());
        ASSERT_TRUE(target.printed(tapped(later.substr(0, i + 1)))) << target.keys();
    }
    EXPECT_TRUE(session->close(id));
    EXPECT_EQ(keysText(windowKeys()), tapped(later));
    EXPECT_EQ(section.takenSlots(), "");
}

// Window threads that end with keys on their way back to them never take those: what they held
// in the table is freed at the latest by the owner's next tick, so that, 16 threads later that
// each took 40 letters, every window still gets its keys.
TEST_F(KeyboardCaptureWin, SlotsOfWindowThreadsThatEndAreFreed)
{
    const std::string keyboard = namedKeyboard();
    ASSERT_FALSE(keyboard.empty());
    host->connection().setApplicationType(2);
    const std::u16string id = open(keyboard);
    ASSERT_FALSE(id.empty());
    SharedSection section;
    ASSERT_TRUE(section.found());
    KeyTarget target(1u << 20);
    ASSERT_TRUE(target.printed("ready\n"));

    for (int episode = 0; episode < 16; ++episode) {
        SCOPED_TRACE(episode);
        // It takes its letters once they all wait in its queue, before any comes back.
        Go go(episode);
        ASSERT_TRUE(go.made());
        KeyTarget::EndingThread thread;
        ASSERT_TRUE(target.startEndingThread(thread, go));
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(KeyTarget::postKey(thread.window, WORD('A' + i % 26)));
        ASSERT_TRUE(KeyTarget::endSoon(thread));
        go.give();
        const bool ended = pumpUntil([&] { return WaitForSingleObject(thread.handle, 0) == WAIT_OBJECT_0; });
        CloseHandle(thread.handle);
        ASSERT_TRUE(ended);
    }
    EXPECT_TRUE(pumpUntil([&] { return section.takenCount() == 0; }, 2000)) << section.takenSlots();

    ASSERT_TRUE(target.post('O') && target.post('K'));
    ASSERT_TRUE(target.printed(tapped("OK"))) << target.keys();
    EXPECT_TRUE(session->close(id));
    ASSERT_TRUE(target.expect(4));
    ASSERT_TRUE(target.printed("hooked=")) << target.keys();
    EXPECT_EQ(keysBeforeEnd(target.keys()), tapped("OK"));
    EXPECT_EQ(section.takenSlots(), "");
}

// A process that loads the component while a Close hands keys back (the queue given up, keys on
// their way to a window that takes them only later) clears nothing of it: that window gets them.
TEST_F(KeyboardCaptureWin, ALoadDuringAHandOverLeavesTheKeysOnTheirWay)
{
    const std::string keyboard = namedKeyboard();
    ASSERT_FALSE(keyboard.empty());
    host->connection().setApplicationType(2);
    const std::u16string id = open(keyboard);
    ASSERT_FALSE(id.empty());
    SharedSection section;
    ASSERT_TRUE(section.found());
    KeyTarget target(4);
    ASSERT_TRUE(target.printed("ready\n"));
    SecondHost loader(keyboard, true);
    // The target takes two letters, which the hook withholds, once both wait in its queue, then
    // takes nothing while the tick gives them back.
    Go letters(1), keysBack(2);
    ASSERT_TRUE(letters.made() && keysBack.made());
    ASSERT_TRUE(target.stopUntil(letters) && target.post('A') && target.post('B') && target.stopUntil(keysBack));
    letters.give();
    ASSERT_TRUE(pumpUntil([&] { return section.takenCount() == 4; })) << section.takenSlots();
    std::atomic<bool> closed{false};
    bool loadedDuringClose = false;
    std::thread during([&] {
        // The Close gave the queue up and waits for the target.
        if (pumpUntil([&] { return section.owner() == 0 || closed; }) && !closed)
            loadedDuringClose = loader.load() && !closed;
        keysBack.give();
    });
    EXPECT_TRUE(session->close(id));
    closed = true;
    during.join();
    EXPECT_TRUE(loadedDuringClose);
    ASSERT_TRUE(target.printed("hooked=")) << target.keys();
    EXPECT_EQ(keysBeforeEnd(target.keys()), tapped("AB"));
    EXPECT_EQ(section.takenSlots(), "");
}

// Two windows that take their keys only later hold more keys given back than the table has
// slots: those that find it full go back all the same, and so do the keys of every other window
// meanwhile. Each window gets its keys in order.
TEST_F(KeyboardCaptureWin, KeysThatFindTheTableFullStillReachTheirWindows)
{
    const std::string keyboard = namedKeyboard();
    ASSERT_FALSE(keyboard.empty());
    host->connection().setApplicationType(2);
    const std::u16string id = open(keyboard);
    ASSERT_FALSE(id.empty());
    SharedSection section;
    ASSERT_TRUE(section.found());
    const std::size_t letters = 300;
    std::string typed;
    for (std::size_t i = 0; i < letters; ++i)
        typed += char('A' + i % 26);
    // Each takes the focus to be ready: one after the other.
    KeyTarget first(2 * letters);
    ASSERT_TRUE(first.printed("ready\n"));
    KeyTarget second(2 * letters);
    ASSERT_TRUE(second.printed("ready\n"));
    Go keysBack(0);
    ASSERT_TRUE(keysBack.made());

    // Each takes its letters once they all wait in its queue, before any comes back, and then
    // nothing; one after the other, so that the hook never withholds more than the queue holds.
    std::size_t expected = 0;
    int number = 1;
    for (KeyTarget* target : {&first, &second}) {
        Go take(number++);
        ASSERT_TRUE(take.made() && target->stopUntil(take));
        for (const char c : typed)
            ASSERT_TRUE(target->post(WORD(c)));
        ASSERT_TRUE(target->stopUntil(keysBack));
        take.give();
        expected = std::min<std::size_t>(expected + 2 * letters, pkeymsgbuff::Capacity);
        ASSERT_TRUE(pumpUntil([&] { return section.takenCount() == expected; })) << section.takenCount();
    }
    windowKeys().clear();
    ASSERT_TRUE(KeyTarget::postKey(s_window, 'Q') && KeyTarget::postKey(s_window, 'W'));
    EXPECT_TRUE(pumpUntil([] { return windowKeys().size() >= 4; }));
    keysBack.give();
    EXPECT_TRUE(first.printed("hooked=")) << first.keys();
    EXPECT_TRUE(second.printed("hooked=")) << second.keys();
    EXPECT_TRUE(session->close(id));
    settle();
    EXPECT_EQ(keysText(windowKeys()), tapped("QW"));
    EXPECT_EQ(keysBeforeEnd(first.keys()), tapped(typed));
    EXPECT_EQ(keysBeforeEnd(second.keys()), tapped(typed));
    EXPECT_EQ(section.takenSlots(), "");
}

// The process's last Close gives the queue up whatever thread runs it: two objects opened on two
// threads and closed in that order, or one object opened on one thread and closed on another.
// Another host then opens the keyboard and captures a scan typed into a third process.
TEST_F(KeyboardCaptureWin, LastCloseOnAnotherThreadLetsAnotherProcessCapture)
{
    const std::string keyboard = namedKeyboard();
    ASSERT_FALSE(keyboard.empty());
    host->connection().setApplicationType(2);
    SecondHost second(keyboard);
    KeyTarget target(2);
    ASSERT_TRUE(target.printed("ready\n"));
    const bool shapes[] = {true, false};
    for (std::size_t i = 0; i < 2; ++i) {
        const bool twoObjects = shapes[i];
        SCOPED_TRACE(twoObjects ? "two objects on two threads" : "closed on another thread");
        const std::u16string id = open(keyboard);
        ASSERT_FALSE(id.empty());
        if (twoObjects) {
            TestComponent otherComponent(*host);
            DriverSession other(*host, otherComponent);
            std::u16string otherId;
            std::thread([&] {
                ASSERT_EQ(other.setParameters({{u"Port", "0"}, {u"Suffix", "13"}, {u"KeyboardDevice", keyboard}}), "");
                ASSERT_TRUE(other.open(&otherId)) << other.lastError().second;
            }).join();
            ASSERT_FALSE(otherId.empty());
            EXPECT_TRUE(session->close(id));
            std::thread([&] { EXPECT_TRUE(other.close(otherId)); }).join();
        } else {
            std::thread([&] { EXPECT_TRUE(session->close(id)); }).join();
        }

        ASSERT_EQ(second.answer("open"), "opened");
        typeScanAtOnce();
        ASSERT_TRUE(second.reported(i + 1)) << "the target got: " << target.keys();
        // Every key of the scan withheld before the capture closes: once it closed they would pass.
        ASSERT_TRUE(target.idle());
        if (i == 1) {
            ASSERT_TRUE(target.post('A'));
            ASSERT_TRUE(target.printed("hooked=")) << target.keys();
        }
        EXPECT_EQ(second.answer("close"), "closed");
    }
    EXPECT_EQ(target.keys(), "D41 U41 \nhooked=1\n");
    EXPECT_EQ(second.barcodes(), std::vector<std::string>(2, kScan));
    EXPECT_TRUE(barcodes().empty());
}

} // namespace
