// The clipboard layer against a private X server, read and taken over with xclip and by clients
// of the test.
#include <gtest/gtest.h>

#include "clip/clip.h"

#include "../support/ForkFailure.h"
#include "../support/Polling.h"
#include "../support/ProcessCounts.h"
#include "../support/XvfbFixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// While armed, the next window made in this program is destroyed by another client as soon as
// it exists, before its maker's next request reaches the server.
std::atomic<bool> g_destroyNextWindow{false};

Window destroyedIfArmed(Display* display, Window window)
{
    if (window && g_destroyNextWindow.exchange(false)) {
        XFlush(display);
        Display* other = XOpenDisplay(nullptr);
        XDestroyWindow(other, window);
        XSync(other, False);
        XCloseDisplay(other);
    }
    return window;
}

} // namespace

// The layer is linked into this program: its calls come here first.
extern "C" Window XCreateWindow(Display* display, Window parent, int x, int y, unsigned width, unsigned height,
                                unsigned border, int depth, unsigned windowClass, Visual* visual, unsigned long mask,
                                XSetWindowAttributes* attributes)
{
    using Create = Window (*)(Display*, Window, int, int, unsigned, unsigned, unsigned, int, unsigned, Visual*,
                              unsigned long, XSetWindowAttributes*);
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "XCreateWindow"));
    return destroyedIfArmed(display, real(display, parent, x, y, width, height, border, depth, windowClass, visual,
                                          mask, attributes));
}

extern "C" Window XCreateSimpleWindow(Display* display, Window parent, int x, int y, unsigned width, unsigned height,
                                      unsigned border, unsigned long borderPixel, unsigned long background)
{
    using Create = Window (*)(Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long);
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "XCreateSimpleWindow"));
    return destroyedIfArmed(display, real(display, parent, x, y, width, height, border, borderPixel, background));
}

namespace {

// The server must outlive the clipboard's thread, which is joined when the program ends: a
// static made before the first copy is destroyed after it.
class XvfbEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static xvfb::Server server;
    }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[256];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::string paste(const std::string& target = "")
{
    // Bounded: an owner that never answers fails the check instead of holding the test.
    return run("timeout 20 xclip -o -selection clipboard" + (target.empty() ? "" : " -t " + target) + " 2>/dev/null");
}

// Another program on the display, with a window of its own: takes the clipboard or pastes.
class OtherClient
{
public:
    OtherClient() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        m_property = XInternAtom(m_display, "PASTED", False);
    }
    ~OtherClient()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    Display* display() const { return m_display; }

    // Owns the clipboard once this returns: the server has handed it over.
    void takeClipboard()
    {
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        XSync(m_display, False);
    }

    // Asks for the text, then destroys the window the answer was to go to and leaves.
    void requestAndVanish()
    {
        XConvertSelection(m_display, m_clipboard, m_utf8, m_property, m_window, CurrentTime);
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
        m_display = nullptr;
    }

    // The clipboard's text; "(refused)" when the owner answers without it.
    std::string paste()
    {
        XConvertSelection(m_display, m_clipboard, m_utf8, m_property, m_window, CurrentTime);
        XFlush(m_display);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == SelectionNotify)
                    return event.xselection.property == None ? "(refused)" : take();
            }
            pollfd p{ConnectionNumber(m_display), POLLIN, 0};
            poll(&p, 1, 100);
        }
        return "(no answer)";
    }

private:
    std::string take()
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(m_display, m_window, m_property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success && data) {
            text.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
        return text;
    }

    Display* m_display;
    Window m_window = 0;
    Atom m_clipboard = 0;
    Atom m_utf8 = 0;
    Atom m_property = 0;
};

TEST(Clipboard, AnotherClientPastesTheText)
{
    ASSERT_TRUE(clip::set_text("Ж123"));
    EXPECT_EQ(paste(), "Ж123");
}

TEST(Clipboard, AnswersEachTarget)
{
    ASSERT_TRUE(clip::set_text("é Ж1"));
    const struct
    {
        const char* target;
        std::string answer;
    } cases[] = {
        {"TARGETS", "TARGETS\nUTF8_STRING\nSTRING\nTEXT\n"},
        {"UTF8_STRING", "é Ж1"},
        {"TEXT", "é Ж1"},
        {"STRING", "\xE9 ?1"}, // Latin-1
    };
    for (const auto& c : cases)
        EXPECT_EQ(paste(c.target), c.answer) << c.target;
}

