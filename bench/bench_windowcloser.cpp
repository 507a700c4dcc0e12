// One pass of the demo's window closer among windows of another process: how long the pass
// takes, and the longest another client waits meanwhile for an answer of the server (a pass
// grabs the server for a while, and repeats every 100 ms until the window's call returns). The
// other process holds some 3000 windows, in the shapes a desktop has: many top-level windows, or
// a few with a toolkit's trees of inner windows; bare, or each tree in a client window that
// carries WM_STATE inside a frame, as a window manager keeps them. Run against a private Xvfb.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "ProcessWindows_p_lin_x11.h"
#include "support/XvfbFixture.h"

namespace {

xvfb::Server& server()
{
    static xvfb::Server s;
    return s;
}

// Windows of another client in another process that stand while the passes run, as X-Resource
// tells them apart: `tops` top-level windows, each holding `inner` windows that each hold `inner`
// more. Framed, each top-level window is a frame holding a client window with WM_STATE that holds
// the inner ones.
class StandingWindows
{
public:
    StandingWindows(int tops, int inner, bool framed)
    {
        int ready[2], hold[2];
        if (pipe(ready) != 0 || pipe(hold) != 0)
            throw std::runtime_error("no pipe");
        m_pid = fork();
        if (m_pid < 0) {
            for (const int fd : {ready[0], ready[1], hold[0], hold[1]})
                close(fd);
            throw std::runtime_error("cannot start the other client");
        }
        if (m_pid == 0) {
            close(ready[0]);
            close(hold[1]);
            Display* display = XOpenDisplay(nullptr);
            if (display) {
                const Window root = DefaultRootWindow(display);
                const auto make = [display](Window parent) {
                    return XCreateSimpleWindow(display, parent, 0, 0, 10, 10, 0, 0, 0);
                };
                const Atom wmState = XInternAtom(display, "WM_STATE", False);
                const long normal[2] = {NormalState, None};
                for (int t = 0; t < tops; ++t) {
                    Window top = make(root);
                    if (framed) {
                        top = make(top);
                        XChangeProperty(display, top, wmState, wmState, 32, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(normal), 2);
                    }
                    for (int i = 0; i < inner; ++i) {
                        const Window widget = make(top);
                        for (int j = 0; j < inner; ++j)
                            make(widget);
                    }
                }
                XSync(display, False);
            }
            const char made = display ? 1 : 0;
            ssize_t ignored = write(ready[1], &made, 1);
            // Until the benchmark closes its end.
            char byte;
            ignored = read(hold[0], &byte, 1);
            (void)ignored;
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        char made = 0;
        if (read(ready[0], &made, 1) != 1)
            made = 0;
        close(ready[0]);
        m_hold = hold[1];
        if (!made) {
            close(m_hold);
            waitpid(m_pid, nullptr, 0);
            throw std::runtime_error("the other client made no windows");
        }
    }

    ~StandingWindows()
    {
        close(m_hold);
        waitpid(m_pid, nullptr, 0);
    }

    StandingWindows(const StandingWindows&) = delete;
    StandingWindows& operator=(const StandingWindows&) = delete;

private:
    pid_t m_pid = -1;
    int m_hold = -1;
};

// Another client that asks the server for an answer again and again: the longest wait.
class Prober
{
public:
    Prober() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            throw std::runtime_error("no display");
        m_thread = std::thread([this] {
            while (!m_stop) {
                const auto asked = std::chrono::steady_clock::now();
                XSync(m_display, False);
                const std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - asked;
                m_longest = std::max(m_longest.load(), waited.count());
            }
        });
    }
    ~Prober()
    {
        m_stop = true;
        m_thread.join();
        XCloseDisplay(m_display);
    }
    Prober(const Prober&) = delete;
    Prober& operator=(const Prober&) = delete;

    double longest() const { return m_longest; }

private:
    Display* m_display;
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_longest{0};
    std::thread m_thread;
};

void BM_OnePassAmongForeignWindows(benchmark::State& state)
{
    server();
    const int tops = static_cast<int>(state.range(0));
    const int inner = static_cast<int>(state.range(1));
    const bool framed = state.range(2) != 0;
    const StandingWindows foreign(tops, inner, framed);
    Display* display = XOpenDisplay(nullptr);
    // A window of the process's own, which each pass finds and asks for its protocols.
    const Window own = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(display, own);
    XSync(display, False);
    double longest = 0;
    {
        const Prober prober;
        for (auto _ : state) {
            // As the demo's closer asks, with the count of windows it does not reach.
            long unreached = 0;
            if (xwindows::closeProcessWindows(display, &unreached) < 0) {
                state.SkipWithError("the server cannot tell which windows are this process's");
                break;
            }
        }
        longest = prober.longest();
    }
    state.counters["foreign_windows"] = tops * (1 + framed + inner + inner * inner);
    state.counters["longest_wait_ms"] = longest;
    XCloseDisplay(display);
}
BENCHMARK(BM_OnePassAmongForeignWindows)
    ->ArgNames({"tops", "inner", "framed"})
    ->Args({0, 0, 0})
    ->Args({3000, 0, 0})
    ->Args({30, 10, 0})
    ->Args({3, 31, 0})
    ->Args({1500, 0, 1})
    ->Args({30, 10, 1})
    ->Args({3, 31, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The prober's thread has a connection of its own, as the demo's closer has.
    XInitThreads();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
