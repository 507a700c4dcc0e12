#include "PXErrorHandler_p_lin_x11.h"

#include "pmodule.h"

#include <map>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

// Last: it defines min and max as macros.
#include <X11/Xlibint.h>

namespace {

struct Watched
{
    // A connection closed on one thread may leave its address to one opened on another before
    // the first is forgotten.
    int watchers = 0;
    bool failed = false;
    // Resources whose errors are told apart, and whether one named them.
    std::vector<std::pair<XID, bool>> named;
};

// Nothing here is destroyed at exit: connections are forgotten from static destructors of
// their own, in any order.
struct WatchedConnections
{
    std::mutex mutex;
    std::map<Display*, Watched>* watched = nullptr; // while a connection is watched
};
static_assert(std::is_trivially_destructible<WatchedConnections>::value, "the record must outlive every static");

WatchedConnections g_connections;
std::once_flag g_pinned;

// Under the lock.
Watched* find(Display* display)
{
    if (!g_connections.watched)
        return nullptr;
    const auto own = g_connections.watched->find(display);
    return own == g_connections.watched->end() ? nullptr : &own->second;
}

// Xlib converts every error of a connection through the connection's own table before it calls
// the process's handler, and calls no handler when the conversion says so. A handler in the
// process's chain would be at the mercy of the host: one that puts back the handler it replaced
// takes ours out, and none can tell that from one installed above ours.
// Runs with the connection locked: it must not call Xlib.
Bool noteOwnError(Display* display, XErrorEvent* error, xError*)
{
    std::lock_guard<std::mutex> lock(g_connections.mutex);
    if (Watched* own = find(display)) {
        own->failed = true;
        for (auto& resource : own->named) {
            if (resource.first == error->resourceid)
                resource.second = true;
        }
    }
    return False;
}

// The clipboard's thread serves a copy for as long as the library is mapped: a copy stays
// pasteable after the platform unloads the component. Pinned from the call that opens a
// connection, never from an unload.
void stayLoaded()
{
    player::keepModuleLoaded(reinterpret_cast<const void*>(&noteOwnError));
}

} // namespace

void watchXErrors(Display* display)
{
    std::call_once(g_pinned, stayLoaded);
    {
        std::lock_guard<std::mutex> lock(g_connections.mutex);
        if (!g_connections.watched)
            g_connections.watched = new std::map<Display*, Watched>;
        Watched& own = (*g_connections.watched)[display];
        ++own.watchers;
        own.failed = false;
        own.named.clear();
    }
    // Every code, 0 among them: Xlib indexes the table by the code of the packet, whatever a
    // server or a proxy puts there, and leaves entry 0 unset.
    for (int code = 0; code <= LastExtensionError; ++code)
        XESetWireToError(display, code, noteOwnError);
}

void forgetXErrors(Display* display)
{
    std::lock_guard<std::mutex> lock(g_connections.mutex);
    if (!g_connections.watched)
        return;
    const auto own = g_connections.watched->find(display);
    if (own != g_connections.watched->end() && --own->second.watchers == 0)
        g_connections.watched->erase(own);
    if (!g_connections.watched->empty())
        return;
    delete g_connections.watched;
    g_connections.watched = nullptr;
}

bool drewXError(Display* display)
{
    std::lock_guard<std::mutex> lock(g_connections.mutex);
    const Watched* own = find(display);
    return own && own->failed;
}

void watchXErrorsNaming(Display* display, XID resource)
{
    std::lock_guard<std::mutex> lock(g_connections.mutex);
    if (Watched* own = find(display))
        own->named.emplace_back(resource, false);
}

bool drewXErrorNaming(Display* display, XID resource)
{
    std::lock_guard<std::mutex> lock(g_connections.mutex);
    const Watched* own = find(display);
    if (!own)
        return false;
    for (const auto& named : own->named) {
        if (named.first == resource)
            return named.second;
    }
    return false;
}
