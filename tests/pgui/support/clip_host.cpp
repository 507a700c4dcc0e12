// A host of the clipboard layer in a process of its own, for the shapes that may end the process
// or hang it; the clipboard test runs it and looks at how it ended.
//   clip_host trapping-host <milliseconds>
//     The main thread traps its own X errors in a loop and puts back the handler it replaced
//     (Xlib's default one) each time, while clients ask the layer for its text and destroy the
//     window the answer was to go to. Exit 0 when the trap met its own errors alone.
//   clip_host exit-while-copying clipboard-thread|another-thread
//     The program ends while a copy waits for the clipboard's thread, which is answering another
//     client: exit from that thread itself, or from another one. Exit 0 when it ends.
//   clip_host first-copies <threads>
//     The program's first copy, made from that many threads at once while the clipboard's thread
//     connects. Exit 0 when every copy was placed and the program has ended.
//   clip_host exit-while-asked <connections>
//     The program ends while other connections keep asking for the clipboard's text, each always
//     with some requests waiting for their answers. Exit 0 when it ends.
//   clip_host unload-cycles <cycles>
//     Loads a library that links the layer, copies once with no connection to be had (DISPLAY as
//     given), unloads it, that many times. Exit 0 when the library went each time and left no
//     descriptor or thread behind (and, in the leak-checking build, no memory).
//   clip_host failed-start thread-limit first-copy|several-threads|library
//   clip_host failed-start no-display first-copy|several-threads
//     The clipboard's thread cannot be created (the user at its process limit: as root the host
//     becomes nobody first), or it finds no display: copies made then (from one thread; from
//     several at once; in a library, which is then unloaded), then the cause put back. Exit 0
//     when each copy that could not start failed without waiting for good and the copies after
//     it were placed and pasted (the library went and left no descriptor or thread behind).
#include "clip/clip.h"

#include "../../support/Polling.h"
#include "../../support/ProcessCounts.h"

#include <X11/Xlib.h>

#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits for the flag, at most a few seconds: a shape that never comes about ends the program.
void awaitFlag(const std::atomic<bool>& flag)
{
    if (!eventually([&] { return flag.load(); }, std::chrono::seconds(5), std::chrono::milliseconds(1))) {
        std::fprintf(stderr, "clip_host: the shape did not come about\n");
        _exit(4);
    }
}

// Asks for the clipboard's text as a client that pastes does: as UTF-8, into a property of the
// window given.
class Paster
{
public:
    explicit Paster(Display* display)
        : m_display(display), m_clipboard(XInternAtom(display, "CLIPBOARD", False)),
          m_utf8(XInternAtom(display, "UTF8_STRING", False)), m_property(XInternAtom(display, "PASTED", False))
    {}

    void ask(Window window) const
    {
        XConvertSelection(m_display, m_clipboard, m_utf8, m_property, window, CurrentTime);
    }

private:
    Display* m_display;
    Atom m_clipboard, m_utf8, m_property;
};

// Asks for the clipboard's text from windows of its own, each destroyed as soon as it asked,
// until stopped: each answer fails on the layer's connection.
class VanishingRequestors
{
public:
    VanishingRequestors()
    {
        for (int i = 0; i < 2; ++i)
            m_threads.emplace_back([this] { run(); });
    }
    ~VanishingRequestors()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }

private:
    void run()
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return;
        const Paster paster(display);
        for (unsigned n = 0; !m_stop; ++n) {
            const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
            paster.ask(window);
            XDestroyWindow(display, window);
            if (n % 8 == 0)
                XSync(display, True); // the answers that did reach a window are dropped
        }
        XCloseDisplay(display);
    }

    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// The host's trap, and the errors that reached it.
Display* g_host = nullptr;
std::atomic<long> g_own{0};
std::atomic<long> g_foreign{0};

int trap(Display* display, XErrorEvent*)
{
    ++(display == g_host ? g_own : g_foreign);
    return 0;
}

// Some work of the host's, under its trap and between two.
void work(std::chrono::microseconds length)
{
    const auto until = Clock::now() + length;
    while (Clock::now() < until) {
    }
}

