// kestrune-demo: plays the platform around the component. It loads the component library,
// reads the parameter page, sets the serial parameters, opens the port and prints every
// external event the component sends. Without --port it plays a scanner itself on a
// pseudo-terminal linked as /dev/ttyVSCAN0.

#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ChildSignals.h"
#include "PPropertyBag.h"
#include "PlatformNativeBaseKDQ.h"
#include "TestHost.h"
#include "WindowCloser.h"

namespace {

// The first signal that interrupted the demo (Ctrl-C, SIGTERM or SIGHUP); 0 while none has.
std::atomic<int> g_signal{0};
// A byte for each such signal, for the thread that closes a window.
int g_signalPipe[2] = {-1, -1};

// Wakes the main thread from a call that waits (a write to a full pipe fails with EINTR).
void wake(int)
{
}

// The simulated scanner's link while it exists, for an end that the main thread does not reach.
std::mutex g_linkMutex;
std::string g_link; // under g_linkMutex

// Outside the window modes the main thread ends the demo soon after a signal, unless the component
// holds it: an X connection it opens is never set up while another client holds the server (twm
// while the user places a window). Set, the first signal ends the demo 2 s after it came at the
// latest, as the main thread would: its link removed, with 128 + the signal's number. In the window
// modes it is set once the window's call has returned, when the closer no longer ends the demo:
// the window's answer then waits on an output nobody may read, and the component's end on the
// server; a signal taken before then ends the demo 2 s after it was set at the latest.
std::atomic<bool> g_endsWithin2s{false};
const auto kEndingNet = std::chrono::seconds(2);

[[noreturn]] void endWithoutTheMainThread()
{
    // Held to the end: no link is made after this one is removed.
    g_linkMutex.lock();
    if (!g_link.empty())
        ::unlink(g_link.c_str());
    ::_exit(128 + g_signal.load());
}

// The ending signals are taken by one thread, one after the other in the order the kernel hands
// them out (two pending at once: the lower number first); every other thread, the component's
// among them, blocks them. Handlers on several threads, even with the other signals masked while
// one runs, could run side by side, the second one's deciding before the first one's. Empty on
// success, else the reason.
std::string takeEndingSignals()
{
    sigset_t endings;
    sigemptyset(&endings);
    for (const int ending : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&endings, ending);
        // Whatever the demo inherited (a shell's background job ignores Ctrl-C): the waiting
        // thread takes them all.
        std::signal(ending, SIG_DFL);
    }
    // Every thread made from now on inherits the mask.
    pthread_sigmask(SIG_BLOCK, &endings, nullptr);
    // Without SA_RESTART: the main thread's waiting call is interrupted, as by the signal itself.
    struct sigaction woken{};
    woken.sa_handler = wake;
    sigemptyset(&woken.sa_mask);
    sigaction(SIGRTMIN, &woken, nullptr);
    const pthread_t mainThread = pthread_self();
    // It waits for the next signal until the process ends, or the net ends it.
    try {
        std::thread([endings, mainThread] {
            std::optional<std::chrono::steady_clock::time_point> net;
            for (;;) {
                if (!net && g_signal && g_endsWithin2s)
                    net = std::chrono::steady_clock::now() + kEndingNet;
                int signal;
                if (net) {
                    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        *net - std::chrono::steady_clock::now());
                    if (left.count() <= 0)
                        endWithoutTheMainThread();
                    const timespec wait{static_cast<time_t>(left.count() / 1000000000),
                                        static_cast<long>(left.count() % 1000000000)};
                    signal = sigtimedwait(&endings, nullptr, &wait);
                } else if (g_signal) {
                    // Taken while a window's call runs: the net comes once the call has returned.
                    const timespec tick{0, 100000000};
                    signal = sigtimedwait(&endings, nullptr, &tick);
                } else {
                    signal = sigwaitinfo(&endings, nullptr);
                }
                if (signal < 0)
                    continue;
                if (!net && g_endsWithin2s)
                    net = std::chrono::steady_clock::now() + kEndingNet;
                int none = 0;
                g_signal.compare_exchange_strong(none, signal);
                const char byte = 0;
                const ssize_t written = ::write(g_signalPipe[1], &byte, 1); // full already: one byte is enough
                (void)written;
                pthread_kill(mainThread, SIGRTMIN);
            }
        }).detach();
    } catch (const std::system_error& e) {
        return std::string("cannot start the thread that takes the signals: ") + e.what();
    }
    return std::string();
}

