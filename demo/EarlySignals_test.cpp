// Signals that come while a window mode of the demo is still making its window. The signal
// wakes the closer's thread, which sets up an X connection of its own while the component's
// main thread opens and closes connections of its own to make the window (the list of monitors,
// the keyboards): library state of the process that both sides touch must never be torn down
// under the other. Each round starts the demo, waits until the server reports its window made,
// sends the signal somewhere between that and the window's first map, and reads the wait status:
// only the demo's own exit with 128 + the signal's number passes, a crash fails the round by its
// signal. The time from creation to map is measured round by round, so the signals cover it on a
// slow machine as on a fast one.
//
// The rounds: a crash needs the closer's set-up to meet one of the main thread's connections
// going away, a window of well under a millisecond. Left to chance, under openbox with xcompmgr
// as reported, about one round in 300 met it here (one in 70 while the machine was busy): 100
// rounds show the shape but catch such a fault only now and then. With the closer's replies 2 ms
// late its set-up lasts long enough that one round in 20 to 30 met it, under openbox and bare,
// each time within the first 20 ms of the 60 to 100 the window took: the signals come denser
// early, and the 100 and 80 rounds caught it in every run (in 2 to 6 of the cases of 20 rounds,
// on eight cores and on two busy ones). The device test window opens no such connections while
// it is made; 30 rounds each show that its early signals end it too. A row's rounds are shared out among cases of at most 20, each on a server of its own, that
// run beside the other tests: a round takes 0.1 to 0.4 s, about a second under AddressSanitizer.
// The windows list the serial ports: the test has a /dev of its own.

#include <gtest/gtest.h>

#include "support/Compositor.h"
#include "support/Polling.h"
#include "support/OwnDevEnvironment.h"
#include "support/WindowManagers.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The windows list the serial ports: the test's own /dev where it can have one.
const OwnDevEnvironment* const g_env = addOwnDevEnvironment();

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

enum class Surroundings { BareServer, UnderOpenboxWithXcompmgr };

struct Row
{
    const char* name;
    const char* option;
    Surroundings surroundings;
    // The closer's replies taken late (late_replies_preload.c).
    bool lateReplies;
    int rounds;
};

const Row kRows[] = {
    {"AutoSetup_UnderOpenboxWithXcompmgr", "--autoconf", Surroundings::UnderOpenboxWithXcompmgr, false, 100},
    {"AutoSetup_UnderOpenboxWithXcompmgr_CloserRepliesLate", "--autoconf", Surroundings::UnderOpenboxWithXcompmgr,
     true, 100},
    {"AutoSetup_BareServer_CloserRepliesLate", "--autoconf", Surroundings::BareServer, true, 80},
    {"DeviceTest_UnderOpenboxWithXcompmgr", "--device-test", Surroundings::UnderOpenboxWithXcompmgr, false, 30},
    {"DeviceTest_BareServer", "--device-test", Surroundings::BareServer, false, 30},
};

// At most this many rounds run in one case.
constexpr int kRoundsPerCase = 20;

// Rounds first to last (from 1) of a row.
struct Case
{
    const Row* row;
    int first, last;
};

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const Row& row : kRows)
        for (int first = 1; first <= row.rounds; first += kRoundsPerCase)
            all.push_back({&row, first, std::min(row.rounds, first + kRoundsPerCase - 1)});
    return all;
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.row->name << " rounds " << c.first << " to " << c.last;
}

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::string signalName(int number)
{
    return std::string("SIG") + sigabbrev_np(number);
}

// How a wait status reads in a failure.
std::string described(int status)
{
    if (WIFSIGNALED(status))
        return "was killed by " + signalName(WTERMSIG(status));
    if (WIFEXITED(status))
        return "exited with " + std::to_string(WEXITSTATUS(status));
    return "ended with wait status " + std::to_string(status);
}

// One run of the demo in a window mode. Its output and errors go to a file; a crash leaves no
// core behind, only its signal in the wait status.
class DemoRun
{
public:
    DemoRun(const Row& row, const std::string& log)
    {
        m_pid = fork();
        if (m_pid == 0) {
            if (row.lateReplies) {
                setenv("LD_PRELOAD", KESTRUNE_LATE_REPLIES_PRELOAD, 1);
                // An AddressSanitizer build wants its runtime first; the preload knows no sanitizer.
                const char* given = getenv("ASAN_OPTIONS");
                setenv("ASAN_OPTIONS",
                       (std::string(given ? given : "") + ":verify_asan_link_order=0").c_str(), 1);
            }
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            const int devNull = open("/dev/null", O_RDONLY);
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(devNull, 0);
            dup2(out, 1);
            dup2(out, 2);
            execl(KESTRUNE_DEMO_PATH, KESTRUNE_DEMO_PATH, row.option, static_cast<char*>(nullptr));
            _exit(127);
        }
        if (m_pid < 0)
            throw std::runtime_error("cannot start the demo");
    }

