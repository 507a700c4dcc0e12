/* Test-only, preloaded into a test program (LD_PRELOAD): fork fails with EAGAIN, as under a
 * process limit, from its Nth call in this process on, N given by KESTRUNE_FORK_FAILS_FROM. The
 * variable is taken out of the environment at load: programs the test starts count nothing and
 * fork as usual (an X server forks its keymap compiler). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

static long failsFrom;
static long calls;

__attribute__((constructor)) static void readLimit(void)
{
    const char* given = getenv("KESTRUNE_FORK_FAILS_FROM");
    if (given)
        failsFrom = strtol(given, NULL, 10);
    unsetenv("KESTRUNE_FORK_FAILS_FROM");
}

pid_t fork(void)
{
    static pid_t (*next)(void);
    if (failsFrom > 0 && __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST) >= failsFrom) {
        errno = EAGAIN;
        return -1;
    }
    if (!next)
        next = (pid_t(*)(void))dlsym(RTLD_NEXT, "fork");
    return next();
}