TEST(Clipboard, TakesTheClipboardBackFromAnotherOwner)
{
    ASSERT_TRUE(clip::set_text("mine"));
    // xclip stays in the background until it loses the clipboard; its output goes nowhere so
    // that it holds none of the test's pipes.
    ASSERT_EQ(std::system("printf other | xclip -i -selection clipboard >/dev/null 2>&1"), 0);
    std::string pasted;
    for (int i = 0; i < 100 && (pasted = paste()) != "other"; ++i) // xclip takes over in the background
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(pasted, "other");
    ASSERT_TRUE(clip::set_text("mine again"));
    EXPECT_EQ(paste(), "mine again");
}

// A requestor gone before the answer makes the answer fail on the layer's connection; under
// Xlib's default handler such an error would end the process. The layer drops that request
// and serves the next ones.
TEST(Clipboard, ARequestorThatVanishesBeforeTheAnswerIsDropped)
{
    ASSERT_TRUE(clip::set_text("kept"));
    // Connected first: the server may hand a closed client's window ids to a later one, which
    // would then receive the answers meant for the vanished windows.
    OtherClient client;
    for (int i = 0; i < 5; ++i)
        OtherClient().requestAndVanish();
    EXPECT_EQ(client.paste(), "kept");
    ASSERT_TRUE(clip::set_text("kept too"));
    EXPECT_EQ(client.paste(), "kept too");
}

// The other client's take-over is still queued for the layer when it takes the clipboard back.
TEST(Clipboard, CopiesRightAfterAnotherClientTookTheClipboardArePasteable)
{
    OtherClient other;
    OtherClient paster;
    std::vector<std::string> lost;
    for (int i = 0; i < 50; ++i) {
        other.takeClipboard();
        const std::string text = "copy " + std::to_string(i);
        const bool placed = clip::set_text(text);
        const std::string pasted = paster.paste();
        if (!placed || pasted != text)
            lost.push_back(text + (placed ? "" : " (not placed)") + ": " + pasted);
    }
    EXPECT_TRUE(lost.empty()) << lost.size() << " lost: " << ::testing::PrintToString(lost);
}

// The library as the platform loads it: its own copy of the layer and of the error handling.
class GuiUser
{
public:
    GuiUser() : m_library(dlopen(GUI_USER_PATH, RTLD_NOW | RTLD_LOCAL))
    {
        if (!m_library)
            return;
        setText = reinterpret_cast<bool (*)(const char*)>(dlsym(m_library, "gui_user_set_text"));
        decode = reinterpret_cast<bool (*)(const unsigned char*, unsigned long)>(dlsym(m_library, "gui_user_decode"));
    }
    ~GuiUser() { unload(); }
    GuiUser(const GuiUser&) = delete;
    GuiUser& operator=(const GuiUser&) = delete;

    bool loaded() const { return m_library && setText && decode; }

    // True when the library is gone from the process.
    bool unload()
    {
        if (m_library && dlclose(m_library) != 0)
            return false;
        m_library = nullptr;
        return dlopen(GUI_USER_PATH, RTLD_NOW | RTLD_NOLOAD) == nullptr;
    }

    bool (*setText)(const char*) = nullptr;
    bool (*decode)(const unsigned char*, unsigned long) = nullptr;

private:
    void* m_library;
};

// Once the layer has opened its connection the library stays in the process when it is
// unloaded, and the thread that serves its copy with it. A library that never opened a
// connection goes.
TEST(Clipboard, LibraryThatCopiedStaysLoadedAndItsCopyPasteable)
{
    {
        GuiUser library;
        ASSERT_TRUE(library.loaded()) << dlerror();
        EXPECT_TRUE(library.unload()) << "a library without a connection stayed loaded";
    }
    // ThreadSanitizer starts a thread of its own along with the first one of the program.
    std::thread([] {}).join();
    const int before = proc::threads();
    GuiUser library;
    ASSERT_TRUE(library.loaded()) << dlerror();
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_FALSE(library.decode(signature, sizeof(signature)));
    ASSERT_TRUE(library.setText("from the library"));
    EXPECT_EQ(proc::threads(), before + 1);
    EXPECT_FALSE(library.unload()) << "the library went while its handler may still be called";
    EXPECT_EQ(proc::threads(), before + 1);
    EXPECT_EQ(paste(), "from the library");
}

