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
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

extern char** environ;

namespace {

// Written once before any thread starts, read once g_kept is set.
sigset_t g_startMask;
sigset_t g_startIgnored;
// Set to their default in every spawned child: the signals not ignored at start.
sigset_t g_notIgnoredAtStart;
std::atomic<bool> g_kept{false};

using Spawn = int(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                  char* const[]);

// The definition this program's own hides: a sanitizer's interceptor where there is one, which
// then calls the C library's.
template <typename Function>
Function* next(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

Spawn* nextSpawn()
{
    static Spawn* const spawn = next<Spawn>("posix_spawn");
    return spawn;
}

Spawn* nextSpawnp()
{
    static Spawn* const spawn = next<Spawn>("posix_spawnp");
    return spawn;
}

bool ignored(int signal)
{
    // Zeroed: an interceptor that keeps a signal to itself answers without filling it in.
    struct sigaction action{};
    return sigaction(signal, nullptr, &action) == 0 && !(action.sa_flags & SA_SIGINFO) &&
           action.sa_handler == SIG_IGN;
}

// In the child of fork, before it runs anything else. A handler stays where the signal was not
// ignored at start: the child may go on in the program's code, and exec sets it to its default.
void restoreInChild()
{
    for (int signal = 1; signal < NSIG; ++signal) {
        const bool atStart = sigismember(&g_startIgnored, signal) == 1;
        if (signal == SIGKILL || signal == SIGSTOP || ignored(signal) == atStart)
            continue;
        struct sigaction back{};
        back.sa_handler = atStart ? SIG_IGN : SIG_DFL;
        sigemptyset(&back.sa_mask);
        sigaction(signal, &back, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &g_startMask, nullptr);
}

// The caller's attributes (glibc's are plain data: the copy keeps whatever the caller set), with
// the start mask unless the caller gave its own, and the signals not ignored at start, besides the
// caller's own, set to their default.
posix_spawnattr_t startAttributes(const posix_spawnattr_t* caller)
{
    posix_spawnattr_t attributes;
    if (caller)
        attributes = *caller;
    else
        posix_spawnattr_init(&attributes);
    short flags = 0;
    posix_spawnattr_getflags(&attributes, &flags);
    if (!(flags & POSIX_SPAWN_SETSIGMASK))
        posix_spawnattr_setsigmask(&attributes, &g_startMask);
    sigset_t defaults = g_notIgnoredAtStart;
    if (flags & POSIX_SPAWN_SETSIGDEF) {
        sigset_t callers;
        posix_spawnattr_getsigdefault(&attributes, &callers);
        sigorset(&defaults, &defaults, &callers);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return attributes;
}

int spawnWithStartState(Spawn* spawn, pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                        const posix_spawnattr_t* caller, char* const argv[], char* const envp[])
{
    if (!g_kept.load(std::memory_order_acquire))
        return spawn(pid, path, actions, caller, argv, envp);
    posix_spawnattr_t attributes = startAttributes(caller);
    const int error = spawn(pid, path, actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    return error;
}

// `sh -c command`, as the C library's popen and system start it.
int spawnShell(pid_t* pid, const char* command, const posix_spawn_file_actions_t* actions)
{
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command), nullptr};
    return spawnWithStartState(nextSpawn(), pid, "/bin/sh", actions, nullptr, argv, environ);
}

// The wait status of the child, -1 if it cannot be waited for.
int waitFor(pid_t pid)
{
    int status = 0;
    pid_t waited;
    do
        waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    return waited == pid ? status : -1;
}

// The streams that popen opened and pclose has not closed yet.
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

} // namespace

void childsignals::keepStartState()
{
    if (g_kept.load(std::memory_order_acquire))
        return;
    pthread_sigmask(SIG_SETMASK, nullptr, &g_startMask);
    sigemptyset(&g_startIgnored);
    sigfillset(&g_notIgnoredAtStart);
    sigdelset(&g_notIgnoredAtStart, SIGKILL);
    sigdelset(&g_notIgnoredAtStart, SIGSTOP);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (ignored(signal)) {
            sigaddset(&g_startIgnored, signal);
            sigdelset(&g_notIgnoredAtStart, signal);
        }
    }
    pthread_atfork(nullptr, nullptr, restoreInChild);
    g_kept.store(true, std::memory_order_release);
}

// Found by the component as well as by this program: see the dynamic list beside this file.
extern "C" {

__attribute__((visibility("default"))) FILE* popen(const char* command, const char* mode)
{
    if (!g_kept.load(std::memory_order_acquire))
        return next<FILE*(const char*, const char*)>("popen")(command, mode);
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
    pid_t pid = -1;
    if (!error)
        error = spawnShell(&pid, command, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(childs);
    FILE* stream = nullptr;
    if (!error) {
        if (!closeOnExec)
            fcntl(own, F_SETFD, 0);
        stream = fdopen(own, reading ? "r" : "w");
        if (!stream)
            error = errno;
    }
    if (!stream) {
        close(own);
        if (pid > 0)
            waitFor(pid);
        errno = error;
        return nullptr;
    }
    list.push_back(Opened{stream, own, pid});
    return stream;
}

__attribute__((visibility("default"))) int pclose(FILE* stream)
{
    pid_t pid = -1;
    {
        const std::lock_guard<std::mutex> lock(g_openedLock);
        std::vector<Opened>& list = opened();
        for (auto i = list.begin(); i != list.end(); ++i) {
            if (i->stream == stream) {
                pid = i->pid;
                list.erase(i);
                break;
            }
        }
    }
    // A stream of the C library's popen, opened before the start state was kept.
    if (pid < 0)
        return next<int(FILE*)>("pclose")(stream);
    std::fclose(stream);
    return waitFor(pid);
}

__attribute__((visibility("default"))) int system(const char* command)
{
    if (!g_kept.load(std::memory_order_acquire))
        return next<int(const char*)>("system")(command);
    // Whether a shell can be run at all.
    if (!command)
        return system("exit 0") == 0;
    // Blocked on this thread alone while it waits (POSIX): a handler of SIGCHLD reaps no child
    // of ours. The child starts with the start mask.
    sigset_t child, before;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &child, &before);
    pid_t pid = -1;
    const int error = spawnShell(&pid, command, nullptr);
    // A shell that did not start answers as one that exited with 127 (POSIX).
    const int status = error ? 127 << 8 : waitFor(pid);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (error)
        errno = error;
    return status;
}

__attribute__((visibility("default"))) int posix_spawn(pid_t* pid, const char* path,
                                                       const posix_spawn_file_actions_t* actions,
                                                       const posix_spawnattr_t* attributes, char* const argv[],
                                                       char* const envp[])
{
    return spawnWithStartState(nextSpawn(), pid, path, actions, attributes, argv, envp);
}

__attribute__((visibility("default"))) int posix_spawnp(pid_t* pid, const char* file,
                                                        const posix_spawn_file_actions_t* actions,
                                                        const posix_spawnattr_t* attributes, char* const argv[],
                                                        char* const envp[])
{
    return spawnWithStartState(nextSpawnp(), pid, file, actions, attributes, argv, envp);
}

} // extern "C"