int trappingHost(int milliseconds)
{
    g_host = XOpenDisplay(nullptr);
    if (!g_host || !clip::set_text("held")) {
        std::fprintf(stderr, "clip_host: no display or no copy\n");
        return 4;
    }
    long traps = 0;
    {
        VanishingRequestors requestors;
        const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (Clock::now() < until) {
            const XErrorHandler before = XSetErrorHandler(trap);
            XDestroyWindow(g_host, 0x7ffffff0); // no such window
            XSync(g_host, False);
            work(std::chrono::microseconds(300));
            XSetErrorHandler(before);
            ++traps;
            work(std::chrono::microseconds(300));
        }
    }
    std::printf("%ld traps, %ld own errors, %ld of other connections\n", traps, g_own.load(), g_foreign.load());
    return g_foreign == 0 && g_own == traps ? 0 : 3;
}

// The exit shape: armed once the first copy is placed.
enum class Exiting
{
    No,
    ClipboardThread,
    AnotherThread,
};
std::atomic<Exiting> g_exiting{Exiting::No};
std::atomic<bool> g_answering{false}; // the clipboard's thread is in its answer
std::atomic<bool> g_copying{false};   // the main thread is about to copy
std::atomic<bool> g_exitNow{false};

int exitWhileCopying(Exiting who)
{
    if (!clip::set_text("first")) {
        std::fprintf(stderr, "clip_host: no copy\n");
        return 4;
    }
    std::thread exiting;
    if (who == Exiting::AnotherThread) {
        exiting = std::thread([] {
            awaitFlag(g_exitNow);
            std::exit(0);
        });
    }
    g_exiting = who;
    // Kept where the leak check finds it: the program ends with it open.
    static Display* const requestor = XOpenDisplay(nullptr);
    const Window window = XCreateSimpleWindow(requestor, DefaultRootWindow(requestor), 0, 0, 1, 1, 0, 0, 0);
    Paster(requestor).ask(window);
    XFlush(requestor);
    awaitFlag(g_answering);
    g_copying = true;
    clip::set_text("second");
    // The program ends on the other thread.
    for (;;)
        sleepMs(1000);
}

// The first copies: the clipboard's thread connects once every copying thread is about to copy,
// and a little later, so that the copies find its start under way.
std::atomic<bool> g_holdConnection{false};
std::atomic<int> g_copiers{0}; // yet to copy

int firstCopies(int count)
{
    g_copiers = count;
    g_holdConnection = true;
    std::vector<std::thread> copiers;
    std::vector<char> placed(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        copiers.emplace_back([i, &placed] {
            --g_copiers;
            placed[static_cast<std::size_t>(i)] = clip::set_text("copy " + std::to_string(i));
        });
    }
    for (std::thread& t : copiers)
        t.join();
    int n = 0;
    for (char p : placed)
        n += p;
    std::printf("%d of %d copies placed\n", n, count);
    return n == count ? 0 : 3;
}

// Answers that take a while, as on a loaded machine: the clients below always have requests
// waiting for the clipboard's thread.
std::atomic<int> g_answerDelayMs{0};
std::atomic<long> g_answers{0};
std::atomic<int> g_askers{0}; // connected

// Keeps some requests for the clipboard's text waiting, from a window of its own: one more for
// each answer. Runs until the program ends.
void keepAsking(int waiting)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    const Paster paster(display);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    ++g_askers;
    for (int i = 0; i < waiting; ++i)
        paster.ask(window);
    XFlush(display);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionNotify) {
            paster.ask(window);
            XFlush(display);
        }
    }
}

int exitWhileAsked(int connections)
{
    if (!clip::set_text("asked for")) {
        std::fprintf(stderr, "clip_host: no copy\n");
        return 4;
    }
    g_answerDelayMs = 2;
    for (int i = 0; i < connections; ++i)
        std::thread(keepAsking, 500).detach(); // more than one flush of the layer's answers
    // Connected before the program ends: libXau frees the name it found for them at exit.
    if (!eventually([&] { return g_askers == connections && g_answers >= 200; }, std::chrono::seconds(20))) {
        std::fprintf(stderr, "clip_host: the clients were not answered\n");
        return 4;
    }
    // The clipboard's thread is stopped on the way out.
    return 0;
}

