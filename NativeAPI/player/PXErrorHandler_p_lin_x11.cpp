#include "PXErrorHandler_p_lin_x11.h"

#include "pmodule.h"

#include <map>
#include <mutex>
#include <type_traits>

namespace {

struct Watched
{
    // A connection closed on one thread may leave its address to one opened on another before
    // the first is forgotten.
    int watchers = 0;
    bool failed = false;
};

// Nothing here is destroyed at exit: connections are forgotten from static destructors of
// their own, in any order.
struct XErrorChain
{
    std::mutex mutex;
    std::map<Display*, Watched>* watched = nullptr; // while a connection is watched
    // Ours is in the process's chain: put there by a first connection, not taken out since.
    bool installed = false;
    XErrorHandler previous = nullptr;
};
static_assert(std::is_trivially_destructible<XErrorChain>::value, "the chain must outlive every static");

XErrorChain g_chain;
std::once_flag g_pinned;

// An error as it goes down the chain.
struct Passing
{
    Display* display;
    unsigned long serial;
    unsigned char code;
    unsigned char request;
    unsigned char minor;
    XID resource;

    bool operator==(const Passing& other) const
    {
        return display == other.display && serial == other.serial && code == other.code &&
               request == other.request && minor == other.minor && resource == other.resource;
    }
};

// The error this thread is passing on. The chain can lead back here when the host puts a
// handler that calls the one it replaced back above ours, after ours took that handler as its
// previous. Such an error goes no further.
thread_local const Passing* t_passing = nullptr;

int onXError(Display* display, XErrorEvent* error)
{
    const Passing passing{display,           error->serial,     error->error_code,
                          error->request_code, error->minor_code, error->resourceid};
    if (t_passing && *t_passing == passing)
        return 0;
    XErrorHandler previous;
    {
        std::lock_guard<std::mutex> lock(g_chain.mutex);
        if (g_chain.watched) {
            const auto own = g_chain.watched->find(display);
            if (own != g_chain.watched->end()) {
                own->second.failed = true;
                return 0;
            }
        }
        previous = g_chain.previous;
    }
    if (!previous)
        return 0;
    const Passing* const outer = t_passing;
    t_passing = &passing;
    const int answer = previous(display, error);
    t_passing = outer;
    return answer;
}

// Xlib keeps no count of the handlers that lead to ours: one installed above it holds it as its
// previous and may call it at any later time, so the library that holds it is never unmapped.
// Pinned from the call that opens a connection, never from an unload.
void stayLoaded()
{
    player::keepModuleLoaded(reinterpret_cast<const void*>(&onXError));
}

} // namespace

void watchXErrors(Display* display)
{
    std::call_once(g_pinned, stayLoaded);
    std::lock_guard<std::mutex> lock(g_chain.mutex);
    if (!g_chain.watched)
        g_chain.watched = new std::map<Display*, Watched>;
    Watched& own = (*g_chain.watched)[display];
    ++own.watchers;
    own.failed = false;
    // Installed again while still in the chain, ours would find above it a handler that may
    // lead back to ours, and take it as its previous.
    if (g_chain.installed)
        return;
    const XErrorHandler before = XSetErrorHandler(onXError);
    if (before != onXError)
        g_chain.previous = before;
    g_chain.installed = true;
}

void forgetXErrors(Display* display)
{
    std::lock_guard<std::mutex> lock(g_chain.mutex);
    if (!g_chain.watched)
        return;
    const auto own = g_chain.watched->find(display);
    if (own != g_chain.watched->end() && --own->second.watchers == 0)
        g_chain.watched->erase(own);
    if (!g_chain.watched->empty())
        return;
    delete g_chain.watched;
    g_chain.watched = nullptr;
    if (!g_chain.installed)
        return;
    // Ours leaves the chain only from its top. Under a handler installed since, which may pass
    // errors on to it, it stays, passing every error on to its previous as before.
    const XErrorHandler current = XSetErrorHandler(g_chain.previous);
    if (current == onXError)
        g_chain.installed = false;
    else
        XSetErrorHandler(current);
}

bool drewXError(Display* display)
{
    std::lock_guard<std::mutex> lock(g_chain.mutex);
    if (!g_chain.watched)
        return false;
    const auto own = g_chain.watched->find(display);
    return own != g_chain.watched->end() && own->second.failed;
}
