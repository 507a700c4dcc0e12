#pragma once
// The window modes run the component's window on the demo's main thread, inside the component's
// modal loop, which no signal ends. While a WindowCloser lives, a thread of its own waits for a
// byte that the demo writes for an ending signal and then closes the windows of this process
// through X, as a window manager closes a window the user closes: by WM_DELETE_WINDOW. It closes
// them again every 100 ms until it goes, which the demo lets happen once the call has returned,
// so a window made after the signal goes too. A window of this process that the passes keep
// missing for 2 s (held where the search does not look) lets the signal end the demo, and so does
// a pass that waits 2 s for the server (another client holds it, or it no longer answers): a
// watcher, a thread that starts with the closer, so that none need start at the signal. Once
// the call has returned, the closer no longer ends the demo: its end waits for a pass under way
// as long, then leaves the thread to it, so that the demo prints the window's answer (the demo's
// own net then ends it 2 s later at the latest).

#include <atomic>
#include <memory>
#include <thread>

class WindowCloser
{
public:
    // Before the program's first Xlib call, when it will make a WindowCloser.
    static void prepare();

    // signals: the end of the pipe written to for each ending signal; signal: the first one,
    // which ends the demo where the server cannot tell the demo's windows from others', at once,
    // or where the passes miss one of them. The thread that runs the passes blocks the ending
    // signals, as every thread but the one that takes them.
    WindowCloser(int signals, const std::atomic<int>& signal);
    ~WindowCloser();
    WindowCloser(const WindowCloser&) = delete;
    WindowCloser& operator=(const WindowCloser&) = delete;

private:
    // What the thread uses: it outlives the closer where the closer's end leaves the thread.
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared, int signals, const std::atomic<int>& signal);
    static void watch(Shared& shared, const std::atomic<int>& signal);

    const std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