// The host's handler is in force around the library's first copy only, as a host's error trap
// is: the errors of the layer's connection never reach it, nor the handler the host puts back,
// nor one it installs later; those of the host's connections do, also once the library is
// unloaded (it stays in the process, its connection open).
TEST(Clipboard, ErrorsOfTheLayerNeverReachTheHostsHandler)
{
    OtherClient host;
    const auto vanish = [] {
        for (int i = 0; i < 5; ++i)
            OtherClient().requestAndVanish();
    };
    GuiUser library;
    ASSERT_TRUE(library.loaded()) << dlerror();
    {
        xvfb::HostErrorHandler trap;
        ASSERT_TRUE(library.setText("from the library"));
        vanish();
        EXPECT_EQ(host.paste(), "from the library");
        EXPECT_TRUE(trap.take().empty());
    }
    // Put back: the handler in force before, Xlib's default one when the test runs alone, which
    // ends the process at the first error that reaches it.
    vanish();
    EXPECT_EQ(host.paste(), "from the library");
    ASSERT_TRUE(library.setText("from the library again"));
    vanish();
    EXPECT_EQ(host.paste(), "from the library again");
    xvfb::HostErrorHandler later;
    const auto hostError = [&] {
        XDestroyWindow(host.display(), 0x7ffffff0); // no such window
        XSync(host.display(), False);
        return later.take();
    };
    vanish();
    EXPECT_EQ(host.paste(), "from the library again");
    EXPECT_TRUE(later.take().empty());
    EXPECT_EQ(hostError(), std::vector<int>{BadWindow});
    EXPECT_FALSE(library.unload());
    vanish();
    EXPECT_EQ(host.paste(), "from the library again");
    EXPECT_TRUE(later.take().empty());
    EXPECT_EQ(hostError(), std::vector<int>{BadWindow});
}