// One load, copy and unload; false, saying why, when one of them did not come about.
bool copyInALibraryAndUnloadIt()
{
    void* library = dlopen(GUI_USER_PATH, RTLD_NOW | RTLD_LOCAL);
    const auto setText =
        library ? reinterpret_cast<bool (*)(const char*)>(dlsym(library, "gui_user_set_text")) : nullptr;
    if (!setText) {
        std::fprintf(stderr, "clip_host: cannot load the library: %s\n", dlerror());
        return false;
    }
    if (setText("nowhere")) {
        std::fprintf(stderr, "clip_host: the copy found a display\n");
        return false;
    }
    if (dlclose(library) != 0 || dlopen(GUI_USER_PATH, RTLD_NOW | RTLD_NOLOAD)) {
        std::fprintf(stderr, "clip_host: the library stayed loaded\n");
        return false;
    }
    return true;
}

int unloadCycles(int cycles)
{
    // The first one may load what stays for good (the sanitizers' threads, the loader's data).
    if (!copyInALibraryAndUnloadIt())
        return 4;
    const int descriptors = proc::openDescriptors();
    const int before = proc::threads();
    for (int i = 0; i < cycles; ++i) {
        if (!copyInALibraryAndUnloadIt())
            return 4;
    }
    const int descriptorsAfter = proc::openDescriptors();
    const int after = proc::threads();
    std::printf("descriptors %d, then %d; threads %d, then %d\n", descriptors, descriptorsAfter, before, after);
    return descriptorsAfter == descriptors && after == before ? 0 : 3;
}

// Printed at once: a copy that never returns leaves the steps before it in the output.
void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// How a copy ended: "placed", "not placed" or what it threw.
template <typename Copy>
std::string copied(Copy&& copy)
{
    try {
        return copy() ? "placed" : "not placed";
    } catch (const std::exception& e) {
        return std::string("threw: ") + e.what();
    }
}

std::string copiedHere(const std::string& text)
{
    return copied([&] { return clip::set_text(text); });
}

