#include "PXErrorHandler_p_lin_x11.h"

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
    XErrorHandler previous = nullptr;
};
static_assert(std::is_trivially_destructible<XErrorChain>::value, "the chain must outlive every static");

XErrorChain g_chain;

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

// The error this thread is passing on. The chain can lead back here: a host's handler that
// calls the one it replaced, put above ours before ours was installed again above it, or
// another copy of this library that took ours as its previous once ours had taken it. Such an
// error goes no further.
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

} // namespace

void watchXErrors(Display* display)
{
    std::lock_guard<std::mutex> lock(g_chain.mutex);
    const bool first = !g_chain.watched;
    if (first)
        g_chain.watched = new std::map<Display*, Watched>;
    Watched& own = (*g_chain.watched)[display];
    ++own.watchers;
    own.failed = false;
    // Installed again while in force, ours would find above it a handler that may lead back
    // to ours, and take it as its previous.
    if (!first)
        return;
    const XErrorHandler before = XSetErrorHandler(onXError);
    if (before != onXError)
        g_chain.previous = before;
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
    if (!g_chain.previous)
        return;
    const XErrorHandler current = XSetErrorHandler(g_chain.previous);
    if (current != onXError)
        XSetErrorHandler(current);
    g_chain.previous = nullptr;
}

bool drewXError(Display* display)
{
    std::lock_guard<std::mutex> lock(g_chain.mutex);
    if (!g_chain.watched)
        return false;
    const auto own = g_chain.watched->find(display);
    return own != g_chain.watched->end() && own->second.failed;
}