// A signal, or an output nobody reads any more (the reader of a pipe gone, as with "| head"):
// the demo ends, and so removes its scanner's link.
bool stopped()
{
    return g_signal || !std::cout;
}

const char* const kSimulatedPort = "ttyVSCAN0";

std::string utf8(const std::u16string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string utf16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// Control characters shown by name, so that what the scanner sent can be seen exactly.
std::string visible(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

struct Options {
    std::string library = KESTRUNE_COMPONENT_PATH;
    std::string port;  // empty: simulate a scanner
    std::map<std::string, std::string> parameters{{"Suffix", "13"}};
    std::string equipmentType;
    bool deviceTest = false;
    bool autoConf = false;
};

void usage(std::ostream& out)
{
    out << "usage: kestrune-demo [--port NAME] [--speed N] [--data-bits N] [--stop-bits 0|2]\n"
           "                     [--parity 0|1|2] [--prefix CODE] [--suffix CODE] [--encoding NAME]\n"
           "                     [--base64] [--equipment-type TYPE] [--log FILE] [--library PATH]\n"
           "                     [--keyboard NAME] [--device-test] [--autoconf]\n"
           "Without --port a simulated scanner on /dev/ttyVSCAN0 sends a few barcodes (needs root).\n"
           "With --port (a name under /dev such as ttyUSB0, or a port number of the parameter page)\n"
           "a real scanner is read until Ctrl-C. Suffix 13 (carriage return) unless given.\n"
           "With --keyboard a keyboard-wedge scanner, the X input device of that name (port 0),\n"
           "is captured on $DISPLAY and read until Ctrl-C.\n"
           "With --device-test the device test window opens on $DISPLAY (the keyboard named by\n"
           "--keyboard and every serial port); its answer is printed once the window is closed.\n"
           "With --autoconf the auto-configuration window opens on $DISPLAY (the same devices) and\n"
           "waits for a scan of the verification code; the answer and the parameters found are\n"
           "printed once it closes. In both, Ctrl-C, SIGTERM or SIGHUP closes the window.\n"
           "Ended by a signal, the demo exits with 128 + its number (of the first, after several).\n";
}

bool parse(int argc, char** argv, Options& options)
{
    const std::map<std::string, std::string> valued = {
        {"--speed", "Speed"},   {"--data-bits", "DataBits"}, {"--stop-bits", "StopBits"},
        {"--parity", "Parity"}, {"--prefix", "Prefix"},      {"--suffix", "Suffix"},
        {"--encoding", "COMEncoding"},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            std::exit(0);
        } else if (arg == "--device-test") {
            options.deviceTest = true;
        } else if (arg == "--autoconf") {
            options.autoConf = true;
        } else if (arg == "--base64") {
            options.parameters["OutputDataType"] = "1";
        } else if (arg == "--port" && hasValue) {
            options.port = argv[++i];
        } else if (arg == "--keyboard" && hasValue) {
            options.port = "0";
            options.parameters["KeyboardDevice"] = argv[++i];
        } else if (arg == "--library" && hasValue) {
            options.library = argv[++i];
        } else if (arg == "--equipment-type" && hasValue) {
            options.equipmentType = argv[++i];
        } else if (arg == "--log" && hasValue) {
            options.parameters["LogType"] = "0";
            options.parameters["LogFilePath"] = argv[++i];
        } else if (valued.count(arg) && hasValue) {
            options.parameters[valued.at(arg)] = argv[++i];
        } else {
            std::cerr << "kestrune-demo: unknown or incomplete option " << arg << "\n";
            usage(std::cerr);
            return false;
        }
    }
    return true;
}

// A scanner played on a pseudo-terminal whose slave is linked under /dev, where the
// component looks for serial ports.
class SimulatedScanner
{
public:
    SimulatedScanner() = default;
    ~SimulatedScanner() { release(); }

    // Empty on success, else the reason.
    std::string create(const std::string& portName)
    {
        m_link = "/dev/" + portName;
        char slaveName[128] = {};
        if (::openpty(&m_master, &m_slave, slaveName, nullptr, nullptr) != 0)
            return std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        termios raw{};
        ::tcgetattr(m_slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_slave, TCSANOW, &raw);

        const std::lock_guard<std::mutex> lock(g_linkMutex);
        struct stat existing{};
        if (::lstat(m_link.c_str(), &existing) == 0) {
            // Only a link left behind by an earlier run is replaced, never a real device.
            if (!S_ISLNK(existing.st_mode))
                return m_link + " exists and is not a link of an earlier demo run; not touching it";
            ::unlink(m_link.c_str());
        }
        if (::symlink(slaveName, m_link.c_str()) != 0) {
            const int error = errno;
            std::string reason = "cannot create the link " + m_link + " -> " + slaveName + ": " +
                                 std::strerror(error);
            if (error == EACCES || error == EPERM)
                reason += "\nThe simulated scanner needs root: the component opens serial ports only as "
                          "/dev/tty*, so the demo must link its pseudo-terminal there. Run it as root "
                          "(sudo ./run.sh), or read a real scanner with --port NAME.";
            m_link.clear();
            return reason;
        }
        m_linked = true;
        g_link = m_link;
        return std::string();
    }

    bool send(const std::string& bytes) const
    {
        return ::write(m_master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> lock(g_linkMutex);
            if (m_linked)
                ::unlink(m_link.c_str());
            m_linked = false;
            g_link.clear();
        }
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
        m_master = m_slave = -1;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_link;
    bool m_linked = false;
};

class Demo
{
public:
    explicit Demo(const Options& options)
        : m_options(options),
          m_closer(options.deviceTest || options.autoConf ? std::make_unique<WindowCloser>(g_signalPipe[0], g_signal)
                                                          : nullptr),
          m_host(options.library)
    {
    }

    ~Demo()
    {
        close();
        m_component.reset();
    }

    int run()
    {
        // The link comes first: without root the demo stops before anything else happens.
        SimulatedScanner scanner;
        if (m_options.port.empty() && !m_options.deviceTest && !m_options.autoConf) {
            const std::string reason = scanner.create(kSimulatedPort);
            if (!reason.empty()) {
                std::cerr << "kestrune-demo: " << reason << "\n";
                return 2;
            }
            std::cout << "Simulated scanner on /dev/" << kSimulatedPort << "\n";
        }

        std::cout << "Loading " << m_options.library << "\n";
        m_component.reset(new TestComponent(m_host));
        IComponentBase* object = m_component->get();
        object->SetLocale(u"en_US");
        std::cout << "Created \"" << utf8(m_host.classNames()) << "\", driver version "
                  << utf8(callText(u"Version", 0)) << "\n";

        if (m_options.autoConf)
            return autoConf();

        const std::u16string page = callOut(u"GetParameters", 1, 0);
        std::cout << "GetParameters: a parameter page of " << page.size() << " characters\n";

        if (!m_options.equipmentType.empty() && !setParameter("EquipmentType", m_options.equipmentType))
            return 1;
        const std::string port = m_options.port.empty() ? kSimulatedPort : m_options.port;
        if ((!m_options.deviceTest || !m_options.port.empty()) && !setParameter("Port", port))
            return 1;
        for (const auto& parameter : m_options.parameters) {
            if (!setParameter(parameter.first, parameter.second))
                return 1;
        }
        if (m_options.deviceTest)
            return deviceTest();

        if (!open())
            return 1;

        int status = 0;
        if (m_options.port.empty())
            status = playScanner(scanner);
        else
            readUntilInterrupted();

        close();
        scanner.release();
        return status;
    }

private:
    // Calls a method whose result is the only thing of interest; nothing is allocated here.
    std::u16string callText(const std::u16string& method, std::size_t paramCount)
    {
        std::vector<tVariant> params(paramCount, TestVariant::empty());
        tVariant result = TestVariant::empty();
        m_component->call(method, &result, params);
        const std::u16string text = TestVariant::toText(result);
        TestVariant::release(m_host.memory(), result);
        for (tVariant& p : params)
            TestVariant::release(m_host.memory(), p);
        return text;
    }

    // Calls a BOOL method and answers the text it wrote into parameter `out`.
    std::u16string callOut(const std::u16string& method, std::size_t paramCount, std::size_t out)
    {
        std::vector<tVariant> params(paramCount, TestVariant::empty());
        tVariant result = TestVariant::empty();
        m_component->call(method, &result, params);
        const std::u16string text = TestVariant::toText(params[out]);
        for (tVariant& p : params)
            TestVariant::release(m_host.memory(), p);
        return text;
    }

    std::string lastError()
    {
        std::vector<tVariant> params(1, TestVariant::empty());
        tVariant result = TestVariant::empty();
        m_component->call(u"GetLastError", &result, params);
        const std::string text = utf8(TestVariant::toText(params[0]));
        TestVariant::release(m_host.memory(), params[0]);
        return text;
    }

    bool setParameter(const std::string& name, const std::string& value)
    {
        std::vector<tVariant> params{TestVariant::text(m_host.memory(), utf16(name)),
                                     TestVariant::text(m_host.memory(), utf16(value))};
        tVariant result = TestVariant::empty();
        const bool called = m_component->call(u"SetParameter", &result, params);
        const bool ok = called && result.vt == VTYPE_BOOL && result.bVal;
        for (tVariant& p : params)
            TestVariant::release(m_host.memory(), p);
        std::cout << "SetParameter " << name << " = " << value << (ok ? "" : " failed: " + lastError()) << "\n";
        return ok;
    }

    bool open()
    {
        std::vector<tVariant> params(1, TestVariant::empty());
        tVariant result = TestVariant::empty();
        const bool called = m_component->call(u"Open", &result, params);
        const bool ok = called && result.vt == VTYPE_BOOL && result.bVal;
        m_deviceId = TestVariant::toText(params[0]);
        TestVariant::release(m_host.memory(), params[0]);
        if (!ok) {
            std::cerr << "kestrune-demo: Open failed: " << lastError() << "\n";
            m_deviceId.clear();
            return false;
        }
        std::cout << "Open: device " << utf8(m_deviceId) << "\n";
        return true;
    }

    // A method that returns once its window is closed; a signal closes the window. Once the call
    // has returned, the window's answer is the demo's: the closer goes, and the net of the other
    // modes takes over.
    bool callWithWindow(const std::u16string& method, tVariant* result, std::vector<tVariant>& params)
    {
        struct Returned
        {
            std::unique_ptr<WindowCloser>& closer;
            ~Returned()
            {
                closer.reset();
                g_endsWithin2s = true;
            }
        } returned{m_closer};
        return m_component->call(method, result, params);
    }

    // DeviceTest returns once its window is closed.
    int deviceTest()
    {
        std::cout << "DeviceTest: runs until the test window is closed." << std::endl;
        std::vector<tVariant> params(2, TestVariant::empty());
        tVariant result = TestVariant::empty();
        const bool called = callWithWindow(u"DeviceTest", &result, params);
        const bool ok = called && result.vt == VTYPE_BOOL && result.bVal;
        const std::string text = utf8(TestVariant::toText(params[0]));
        for (tVariant& p : params)
            TestVariant::release(m_host.memory(), p);
        if (!ok) {
            std::cerr << "kestrune-demo: DeviceTest failed: " << lastError() << "\n";
            return 1;
        }
        std::cout << "DeviceTest: " << text << "\n";
        return 0;
    }

    // EquipmentAutoSetup returns once its window is closed.
    int autoConf()
    {
        PPropertyBag given;
        if (!m_options.port.empty())
            given.addValue(PString("Port"), PVariant(m_options.port));
        for (const auto& parameter : m_options.parameters)
            given.addValue(PString(parameter.first), PVariant(parameter.second));
        // The page's serial defaults where not given: without them no serial port opens.
        for (const auto& fallback : std::vector<std::pair<const char*, const char*>>{
                 {"Speed", "9600"}, {"DataBits", "8"}, {"StopBits", "0"}, {"Parity", "0"}})
            given.addValue(PString(fallback.first), PVariant(fallback.second));
        const PString xml = PlatformNativeBaseKDQ::writeParametersXML(given);
        std::cout << "EquipmentAutoSetup: scan the verification code, or press OK to give up." << std::endl;
        std::vector<tVariant> params(5, TestVariant::empty());
        params[1] = TestVariant::text(m_host.memory(), xml.toInternalString());
        tVariant result = TestVariant::empty();
        const bool called = callWithWindow(u"EquipmentAutoSetup", &result, params);
        const bool ok = called && result.vt == VTYPE_BOOL && result.bVal;
        const std::string found = utf8(TestVariant::toText(params[2]));
        for (tVariant& p : params)
            TestVariant::release(m_host.memory(), p);
        std::cout << "EquipmentAutoSetup: " << (ok ? "true" : "false") << "\n";
        if (!ok) {
            std::cout << lastError() << "\n";
            return 1;
        }
        std::cout << found << "\n";
        return 0;
    }

    void close()
    {
        if (m_deviceId.empty() || !m_component)
            return;
        std::vector<tVariant> params{TestVariant::text(m_host.memory(), m_deviceId)};
        tVariant result = TestVariant::empty();
        const bool called = m_component->call(u"Close", &result, params);
        TestVariant::release(m_host.memory(), params[0]);
        std::cout << "Close " << utf8(m_deviceId)
                  << (called && result.vt == VTYPE_BOOL && result.bVal ? "" : " failed: " + lastError()) << "\n";
        m_deviceId.clear();
    }

    // Prints the events that arrived since the last call; waits up to `wait` for the next.
    void printEvents(std::chrono::milliseconds wait)
    {
        m_host.connection().waitForEvents(m_printed + 1, wait);
        const std::vector<TestConnection::Event> events = m_host.connection().events();
        for (; m_printed < events.size(); ++m_printed) {
            const TestConnection::Event& e = events[m_printed];
            std::cout << "ExternalEvent source=" << utf8(e.source) << " name=" << utf8(e.message)
                      << " data=" << utf8(e.data) << std::endl;
        }
    }

    int playScanner(const SimulatedScanner& scanner)
    {
        // Whole scans, and one scan split across two writes as a slow line delivers it.
        const std::vector<std::string> writes = {
            "4601234567893\r", "KESTRUNE-DEMO-0001\r", "123\r45", "6\r", "https://example.org/?q=1\r",
        };
        const std::size_t expected = 5;
        for (const std::string& bytes : writes) {
            if (stopped())
                break;
            std::cout << "scanner sends \"" << visible(bytes) << "\"" << std::endl;
            if (!scanner.send(bytes)) {
                std::cerr << "kestrune-demo: writing to the pseudo-terminal failed\n";
                return 1;
            }
            printEvents(std::chrono::milliseconds(300));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!stopped() && m_printed < expected && std::chrono::steady_clock::now() < deadline)
            printEvents(std::chrono::milliseconds(100));
        if (m_printed < expected && !stopped()) {
            std::cerr << "kestrune-demo: " << m_printed << " of " << expected << " barcodes arrived\n";
            return 1;
        }
        return 0;
    }

    void readUntilInterrupted()
    {
        std::cout << "Reading the scanner; Ctrl-C ends." << std::endl;
        while (!stopped())
            printEvents(std::chrono::milliseconds(200));
    }

    Options m_options;
    // In the window modes, from before the component loads until the window's call has returned:
    // every X connection the component opens before its window, and its window's, waits while
    // another client holds the server, and a signal then ends the demo once the closer has waited
    // 2 s for the server.
    std::unique_ptr<WindowCloser> m_closer;
    TestHost m_host;
    std::unique_ptr<TestComponent> m_component;
    std::u16string m_deviceId;
    std::size_t m_printed = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // The signals the demo changes below, before it changes them.
    childsignals::keepStartState({SIGINT, SIGTERM, SIGHUP, SIGPIPE});
    Options options;
    if (!parse(argc, argv, options))
        return 64;

    if (options.deviceTest || options.autoConf)
        WindowCloser::prepare();
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::cerr << "kestrune-demo: cannot make a pipe: " << std::strerror(errno) << "\n";
        return 1;
    }
    g_endsWithin2s = !options.deviceTest && !options.autoConf;
    const std::string notTaken = takeEndingSignals();
    if (!notTaken.empty()) {
        std::cerr << "kestrune-demo: " << notTaken << "\n";
        return 1;
    }
    // Without a reader the write fails instead of killing the demo with its link in place.
    struct sigaction ignored{};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    sigaction(SIGPIPE, &ignored, nullptr);

    std::cout << std::unitbuf;
    try {
        Demo demo(options);
        const int status = demo.run();
        // Interrupted, it answers as a shell reports a program that the signal ended.
        if (g_signal) {
            std::cout << "Interrupted." << std::endl;
            return 128 + g_signal.load();
        }
        if (!std::cout)
            return status == 0 ? 1 : status;
        return status;
    } catch (const std::exception& e) {
        std::cerr << "kestrune-demo: " << e.what() << "\n";
        return 1;
    }
}