// The clipboard's text as another program pastes it, bounded.
std::string pasted()
{
    std::string out;
    if (FILE* pipe = popen("timeout 20 xclip -o -selection clipboard 2>/dev/null", "r")) {
        char buffer[256];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The process limit binds a normal user alone: as root the host becomes nobody first. Other
// processes of that user only add to the count the limit is held against.
bool becomeANormalUser()
{
    if (geteuid() != 0)
        return true;
    const passwd* nobody = getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    return setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0;
}

// What keeps the clipboard's thread from starting while it lives, or until put back.
class StartFailure
{
public:
    virtual ~StartFailure() = default;
    // Whether it came about: a start now fails as the clipboard's will.
    virtual bool holds() const = 0;
    virtual void putBack() = 0;
};

// No thread can be created: the soft process limit is 1, which this user's processes already
// reach.
class AtTheThreadLimit : public StartFailure
{
public:
    AtTheThreadLimit()
    {
        // ThreadSanitizer starts a thread of its own along with the program's first one.
        std::thread([] {}).join();
        if (getrlimit(RLIMIT_NPROC, &m_before) != 0)
            return;
        rlimit one = m_before;
        one.rlim_cur = 1;
        m_lowered = setrlimit(RLIMIT_NPROC, &one) == 0;
    }
    ~AtTheThreadLimit() override { putBack(); }

    bool holds() const override
    {
        if (!m_lowered)
            return false;
        try {
            std::thread([] {}).join();
            return false;
        } catch (const std::system_error&) {
            return true;
        }
    }

    void putBack() override
    {
        if (m_lowered)
            setrlimit(RLIMIT_NPROC, &m_before);
        m_lowered = false;
    }

private:
    rlimit m_before{};
    bool m_lowered = false;
};

// The thread starts but finds no display to connect to. Made and put back while no other
// thread reads the environment.
class WithoutADisplay : public StartFailure
{
public:
    WithoutADisplay()
    {
        if (const char* display = std::getenv("DISPLAY"))
            m_display = display;
        unsetenv("DISPLAY");
    }
    ~WithoutADisplay() override { putBack(); }

    bool holds() const override { return !m_display.empty() && !std::getenv("DISPLAY"); }

    void putBack() override
    {
        if (!m_display.empty())
            setenv("DISPLAY", m_display.c_str(), 1);
    }

private:
    std::string m_display;
};

std::unique_ptr<StartFailure> startFailure(const std::string& cause)
{
    if (cause == "thread-limit")
        return std::make_unique<AtTheThreadLimit>();
    return std::make_unique<WithoutADisplay>();
}

// The answers a shape expects, in order; false once one differs, saying so.
bool expect(const std::string& step, const std::string& answer, const std::string& wanted)
{
    say(step + ": " + answer);
    if (answer == wanted)
        return true;
    std::fprintf(stderr, "clip_host: %s: wanted %s\n", step.c_str(), wanted.c_str());
    return false;
}

bool cameAbout(const StartFailure& failure)
{
    if (failure.holds())
        return true;
    std::fprintf(stderr, "clip_host: the clipboard's thread could still start\n");
    return false;
}

// Copies made once the thread can start again are placed and pasteable.
bool laterCopiesArePlaced()
{
    for (const char* text : {"after the failed start", "later still"}) {
        if (!expect(std::string("copy \"") + text + "\"", copiedHere(text), "placed") ||
            !expect("pasted", pasted(), text))
            return false;
    }
    return true;
}

int firstCopyFails(const std::string& cause)
{
    const std::unique_ptr<StartFailure> failure = startFailure(cause);
    if (!cameAbout(*failure))
        return 4;
    const bool refused = expect("copy that cannot start", copiedHere("never placed"), "not placed");
    failure->putBack();
    return laterCopiesArePlaced() && refused ? 0 : 3;
}

// The copying threads are made before the start is made to fail, and copy at once: each waits
// for another's start or makes its own, and each fails.
int copiesFromSeveralThreadsFail(const std::string& cause, int count)
{
    std::atomic<bool> go{false};
    std::vector<std::string> answers(static_cast<std::size_t>(count));
    std::vector<std::thread> copiers;
    for (int i = 0; i < count; ++i) {
        copiers.emplace_back([i, &go, &answers] {
            awaitFlag(go);
            answers[static_cast<std::size_t>(i)] = copiedHere("never placed " + std::to_string(i));
            say("copy " + std::to_string(i) + " returned");
        });
    }
    const std::unique_ptr<StartFailure> failure = startFailure(cause);
    const bool came = cameAbout(*failure);
    go = true;
    for (std::thread& t : copiers)
        t.join();
    if (!came)
        return 4;
    bool refused = true;
    for (int i = 0; i < count; ++i)
        refused = expect("copy " + std::to_string(i) + " that cannot start", answers[static_cast<std::size_t>(i)],
                         "not placed") && refused;
    failure->putBack();
    return laterCopiesArePlaced() && refused ? 0 : 3;
}

// A library whose copy could not start the clipboard's thread opened no connection: it goes
// when unloaded, its pipe with it.
int libraryThatCouldNotStartGoes()
{
    // The first load may bring what stays for good (the sanitizers' threads, the loader's data).
    void* library = dlopen(GUI_USER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library || dlclose(library) != 0) {
        std::fprintf(stderr, "clip_host: cannot load the library: %s\n", dlerror());
        return 4;
    }
    std::thread([] {}).join();
    const int descriptors = proc::openDescriptors();
    const int threads = proc::threads();
    library = dlopen(GUI_USER_PATH, RTLD_NOW | RTLD_LOCAL);
    const auto setText =
        library ? reinterpret_cast<bool (*)(const char*)>(dlsym(library, "gui_user_set_text")) : nullptr;
    if (!setText) {
        std::fprintf(stderr, "clip_host: cannot load the library: %s\n", dlerror());
        return 4;
    }
    {
        AtTheThreadLimit limit;
        if (!cameAbout(limit))
            return 4;
        if (!expect("copy in the library that cannot start", copied([&] { return setText("never placed"); }),
                    "not placed"))
            return 3;
    }
    const bool gone = dlclose(library) == 0 && !dlopen(GUI_USER_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (!expect("the library unloaded", gone ? "gone" : "stayed", "gone"))
        return 3;
    say("descriptors " + std::to_string(descriptors) + ", then " + std::to_string(proc::openDescriptors()) +
        "; threads " + std::to_string(threads) + ", then " + std::to_string(proc::threads()));
    return proc::openDescriptors() == descriptors && proc::threads() == threads ? 0 : 3;
}

int failedStart(const std::string& cause, const std::string& shape)
{
    if (cause == "thread-limit" && !becomeANormalUser()) {
        std::fprintf(stderr, "clip_host: cannot become a normal user: %s\n", std::strerror(errno));
        return 4;
    }
    if (shape == "first-copy")
        return firstCopyFails(cause);
    if (shape == "several-threads")
        return copiesFromSeveralThreadsFail(cause, 4);
    return libraryThatCouldNotStartGoes();
}

} // namespace

// The layer is linked into this program: its connection is opened here first.
extern "C" Display* XOpenDisplay(const char* name)
{
    using Open = Display* (*)(const char*);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "XOpenDisplay"));
    if (g_holdConnection.exchange(false)) {
        if (!eventually([] { return g_copiers == 0; }, std::chrono::seconds(5), std::chrono::milliseconds(1))) {
            std::fprintf(stderr, "clip_host: the shape did not come about\n");
            _exit(4);
        }
        sleepMs(100); // the copies find the start under way
    }
    return real(name);
}

