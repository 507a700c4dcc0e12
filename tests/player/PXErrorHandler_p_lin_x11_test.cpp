// The X error filter of the library's connections as the host, the libraries working on those
// connections and copies of the library meet it. Each case runs in a child process of its own
// under a time limit: Xlib's handler is the process's, its default ends the process, and a
// connection's table that leads into an unloaded library or an unset entry crashes.
#include <gtest/gtest.h>

#include "../support/DepthProbe.h"
#include "../support/ForkFailure.h"
#include "../support/XvfbEnvironment.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Last: it defines min and max as macros.
#include <X11/Xlibint.h>

namespace {

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new xvfb::Environment);

// One copy of the library, loaded from its own path.
struct Copy
{
    explicit Copy(const std::string& path) : library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (!library)
            return;
        watch = reinterpret_cast<void (*)(Display*)>(dlsym(library, "xerror_copy_watch"));
        forget = reinterpret_cast<void (*)(Display*)>(dlsym(library, "xerror_copy_forget"));
        drew = reinterpret_cast<bool (*)(Display*)>(dlsym(library, "xerror_copy_drew"));
    }
    bool loaded() const { return library && watch && forget && drew; }

    // As the platform frees the component's file.
    void unload()
    {
        dlclose(library);
        library = nullptr;
        watch = nullptr;
        forget = nullptr;
        drew = nullptr;
    }

    void* library;
    void (*watch)(Display*) = nullptr;
    void (*forget)(Display*) = nullptr;
    bool (*drew)(Display*) = nullptr;
};

// An error of the connection's own, read at once.
void drawError(Display* display)
{
    XDestroyWindow(display, 0x7ffffff0); // no such window
    XSync(display, False);
}

// A window of the connection destroyed by another client, then unmapped by its own: the request
// fails as those of a dialog closed that way do.
void loseWindowToAnotherClient(Display* own)
{
    const Window window = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 10, 10, 0, 0, 0);
    XSync(own, False);
    Display* other = XOpenDisplay(nullptr);
    XDestroyWindow(other, window);
    XCloseDisplay(other);
    XUnmapWindow(own, window);
    XSync(own, False);
}

// What Xlib does with an error packet it reads from the server: a faulty server or proxy may
// send any code, 0 among them.
void receiveErrorPacket(Display* display, unsigned char code)
{
    XSync(display, False);
    xError packet{};
    packet.type = X_Error;
    packet.errorCode = code;
    packet.sequenceNumber = static_cast<CARD16>(XNextRequest(display) - 1);
    packet.resourceID = 0x7ffffff0;
    LockDisplay(display);
    _XError(display, &packet);
    UnlockDisplay(display);
}

// A library probing a missing depth under its own trap, on a connection it was given.
using Probe = xvfb::DepthProbe;

// A host's error trap: in force while a call runs, then the handler it replaced is put back.
class Trap
{
public:
    static void around(const std::function<void()>& call)
    {
        const XErrorHandler replaced = XSetErrorHandler(keep);
        call();
        XSetErrorHandler(replaced);
    }

private:
    static int keep(Display*, XErrorEvent*) { return 0; }
};

// What a child saw; -1 where it did not get that far.
struct Outcome
{
    int base = -1;     // errors that reached the handler in force before the library
    int chaining = -1; // errors of the host's connection that reached its later chaining handler
    int noted = -1;    // errors of the library's connections that their copy noted
    int trapped = -1;  // errors that reached a probe's trap
    int drewBefore = -1; // what the steps found noted, where they looked
};

// The copies of the library and the connections of one case, inside the child.
struct Scene
{
    Copy& a;
    Copy& b;
    std::function<Display*()> connect;
    std::vector<std::pair<Copy*, Display*>> watched; // open and watched at the end
    std::unique_ptr<xvfb::ChainingErrorHandler> chaining;
    int drewBefore = -1;

