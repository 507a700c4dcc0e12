/* Test-only, preloaded into the demo (LD_PRELOAD): the X server's replies to requests made on any
 * thread but the process's first are taken 2 ms late, as from a busy server, or as many ms late as
 * KESTRUNE_LATE_REPLIES_MS says (a large number: a server that stopped answering the closer). In
 * the demo only the closer's thread waits for replies there, so its set-up on its own connection
 * lasts longer beside the main thread, which opens and closes connections of its own while it
 * makes a window: state they share without a lock is then met in many more rounds. Everything
 * else passes on as is. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

typedef struct xcb_connection_t xcb_connection_t;
typedef struct xcb_generic_error_t xcb_generic_error_t;

static long lateMs = 2;

static void lateOffTheMainThread(void)
{
    if (syscall(SYS_gettid) == getpid())
        return;
    struct timespec late = {lateMs / 1000, (lateMs % 1000) * 1000000};
    while (nanosleep(&late, &late) != 0 && errno == EINTR) {
    }
}

static void* (*nextWait64)(xcb_connection_t*, uint64_t, xcb_generic_error_t**);
static void* (*nextWait)(xcb_connection_t*, unsigned int, xcb_generic_error_t**);

/* Before main, so that no thread resolves them while another does. */
__attribute__((constructor)) static void resolve(void)
{
    const char* ms = getenv("KESTRUNE_LATE_REPLIES_MS");
    if (ms && atol(ms) > 0)
        lateMs = atol(ms);
    nextWait64 = (void* (*)(xcb_connection_t*, uint64_t, xcb_generic_error_t**))dlsym(RTLD_NEXT, "xcb_wait_for_reply64");
    nextWait = (void* (*)(xcb_connection_t*, unsigned int, xcb_generic_error_t**))dlsym(RTLD_NEXT, "xcb_wait_for_reply");
}

/* Xlib waits through the 64-bit one, XCB's generated replies through the other. */
void* xcb_wait_for_reply64(xcb_connection_t* c, uint64_t request, xcb_generic_error_t** e)
{
    lateOffTheMainThread();
    return nextWait64(c, request, e);
}

void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, xcb_generic_error_t** e)
{
    lateOffTheMainThread();
    return nextWait(c, request, e);
}