// How a host process of the layer (clip_host) ended: "exit status N", "killed by ...", or "did
// not end" once the limit passed; with what it printed. Its environment is this program's, with
// the changes given: "NAME=value" sets, "NAME" removes.
std::string runHost(const std::vector<std::string>& args, std::chrono::seconds limit, std::string& output,
                    const std::vector<std::string>& changes = {})
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        for (auto e = environment.begin(); e != environment.end();)
            e = e->compare(0, name.size() + 1, name + "=") == 0 ? environment.erase(e) : e + 1;
        if (change.find('=') != std::string::npos)
            environment.push_back(change);
    }
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    char path[] = "/tmp/clip-host-XXXXXX";
    const int out = mkstemp(path);
    if (out < 0)
        return "no output file";
    unlink(path);
    std::vector<std::string> all{CLIP_HOST_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        const std::string why = std::string("fork: ") + strerror(errno);
        close(out);
        return why;
    }
    if (child == 0) {
        dup2(out, 1);
        dup2(out, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    std::string ended = "did not end";
    int status = 0;
    if (eventually([&] { return waitpid(child, &status, WNOHANG) == child; }, limit)) {
        ended = WIFSIGNALED(status) ? std::string("killed by ") + strsignal(WTERMSIG(status))
                                    : "exit status " + std::to_string(WEXITSTATUS(status));
    } else {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    output.clear();
    char buffer[256];
    ssize_t n;
    lseek(out, 0, SEEK_SET);
    while ((n = read(out, buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(n));
    close(out);
    return ended;
}

// A host whose main thread traps its own errors in a loop, putting back Xlib's default handler
// each time, while clients ask the layer for its text and are gone before the answer: the trap
// meets the host's errors alone, and no error of the layer's ends the host.
TEST(Clipboard, AHostTrappingItsOwnErrorsMeetsNoneOfTheLayersAndLivesOn)
{
    std::string output;
    EXPECT_EQ(runHost({"trapping-host", "3000"}, std::chrono::seconds(60), output), "exit status 0") << output;
}

// The program ends while a copy waits for the clipboard's thread: it ends, whichever thread ends
// it, and leaves the copy waiting.
TEST(Clipboard, AProgramThatEndsWhileACopyWaitsEnds)
{
    for (const char* thread : {"clipboard-thread", "another-thread"}) {
        SCOPED_TRACE(thread);
        std::string output;
        EXPECT_EQ(runHost({"exit-while-copying", thread}, std::chrono::seconds(20), output), "exit status 0")
            << output;
    }
}

// The program's first copies, made from several threads while the clipboard's thread connects:
// each waits for that start, every one is placed, and the program ends.
TEST(Clipboard, FirstCopiesFromSeveralThreadsAtOnceAreAllPlacedAndTheProgramEnds)
{
    std::string output;
    EXPECT_EQ(runHost({"first-copies", "4"}, std::chrono::seconds(30), output), "exit status 0") << output;
}

// A fork that fails (EAGAIN, as under a process limit) while the test's X server runs as a child
// of the test is the host's answer at once, and signals nothing: a test that starts a host, run
// again with every fork after the server's failing, beside a sentinel process in a PID namespace
// of its own, ends, and the sentinel lives.
TEST(ClipboardUnderAFailingFork, AHostThatCannotStartSaysWhyAndNoOtherProcessIsSignalled)
{
    // The first fork starts the server.
    const forkfailure::Run run = forkfailure::runWithForkFailing(
        {"--gtest_filter=Clipboard.FirstCopiesFromSeveralThreadsAtOnceAreAllPlacedAndTheProgramEnds"}, 2);
    if (!run.problem.empty())
        GTEST_SKIP() << run.problem;
    EXPECT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.sentinel, "alive") << run.output;
    EXPECT_NE(run.output.find("fork: " + std::string(strerror(EAGAIN))), std::string::npos) << run.output;
}

// Other clients keep asking for the text, each with requests always waiting for their answers:
// the clipboard's thread still stops, and the program ends.
TEST(Clipboard, AProgramEndsWhileOtherClientsKeepAskingForTheText)
{
    std::string output;
    EXPECT_EQ(runHost({"exit-while-asked", "4"}, std::chrono::seconds(30), output), "exit status 0") << output;
}

// The clipboard's thread cannot be created (the user is at its process limit; the host runs as a
// normal user, nobody when the test is root), or it starts and finds no display: each copy then
// fails at once, those made together from several threads too, and once the cause is put back
// the next copies are placed and pasted; a library whose copy could not start still unloads and
// leaves nothing behind.
TEST(Clipboard, ACopyWhoseThreadCannotStartFailsAndTheNextIsPlaced)
{
    const std::vector<std::string> cases[] = {
        {"thread-limit", "first-copy"}, {"thread-limit", "several-threads"}, {"thread-limit", "library"},
        {"no-display", "first-copy"},   {"no-display", "several-threads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0] + " " + c[1]);
        std::vector<std::string> args{"failed-start"};
        args.insert(args.end(), c.begin(), c.end());
        std::string output;
        EXPECT_EQ(runHost(args, std::chrono::seconds(30), output), "exit status 0") << output;
    }
}

// An X server that refuses every connection: it has a cookie its clients lack.
class RefusingServer
{
public:
    RefusingServer()
    {
        char path[] = "/tmp/clip-auth-XXXXXX";
        const int file = mkstemp(path);
        if (file < 0)
            return;
        m_authority = path;
        const auto counted = [](const std::string& bytes) {
            return std::string{static_cast<char>(bytes.size() >> 8), static_cast<char>(bytes.size() & 0xFF)} + bytes;
        };
        const std::string entry = std::string("\x01\x00", 2) + counted("kestrune") + counted("0") +
                                  counted("MIT-MAGIC-COOKIE-1") + counted(std::string(16, '\x5A'));
        const bool written = write(file, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
        close(file);
        if (written)
            m_display = xvfb::startServer({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-auth", m_authority}, m_pid);
    }
    ~RefusingServer()
    {
        xvfb::stopChild(m_pid);
        if (!m_authority.empty())
            unlink(m_authority.c_str());
    }
    RefusingServer(const RefusingServer&) = delete;
    RefusingServer& operator=(const RefusingServer&) = delete;

    // Empty when it did not start.
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_authority;
    std::string m_display;
};

// The end of a host's output, which may repeat a line (Xlib's for each refused connection, the
// leak check's for each leak) hundreds of times.
std::string lastLines(const std::string& output)
{
    const std::size_t kept = 4000;
    if (output.size() <= kept)
        return output;
    const std::size_t line = output.find('\n', output.size() - kept);
    return "..." + output.substr(line == std::string::npos ? output.size() - kept : line);
}

// A library that links the layer, unloaded after a copy that found no connection: it goes, and
// leaves no descriptor, thread or (where the build checks for leaks at exit) memory behind.
TEST(Clipboard, ALibraryThatNeverConnectedLeavesNothingBehindWhenUnloaded)
{
    RefusingServer refusing;
    ASSERT_FALSE(refusing.display().empty()) << "Xvfb did not start";
    const struct
    {
        const char* name;
        std::vector<std::string> environment;
    } cases[] = {
        {"no DISPLAY", {"DISPLAY"}},
        {"a server that refuses the connection", {"DISPLAY=" + refusing.display(), "XAUTHORITY=/nonexistent"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        // A bound for a host that hangs, not for its speed: the cycles have taken two minutes and
        // more under the sanitizers on a loaded machine (the program's tests get a longer ctest
        // limit to match).
        EXPECT_EQ(runHost({"unload-cycles", "200"}, std::chrono::seconds(270), output, c.environment), "exit status 0")
            << lastLines(output);
    }
}

// Any client may destroy the window that owns the clipboard; the next copy owns it with a new
// one. The layer may have read the destruction before the copy or meet it as it copies.
TEST(Clipboard, ACopyAfterAnotherClientDestroyedTheOwnerWindowIsPasteable)
{
    const struct
    {
        const char* name;
        std::chrono::milliseconds before; // between the destruction and the copy
    } cases[] = {
        {"at once", std::chrono::milliseconds(0)},
        {"once the layer has had time to read it", std::chrono::milliseconds(200)},
    };
    OtherClient other;
    const Atom clipboard = XInternAtom(other.display(), "CLIPBOARD", False);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(clip::set_text(std::string("before, ") + c.name));
        const Window owner = XGetSelectionOwner(other.display(), clipboard);
        ASSERT_NE(owner, static_cast<Window>(None));
        XDestroyWindow(other.display(), owner);
        XSync(other.display(), False);
        std::this_thread::sleep_for(c.before);
        EXPECT_TRUE(clip::set_text(std::string("after, ") + c.name));
        EXPECT_EQ(paste(), std::string("after, ") + c.name);
        EXPECT_TRUE(clip::set_text(std::string("later, ") + c.name));
        EXPECT_EQ(paste(), std::string("later, ") + c.name);
    }
}

// Another client may destroy the layer's window before the layer's next request: the layer still
// learns of it, and the copy makes another. Run first in its program, the window is the one the
// layer makes as it starts; after other copies, the one made after the owner was destroyed.
TEST(Clipboard, AWindowDestroyedRightAfterItsCreationIsReplaced)
{
    OtherClient other;
    const Atom clipboard = XInternAtom(other.display(), "CLIPBOARD", False);
    g_destroyNextWindow = true;
    const Window owner = XGetSelectionOwner(other.display(), clipboard);
    if (owner != None) {
        XDestroyWindow(other.display(), owner);
        XSync(other.display(), False);
    }
    // A first copy that meets the destruction of the earlier owner and of its replacement at
    // once fails; the next one makes a window of its own.
    bool placed = clip::set_text("after");
    if (!placed && owner != None)
        placed = clip::set_text("after");
    EXPECT_FALSE(g_destroyNextWindow) << "the layer made no window";
    g_destroyNextWindow = false;
    ASSERT_TRUE(placed);
    EXPECT_EQ(paste(), "after");
    ASSERT_TRUE(clip::set_text("later"));
    EXPECT_EQ(paste(), "later");
}

} // namespace
