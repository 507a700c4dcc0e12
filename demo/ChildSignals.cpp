#include "ChildSignals.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <linux/futex.h>
#include <spawn.h>
#include <stdio_ext.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>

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

// Cancellation held off for a scope, and then put back as the caller had it: a cancel that came
// meanwhile acts at the caller's next cancellation point, not inside a call whose outcome
// (a stream, a reaped child) the caller would then never get.
class NoCancellation
{
public:
    NoCancellation() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_callers); }
    ~NoCancellation() { pthread_setcancelstate(m_callers, nullptr); }
    NoCancellation(const NoCancellation&) = delete;
    NoCancellation& operator=(const NoCancellation&) = delete;

private:
    int m_callers = PTHREAD_CANCEL_ENABLE;
};

// The lock of the list below. No lock is held across fork: a fork handler, which runs on the
// forking thread whatever the order it was registered in, may open and close streams. Its word
// lives in a page that a child of fork gets zeroed, so that a lock held by another thread at the
// fork, a thread the child lacks, is free in the child. Held only for a few steps on the list,
// never across a cancellation point or a start of a child.
class ListLock
{
public:
    // Before any thread starts.
    static void make()
    {
        const long size = sysconf(_SC_PAGESIZE);
        void* const page = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            return;
        if (madvise(page, size, MADV_WIPEONFORK) != 0) {
            munmap(page, size);
            return;
        }
        // Never unmapped: a stream may be closed while the program ends.
        s_word = new (page) std::atomic<int>(kFree);
    }