    Display* watch(Copy& copy)
    {
        Display* display = connect();
        copy.watch(display);
        watched.emplace_back(&copy, display);
        return display;
    }
    void forget(Display* display)
    {
        for (auto i = watched.begin(); i != watched.end(); ++i) {
            if (i->second == display) {
                XCloseDisplay(display);
                i->first->forget(display);
                watched.erase(i);
                return;
            }
        }
    }
    // The copy stops watching every connection of its own (the component's Done), then is
    // unloaded.
    void unload(Copy& copy)
    {
        for (auto i = watched.begin(); i != watched.end();) {
            if (i->first == &copy) {
                XCloseDisplay(i->second);
                copy.forget(i->second);
                i = watched.erase(i);
            } else {
                ++i;
            }
        }
        copy.unload();
    }
    void installChaining() { chaining.reset(new xvfb::ChainingErrorHandler); }
};

// The handler in force before the library's first connection.
enum class InForce
{
    HostHandler, // one that counts the errors reaching it
    XlibDefault, // which ends the process at the first error
};

struct Case
{
    const char* name;
    std::function<void(Scene&)> steps;
    Outcome expected;
    InForce below = InForce::HostHandler;
    int drewBefore = -1; // not looked at
};

// Runs the case in a child: the host's handler (or Xlib's default one) is in force before the
// library's first connection; the steps follow; then every connection still watched draws an
// error, whatever handler is in force by then, and the host's own connection one (not under
// Xlib's default handler, which would end the process).
Outcome runInChild(const Case& c, const std::string& second, std::string& failure)
{
    int fds[2];
    if (pipe(fds) != 0) {
        failure = "no pipe";
        return {};
    }
    const pid_t child = fork();
    if (child < 0) {
        failure = std::string("fork: ") + strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return {};
    }
    if (child == 0) {
        close(fds[0]);
        Copy a(XERROR_COPY_PATH);
        Copy b(second);
        Outcome outcome;
        if (a.loaded() && b.loaded()) {
            const bool counted = c.below == InForce::HostHandler;
            std::unique_ptr<xvfb::HostErrorHandler> base(counted ? new xvfb::HostErrorHandler : nullptr);
            Display* host = XOpenDisplay(nullptr);
            Scene scene{a, b, [&] { return XOpenDisplay(nullptr); }, {}, nullptr};
            c.steps(scene);
            outcome.noted = 0;
            for (const auto& w : scene.watched) {
                drawError(w.second);
                outcome.noted += w.first->drew(w.second);
            }
            if (scene.chaining)
                scene.chaining->take(host);
            if (counted)
                drawError(host);
            outcome.chaining = scene.chaining ? scene.chaining->take(host) : 0;
            outcome.base = counted ? static_cast<int>(base->take().size()) : 0;
            outcome.trapped = Probe::counted;
            outcome.drewBefore = scene.drewBefore;
        }
        (void)!write(fds[1], &outcome, sizeof outcome);
        _exit(0); // the handlers as they are now must not be met again on the way out
    }
    close(fds[1]);
    Outcome outcome;
    ssize_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        failure = "did not end within a minute";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failure = WIFSIGNALED(status) ? std::string("killed by ") + strsignal(WTERMSIG(status))
                                      : "exit status " + std::to_string(WEXITSTATUS(status));
    } else {
        got = read(fds[0], &outcome, sizeof outcome);
        if (got != static_cast<ssize_t>(sizeof outcome))
            failure = "no outcome";
        else if (outcome.noted < 0)
            failure = "the library did not load";
    }
    close(fds[0]);
    return outcome;
}

class XErrorFilter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/xerror-copy-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        m_second = m_folder + "/second.so";
        std::ifstream in(XERROR_COPY_PATH, std::ios::binary);
        std::ofstream out(m_second, std::ios::binary);
        out << in.rdbuf();
        ASSERT_TRUE(out.good());
    }
    void TearDown() override
    {
        unlink(m_second.c_str());
        rmdir(m_folder.c_str());
    }

    void run(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::string failure;
            const Outcome outcome = runInChild(c, m_second, failure);
            EXPECT_EQ(failure, "");
            if (!failure.empty())
                continue;
            EXPECT_EQ(outcome.base, c.expected.base) << "errors at the handler in force before the library";
            EXPECT_EQ(outcome.chaining, c.expected.chaining) << "host errors at the host's chaining handler";
            EXPECT_EQ(outcome.noted, c.expected.noted) << "errors noted by the library";
            EXPECT_EQ(outcome.trapped, 0) << "errors that reached the probe's trap";
            if (c.drewBefore >= 0) {
                EXPECT_EQ(outcome.drewBefore, c.drewBefore) << "an error noted before the end";
            }
        }
    }

    std::string m_folder;
    std::string m_second;
};