    ~DemoRun()
    {
        if (m_pid > 0 && !m_ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    DemoRun(const DemoRun&) = delete;
    DemoRun& operator=(const DemoRun&) = delete;

    bool ended()
    {
        if (!m_ended && waitpid(m_pid, &m_status, WNOHANG) == m_pid)
            m_ended = true;
        return m_ended;
    }

    void signal(int number) const { kill(m_pid, number); }

    // Once ended.
    int status() const { return m_status; }

private:
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = 0;
};

class EarlySignal : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        if (const std::string why = g_env->whySkip(); !why.empty())
            GTEST_SKIP() << why;
        if (GetParam().row->surroundings == Surroundings::UnderOpenboxWithXcompmgr) {
            manager = std::make_unique<xvfb::Openbox>("");
            compositor = std::make_unique<xvfb::Compositor>();
        }
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        // The server reports every window made or mapped at the top level: the demo's own, or
        // the manager's frame around it.
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, False);
        char folder[] = "/tmp/kestrune-early-signals-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        this->folder = folder;
    }

    void TearDown() override
    {
        if (display)
            XCloseDisplay(display);
        std::remove(logPath().c_str());
        rmdir(folder.c_str());
    }

    std::string logPath() const { return folder + "/log"; }

    std::string log() const
    {
        std::ifstream in(logPath());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Reads what the server reports until the condition holds or the limit passes; notes when a
    // window was made and when the first one was mapped after it.
    template <typename Condition>
    bool watch(const Condition& done, milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == CreateNotify && !event.xcreatewindow.override_redirect && !made)
                    made = Clock::now();
                else if (event.type == MapNotify && made && !mapped)
                    mapped = Clock::now();
            }
            if (done())
                return true;
            if (Clock::now() >= deadline)
                return false;
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, 1);
        }
    }

    // Drops what the server reported before.
    void startRound()
    {
        XSync(display, False);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        made.reset();
        mapped.reset();
    }

    xvfb::Server server;
    std::unique_ptr<xvfb::Openbox> manager;
    std::unique_ptr<xvfb::Compositor> compositor;
    Display* display = nullptr;
    std::string folder;
    std::optional<Clock::time_point> made, mapped;
};

TEST_P(EarlySignal, TheDemoExitsByItselfWithTheSignalWhateverPartOfItsWindowIsMade)
{
    const Row& row = *GetParam().row;
    // How long the window took from its creation to its first map, in the rounds so far.
    std::vector<long> making;
    for (int round = GetParam().first; round <= GetParam().last; ++round) {
        const int signal = kSignals[round % 3];
        startRound();
        DemoRun demo(row, logPath());
        ASSERT_TRUE(watch([&] { return made || demo.ended(); }, std::chrono::seconds(20)) && made)
            << "round " << round << ": no window was made\n"
            << log();
        std::string when;
        if (making.empty()) {
            // The first round learns the time, its signal comes once the window is shown.
            watch([&] { return mapped || demo.ended(); }, std::chrono::seconds(20));
            when = "once the window was shown";
        } else {
            // Spread over the time it takes, from the golden ratio's multiples, squared: denser
            // early, while the main thread opens and closes its connections (the monitors, the
            // keyboards), where a signal met them in every crash seen, within the first 20 ms.
            std::nth_element(making.begin(), making.begin() + making.size() / 2, making.end());
            const double spread = std::fmod(round * 0.6180339887, 1.0);
            const double share = spread * spread;
            const milliseconds after(std::lround(share * making[making.size() / 2]));
            std::this_thread::sleep_until(*made + after);
            when = std::to_string(after.count()) + " ms after the window was made (of " +
                   std::to_string(making[making.size() / 2]) + " ms until it was shown)";
        }
        demo.signal(signal);
        const std::string what =
            "round " + std::to_string(round) + " of " + std::to_string(row.rounds) + ", " + signalName(signal) + " " + when;
        ASSERT_TRUE(watch([&] { return demo.ended(); }, std::chrono::seconds(20)))
            << what << ": the demo still runs 20 s after the signal\n"
            << log();
        ASSERT_TRUE(WIFEXITED(demo.status()) && WEXITSTATUS(demo.status()) == 128 + signal)
            << what << ": the demo " << described(demo.status()) << ", not by its own exit with " << 128 + signal
            << "\n"
            << log();
        if (mapped)
            making.push_back(std::chrono::duration_cast<milliseconds>(*mapped - *made).count());
    }
    ASSERT_FALSE(making.empty()) << "no window was ever shown, so no signal came while one was made";
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.row->name) + "_Rounds" + std::to_string(info.param.first) + "To" +
           std::to_string(info.param.last);
}

INSTANTIATE_TEST_SUITE_P(Demo, EarlySignal, ::testing::ValuesIn(cases()), caseName);

} // namespace