    ListLock()
    {
        int state = kFree;
        if (s_word->compare_exchange_strong(state, kHeld, std::memory_order_acquire))
            return;
        if (state != kContended)
            state = s_word->exchange(kContended, std::memory_order_acquire);
        while (state != kFree) {
            // syscall() is no cancellation point.
            syscall(SYS_futex, s_word, FUTEX_WAIT_PRIVATE, kContended, nullptr, nullptr, 0);
            state = s_word->exchange(kContended, std::memory_order_acquire);
        }
    }
    ~ListLock()
    {
        if (s_word->exchange(kFree, std::memory_order_release) == kContended)
            syscall(SYS_futex, s_word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    enum { kFree, kHeld, kContended };
    // Where the page cannot be had, a word a child of fork gets as it was.
    static std::atomic<int> s_plainWord;
    static std::atomic<int>* s_word;
};

std::atomic<int> ListLock::s_plainWord{kFree};
std::atomic<int>* ListLock::s_word = &ListLock::s_plainWord;

// The streams that popen opened and no close has taken out yet, listed from before their child
// starts. A child of fork gets a copy, as of the C library's list: closing such a stream there
// answers -1, its child not the fork child's. Each change is one store of a link, so that the copy
// is a whole list whenever another thread was changing it at the fork.
struct Opened
{
    FILE* stream;
    int descriptor;
    // 0 until its child started.
    pid_t pid;
    std::atomic<Opened*> next;
};

// Never destroyed: a stream may be closed while the program ends.
std::atomic<Opened*> g_opened{nullptr};

// Under the lock.
void unlink(Opened* entry)
{
    for (std::atomic<Opened*>* link = &g_opened; Opened* const at = link->load(std::memory_order_relaxed);
         link = &at->next) {
        if (at == entry) {
            link->store(at->next.load(std::memory_order_relaxed), std::memory_order_release);
            return;
        }
    }
}

// Under the lock: the entry of a stream that popen opened and whose child started.
Opened* entryOf(FILE* stream)
{
    for (Opened* at = g_opened.load(std::memory_order_relaxed); at; at = at->next.load(std::memory_order_relaxed)) {
        if (at->stream == stream && at->pid > 0)
            return at;
    }
    return nullptr;
}

bool listed(FILE* stream)
{
    if (!g_keeping.load(std::memory_order_acquire))
        return false;
    const ListLock lock;
    return entryOf(stream) != nullptr;
}

// The child of a stream that popen opened, taken out of the list before the stream is closed (a
// later stream may get its address); 0 for any other stream.
pid_t takeOut(FILE* stream)
{
    if (!g_keeping.load(std::memory_order_acquire))
        return 0;
    Opened* found = nullptr;
    {
        const ListLock lock;
        found = entryOf(stream);
        if (found)
            unlink(found);
    }
    if (!found)
        return 0;
    const pid_t pid = found->pid;
    delete found;
    return pid;
}

// As the C library's: the child's wait status where it is not 0, else the close's answer (EOF
// where writing out failed); -1 where the child cannot be waited for. The C library's is no
// cancellation point while it waits: a cancelled caller still reaps its child.
int closeAndWait(FILE* stream, pid_t pid, int flushed)
{
    const NoCancellation held;
    const int fclosed = nextFclose()(stream);
    const int closed = flushed != 0 ? flushed : fclosed;
    int status = 0;
    pid_t waited;
    do
        waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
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

// A close of a popen stream writes out what it buffered first, with the caller's cancellation, as
// the C library's does: a cancel ends a thread whose child reads nothing (the stream is then still
// open and listed); then it waits for the child. Any other stream is the C library's, which
// writes out on its own. Not instrumented by AddressSanitizer: a cancel's unwinding skips the end
// of this frame, which would leave the stack poisoned under the redzones of its locals.
__attribute__((no_sanitize("address"))) int closeStream(FILE* stream, Close* other)
{
    const int flushed = __fpending(stream) > 0 && listed(stream) ? fflush(stream) : 0;
    const pid_t pid = takeOut(stream);
    return pid ? closeAndWait(stream, pid, flushed) : other(stream);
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
    ListLock::make();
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
    // As the C library's popen: no cancellation point, so that the caller gets the stream and a
    // cancel pending acts at its next one.
    const NoCancellation held;
    // Close-on-exec from the start: no child that another thread starts meanwhile gets either end.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return nullptr;
    const int own = reading ? ends[0] : ends[1];
    const int childs = reading ? ends[1] : ends[0];
    const int standard = reading ? STDOUT_FILENO : STDIN_FILENO;
    FILE* const stream = fdopen(own, reading ? "r" : "w");
    auto* const entry = stream ? new (std::nothrow) Opened{stream, own, 0, {nullptr}} : nullptr;
    if (!entry) {
        const int error = stream ? ENOMEM : errno;
        if (stream)
            nextFclose()(stream);
        else
            close(own);
        close(childs);
        errno = error;
        return nullptr;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Onto itself where a closed standard stream gave the pipe its number: that clears
    // close-on-exec in the child.
    int error = posix_spawn_file_actions_adddup2(&actions, childs, standard);
    {
        const ListLock lock;
        // POSIX: the streams of earlier popen calls that are still open are closed in the child.
        // Those of calls still under way are too: listed before their own child starts, each is
        // closed on exec until it is listed, so that no child started meanwhile keeps it. A
        // descriptor closed meanwhile is no error of the start.
        for (Opened* at = g_opened.load(std::memory_order_relaxed); at && !error;
             at = at->next.load(std::memory_order_relaxed)) {
            if (at->descriptor != standard)
                error = posix_spawn_file_actions_addclose(&actions, at->descriptor);
        }
        if (!error) {
            entry->next.store(g_opened.load(std::memory_order_relaxed), std::memory_order_relaxed);
            g_opened.store(entry, std::memory_order_release);
        }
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
    if (!error && !closeOnExec)
        fcntl(own, F_SETFD, 0);
    {
        const ListLock lock;
        if (error)
            unlink(entry);
        else
            entry->pid = pid;
    }
    if (error) {
        delete entry;
        nextFclose()(stream);
        errno = error;
        return nullptr;
    }
    return stream;
}

__attribute__((visibility("default"))) int pclose(FILE* stream)
{
    // Another stream: the C library's popen opened it before the start state was kept.
    return closeStream(stream, nextPclose());
}

__attribute__((visibility("default"))) int fclose(FILE* stream)
{
    return closeStream(stream, nextFclose());
}

} // extern "C"