// The host's own error reaches each of its handlers once; the library's connections' errors are
// noted and reach none of the host's handlers, whenever the host installed them.
TEST_F(XErrorFilter, HostErrorsReachTheHostOnceAndTheLibrarysNone)
{
    run({
        {"one connection", [](Scene& s) { s.watch(s.a); }, {1, 0, 1}},
        {"a chaining handler installed after the first connection, then a second one",
         [](Scene& s) {
             s.watch(s.a); // the clipboard, never forgotten
             s.installChaining();
             s.watch(s.a); // the capture of the next test window
         },
         {1, 1, 2}},
        {"a chaining handler installed while the only connection is open, then a new one",
         [](Scene& s) {
             Display* window = s.watch(s.a);
             s.installChaining();
             s.forget(window);
             s.watch(s.a);
         },
         {1, 1, 1}},
        {"two copies, the first watching again",
         [](Scene& s) {
             s.watch(s.a);
             s.watch(s.b);
             s.watch(s.a);
         },
         {1, 0, 3}},
        {"two copies, the first having forgotten all before watching again",
         [](Scene& s) {
             Display* first = s.watch(s.a);
             s.watch(s.b);
             s.forget(first);
             s.watch(s.a);
         },
         {1, 0, 2}},
    });
}

// Copies that stop and are unloaded under a host's chaining handler or beside each other, in any
// order: the handler in force before the library still meets each host error once, and nothing
// of a copy that is gone is called.
TEST_F(XErrorFilter, HostErrorsReachTheHostOnceWhateverTheOrderOfStopsAndUnloads)
{
    run({
        {"a chaining handler installed, then the copy unloaded",
         [](Scene& s) {
             s.watch(s.a);
             s.installChaining();
             s.unload(s.a);
             s.unload(s.b);
         },
         {1, 1, 0}},
        {"a chaining handler installed, the copy stopped and started again, then unloaded",
         [](Scene& s) {
             Display* window = s.watch(s.a);
             s.installChaining();
             s.forget(window);
             s.watch(s.a);
             s.unload(s.a);
             s.unload(s.b);
         },
         {1, 1, 0}},
        {"two copies, the first stopping first",
         [](Scene& s) {
             Display* first = s.watch(s.a);
             s.watch(s.b);
             s.forget(first);
         },
         {1, 0, 1}},
        {"two copies unloaded in the order they started",
         [](Scene& s) {
             s.watch(s.a);
             s.watch(s.b);
             s.unload(s.a);
             s.unload(s.b);
         },
         {1, 0, 0}},
        {"two copies unloaded in the reverse order",
         [](Scene& s) {
             s.watch(s.a);
             s.watch(s.b);
             s.unload(s.b);
             s.unload(s.a);
         },
         {1, 0, 0}},
        {"two copies, the first stopping first and the second unloaded first",
         [](Scene& s) {
             Display* first = s.watch(s.a);
             s.watch(s.b);
             s.forget(first);
             s.unload(s.b);
             s.unload(s.a);
         },
         {1, 0, 0}},
        {"two copies, the first stopping first, then watching again once the second is unloaded",
         [](Scene& s) {
             Display* first = s.watch(s.a);
             s.watch(s.b);
             s.forget(first);
             s.unload(s.b);
             s.watch(s.a);
             s.unload(s.a);
         },
         {1, 0, 0}},
        {"two copies under a chaining handler, unloaded in the order they started",
         [](Scene& s) {
             s.watch(s.a);
             s.watch(s.b);
             s.installChaining();
             s.unload(s.a);
             s.unload(s.b);
         },
         {1, 1, 0}},
    });
}

