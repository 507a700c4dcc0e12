/* Test-only, preloaded into wine (LD_PRELOAD): a pseudo-terminal has no modem lines, so wine's
 * serial wait on a pty-backed COM port fails. This answers the modem-line requests for pty
 * descriptors as a port with every line up would, and passes everything else on. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

static int lines = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CD;

/* Unix98 pty slaves have the majors 136 to 143. */
static int isPty(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return 0;
    return major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

int ioctl(int fd, unsigned long request, ...)
{
    static int (*next)(int, unsigned long, ...);
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (!next)
        next = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");

    if ((request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC)
        && arg && isPty(fd)) {
        int* value = (int*)arg;
        switch (request) {
        case TIOCMGET:
            *value = __atomic_load_n(&lines, __ATOMIC_SEQ_CST);
            break;
        case TIOCMSET:
            __atomic_store_n(&lines, *value, __ATOMIC_SEQ_CST);
            break;
        case TIOCMBIS:
            __atomic_or_fetch(&lines, *value, __ATOMIC_SEQ_CST);
            break;
        default:
            __atomic_and_fetch(&lines, ~*value, __ATOMIC_SEQ_CST);
            break;
        }
        return 0;
    }
    return next(fd, request, arg);
}
