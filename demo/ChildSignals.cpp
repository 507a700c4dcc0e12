#include "ChildSignals.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

extern char** environ;

namespace {

// Written once before any thread starts, read once g_keeping is set.
sigset_t g_kept;
sigset_t g_blockedAtStart;
// The kept signals not ignored at start: at their default in popen's child.
sigset_t g_defaultInChild;
std::atomic<bool> g_keeping{false};

// The definition this program's own hides: a sanitizer's interceptor where there is one, which
// then calls the C library's.
template <typename Function>
Function* next(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

using Popen = FILE*(const char*, const char*);
using Close = int(FILE*);

Popen* nextPopen()
{
    static Popen* const popen = next<Popen>("popen");
    return popen;
}

Close* nextPclose()
{
    static Close* const pclose = next<Close>("pclose");
    return pclose;
}

Close* nextFclose()
{
    static Close* const fclose = next<Close>("fclose");
    return fclose;
}

bool ignored(int signal)
{
    // Zeroed: an interceptor that keeps a signal to itself answers without filling it in.
    struct sigaction action{};
    return sigaction(signal, nullptr, &action) == 0 && !(action.sa_flags & SA_SIGINFO) &&
           action.sa_handler == SIG_IGN;
}

// The streams that popen opened and no close has taken out yet. A child of fork gets a copy, as
// of the C library's list: closing such a stream there answers -1, its child not the fork
// child's.
struct Opened
{
    FILE* stream;
    int descriptor;
    pid_t pid;
};

std::mutex g_openedLock;

std::vector<Opened>& opened()
{
    // Never destroyed: a stream may be closed while the program ends.
    static std::vector<Opened>* const list = new std::vector<Opened>;
    return *list;
}

// Held across fork, so that the child's copy is not locked by a thread the child lacks: fclose,
// every stream's, must not hang in a child of fork.
void lockOpened()
{
    g_openedLock.lock();
}

void unlockOpened()
{
    g_openedLock.unlock();
}

// The child of a stream that popen opened, taken out of the list before the stream is closed (a
// later stream may get its address); 0 for any other stream.
pid_t takeOut(FILE* stream)
{
    if (!g_keeping.load(std::memory_order_acquire))
        return 0;
    const std::lock_guard<std::mutex> lock(g_openedLock);
    std::vector<Opened>& list = opened();
    for (auto i = list.begin(); i != list.end(); ++i) {
        if (i->stream == stream) {
            const pid_t pid = i->pid;
            list.erase(i);
            return pid;
        }
    }
    return 0;
}

// As the C library's: the child's wait status where it is not 0, else the close's answer; -1
// where the child cannot be waited for. The C library's is no cancellation point while it waits:
// a cancelled caller still reaps its child.
int closeAndWait(FILE* stream, pid_t pid)
{
    int cancelState = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
    const int closed = nextFclose()(stream);
    int status = 0;
    pid_t waited;
    do
        waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    pthread_setcancelstate(cancelState, nullptr);
    if (waited != pid)
        return -1;
    return status != 0 ? status : closed;
}

// The attributes of popen's child: the calling thread's mask with the kept signals' bits as at
// start, and the kept signals not ignored at start at their default.
void childAttributes(posix_spawnattr_t& attributes)
{
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&g_kept, signal) != 1)
            continue;
        if (sigismember(&g_blockedAtStart, signal) == 1)
            sigaddset(&mask, signal);
        else
            sigdelset(&mask, signal);
    }
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setsigdefault(&attributes, &g_defaultInChild);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

} // namespace

void childsignals::keepStartState(std::initializer_list<int> signals)
{
    if (g_keeping.load(std::memory_order_acquire))
        return;
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    sigemptyset(&g_kept);
    sigemptyset(&g_blockedAtStart);
    sigemptyset(&g_defaultInChild);
    for (const int signal : signals) {
        sigaddset(&g_kept, signal);
        if (sigismember(&mask, signal) == 1)
            sigaddset(&g_blockedAtStart, signal);
        if (!ignored(signal))
            sigaddset(&g_defaultInChild, signal);
    }
    pthread_atfork(lockOpened, unlockOpened, unlockOpened);
    g_keeping.store(true, std::memory_order_release);
}

// Found by the component as well as by this program: see the dynamic list beside this file.
extern "C" {

__attribute__((visibility("default"))) FILE* popen(const char* command, const char* mode)
{
    if (!g_keeping.load(std::memory_order_acquire))
        return nextPopen()(command, mode);
    bool reading = false, writing = false, closeOnExec = false, known = true;
    for (const char* m = mode; *m; ++m) {
        if (*m == 'r')
            reading = true;
        else if (*m == 'w')
            writing = true;
        else if (*m == 'e')
            closeOnExec = true;
        else
            known = false;
    }
    if (!known || reading == writing) {
        errno = EINVAL;
        return nullptr;
    }
    // Close-on-exec from the start: no child that another thread starts meanwhile gets either end.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return nullptr;
    const int own = reading ? ends[0] : ends[1];
    const int childs = reading ? ends[1] : ends[0];
    const int standard = reading ? STDOUT_FILENO : STDIN_FILENO;
    FILE* const stream = fdopen(own, reading ? "r" : "w");
    if (!stream) {
        const int error = errno;
        close(own);
        close(childs);
        errno = error;
        return nullptr;
    }

    // Held until the new stream is listed, so that the next popen's child closes it.
    const std::lock_guard<std::mutex> lock(g_openedLock);
    std::vector<Opened>& list = opened();
    int error = 0;
    try {
        list.reserve(list.size() + 1);
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Onto itself where a closed standard stream gave the pipe its number: that clears
    // close-on-exec in the child.
    if (!error)
        error = posix_spawn_file_actions_adddup2(&actions, childs, standard);
    // POSIX: the streams of earlier popen calls that are still open are closed in the child.
    for (const Opened& earlier : list) {
        if (!error && earlier.descriptor != standard)
            error = posix_spawn_file_actions_addclose(&actions, earlier.descriptor);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    childAttributes(attributes);
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command), nullptr};
    pid_t pid = -1;
    if (!error)
        error = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(childs);
    if (error) {
        nextFclose()(stream);
        errno = error;
        return nullptr;
    }
    if (!closeOnExec)
        fcntl(own, F_SETFD, 0);
    list.push_back(Opened{stream, own, pid});
    return stream;
}

__attribute__((visibility("default"))) int pclose(FILE* stream)
{
    const pid_t pid = takeOut(stream);
    // Another stream: the C library's popen opened it before the start state was kept.
    return pid ? closeAndWait(stream, pid) : nextPclose()(stream);
}

__attribute__((visibility("default"))) int fclose(FILE* stream)
{
    const pid_t pid = takeOut(stream);
    return pid ? closeAndWait(stream, pid) : nextFclose()(stream);
}

} // extern "C"