// The common trap shape around a call that opens the library's first connection puts back a
// handler that was in force before the library's: the library's connections, that one and later
// ones, still keep their errors, and the host's reach its handler once.
TEST_F(XErrorFilter, AHostThatPutsBackTheHandlerItReplacedNeverMeetsTheLibrarysErrors)
{
    const auto trappedThenClosed = [](Scene& s) {
        Display* capture = nullptr;
        Trap::around([&] { capture = s.watch(s.a); });
        s.forget(capture);
        loseWindowToAnotherClient(s.watch(s.a)); // a later test window
    };
    const auto trappedAndKept = [](Scene& s) {
        Trap::around([&] { s.watch(s.a); }); // the clipboard, never forgotten
        loseWindowToAnotherClient(s.watch(s.a));
    };
    run({
        {"a trap around the first connection, a later one once it is closed", trappedThenClosed, {1, 0, 1}},
        {"a trap around the first connection, which stays, then another", trappedAndKept, {1, 0, 2}},
        {"under Xlib's default handler, a trap around the first connection, a later one once it is closed",
         trappedThenClosed, {0, 0, 1}, InForce::XlibDefault},
        {"under Xlib's default handler, a trap around the first connection, which stays, then another",
         trappedAndKept, {0, 0, 2}, InForce::XlibDefault},
        {"a trap around a connection while another is open",
         [](Scene& s) {
             s.watch(s.a);
             Trap::around([&] { s.watch(s.a); });
         },
         {1, 0, 2}},
        {"two copies, a trap around the first connection of each",
         [](Scene& s) {
             Trap::around([&] { s.watch(s.a); });
             Trap::around([&] { s.watch(s.b); });
             s.watch(s.a);
         },
         {1, 0, 3}},
    });
}

// A library that works on a connection of ours sets a trap of its own around its requests, as
// another thread of the host may set one at that moment: neither can be told apart, so the trap
// meets none of the connection's errors. They are noted, whenever they are read, and the
// process lives on also when the handler below the trap is Xlib's default one.
TEST_F(XErrorFilter, ATrapSetDuringWorkOnOurConnectionMeetsNoneOfItsErrors)
{
    const auto probe = [](Probe::Sync sync, bool ownErrorFirst) {
        return [sync, ownErrorFirst](Scene& s) {
            Display* display = s.watch(s.a);
            if (ownErrorFirst)
                XDestroyWindow(display, 0x7ffffff0); // read under the trap
            Probe::run(display, sync, {7u});
            s.drewBefore = s.a.drew(display);
        };
    };
    std::vector<Case> cases = {
        {"a probe synced under its trap", probe(Probe::UnderTheTrap, false), {1, 0, 1}},
        {"a probe whose errors are read once its trap is gone", probe(Probe::AfterTheTrap, false), {1, 0, 1}},
        {"an earlier request of the connection failing, read under the trap", probe(Probe::UnderTheTrap, true),
         {1, 0, 1}},
        {"under Xlib's default handler, a probe synced under its trap", probe(Probe::UnderTheTrap, false), {0, 0, 1},
         InForce::XlibDefault},
    };
    for (Case& c : cases)
        c.drewBefore = 1; // the probe's error is noted by the time the steps end
    run(cases);
}

// Entry 0 of a connection's table is set like the others: a packet of code 0 is noted and the
// process lives on.
TEST_F(XErrorFilter, AnErrorPacketOfCodeZeroIsNotedLikeAnyOther)
{
    const auto receive = [](Scene& s) {
        Display* display = s.watch(s.a);
        receiveErrorPacket(display, 0);
        s.drewBefore = s.a.drew(display);
    };
    Case counted{"under the host's handler", receive, {1, 0, 1}};
    counted.drewBefore = 1;
    Case byDefault{"under Xlib's default handler", receive, {0, 0, 1}, InForce::XlibDefault};
    byDefault.drewBefore = 1;
    run({counted, byDefault});
}

// A fork that fails (EAGAIN, as under a process limit) while the test's X server runs as a child
// of the test fails the case at once, saying why, and signals nothing: a case run again with
// every fork after the server's failing, beside a sentinel process in a PID namespace of its own,
// ends, and the sentinel lives.
TEST(XErrorFilterUnderAFailingFork, FailsTheCaseSayingWhyAndSignalsNoOtherProcess)
{
    // The first fork starts the server.
    const forkfailure::Run run =
        forkfailure::runWithForkFailing({"--gtest_filter=XErrorFilter.AnErrorPacketOfCodeZeroIsNotedLikeAnyOther"}, 2);
    if (!run.problem.empty())
        GTEST_SKIP() << run.problem;
    EXPECT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.sentinel, "alive") << run.output;
    EXPECT_NE(run.output.find("fork: " + std::string(strerror(EAGAIN))), std::string::npos) << run.output;
}

} // namespace