// The layer is linked into this program: its answers come here first.
extern "C" Status XSendEvent(Display* display, Window window, Bool propagate, long mask, XEvent* event)
{
    using Send = Status (*)(Display*, Window, Bool, long, XEvent*);
    static const Send real = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "XSendEvent"));
    if (const int delay = g_answerDelayMs.load()) {
        sleepMs(delay);
        ++g_answers;
    }
    const Exiting who = g_exiting.exchange(Exiting::No);
    if (who != Exiting::No) {
        g_answering = true;
        awaitFlag(g_copying);
        sleepMs(100); // the copy waits
        if (who == Exiting::ClipboardThread)
            std::exit(0);
        g_exitNow = true;
        sleepMs(100); // the program is ending
    }
    return real(display, window, propagate, mask, event);
}

int main(int argc, char** argv)
{
    const std::string shape = argc > 1 ? argv[1] : "";
    const std::string argument = argc > 2 ? argv[2] : "";
    if (shape == "trapping-host" && !argument.empty())
        return trappingHost(std::atoi(argument.c_str()));
    if (shape == "exit-while-copying" && argument == "clipboard-thread")
        return exitWhileCopying(Exiting::ClipboardThread);
    if (shape == "exit-while-copying" && argument == "another-thread")
        return exitWhileCopying(Exiting::AnotherThread);
    const std::string third = argc > 3 ? argv[3] : "";
    if (shape == "failed-start" && (argument == "thread-limit" || argument == "no-display") &&
        (third == "first-copy" || third == "several-threads" || (third == "library" && argument == "thread-limit")))
        return failedStart(argument, third);
    const int count = std::atoi(argument.c_str());
    if (shape == "first-copies" && count > 0)
        return firstCopies(count);
    if (shape == "exit-while-asked" && count > 0)
        return exitWhileAsked(count);
    if (shape == "unload-cycles" && count > 0)
        return unloadCycles(count);
    std::fprintf(stderr, "usage: clip_host trapping-host <milliseconds> | exit-while-copying "
                         "clipboard-thread|another-thread | first-copies <threads> | exit-while-asked "
                         "<connections> | unload-cycles <cycles> | failed-start thread-limit "
                         "first-copy|several-threads|library | failed-start no-display "
                         "first-copy|several-threads\n");
    return 2;
}
