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

int onXError(Display* display, XErrorEvent* error)
{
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
    return previous ? previous(display, error) : 0;
}

} // namespace

void watchXErrors(Display* display)
{
    std::lock_guard<std::mutex> lock(g_chain.mutex);
    if (!g_chain.watched)
        g_chain.watched = new std::map<Display*, Watched>;
    Watched& own = (*g_chain.watched)[display];
    ++own.watchers;
    own.failed = false;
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
