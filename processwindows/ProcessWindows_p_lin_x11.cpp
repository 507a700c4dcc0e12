#include "ProcessWindows_p_lin_x11.h"

#include <X11/Xlib-xcb.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace xwindows {
namespace {

using Ranges = std::vector<std::pair<XID, XID>>; // base, mask

// X-Resource is asked through XCB, which keeps what it learns of an extension with the
// connection. libXRes sets the extension up through libXext, which keeps one record of the
// Generic Event extension for the whole process: made by the first connection that sets up an
// extension, freed by whichever closes the last, without a lock. A closer's connection set up
// while another thread (a toolkit listing the monitors) closes its own then writes into the
// freed record.

// Whether the server tells each client's process: X-Resource 1.2 or later.
bool tellsProcesses(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_res_id);
    if (!extension || !extension->present)
        return false;
    xcb_generic_error_t* error = nullptr;
    xcb_res_query_version_reply_t* version =
        xcb_res_query_version_reply(connection, xcb_res_query_version(connection, 1, 2), &error);
    const bool tells =
        version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    std::free(version);
    std::free(error);
    return tells;
}

// Whether the connection is a local socket, the only kind whose number the server gives can be
// this process's. Over TCP the server names no process; or ssh's X forwarding carries the
// connection to the server's machine, where the ssh client connects locally: the server then
// names that client, whose number there may be this process's number here.
bool localSocket(xcb_connection_t* connection)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return ::getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           address.ss_family == AF_UNIX;
}

#ifdef SO_PEERPIDFD
constexpr int kPeerPidfd = SO_PEERPIDFD;
#else
constexpr int kPeerPidfd = 77; // Linux 6.5's, which older headers lack
#endif

// Linux 6.11's, which older headers lack: the PID namespace of a pidfd's process, and the number
// a thread's process has in a PID namespace (ESRCH where it has none there).
constexpr unsigned long kPidNamespaceOfPidfd = _IO(0xFF, 5);           // PIDFD_GET_PID_NAMESPACE
constexpr unsigned long kProcessNumberInNamespace = _IOR(0xb7, 9, int); // NS_GET_TGID_IN_PIDNS

// A process's numbers as the NSpid line of a /proc file lists them: in /proc's PID namespace
// first, down to the process's own. Empty where there is no such line, or it names no process
// there (0: not seen from there; -1: gone).
std::vector<uint32_t> namespaceNumbers(const std::string& path)
{
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("NSpid:", 0) != 0)
            continue;
        std::vector<uint32_t> numbers;
        std::istringstream listed(line.substr(6));
        for (long long number = 0; listed >> number;) {
            if (number <= 0)
                return {};
            numbers.push_back(static_cast<uint32_t>(number));
        }
        return numbers;
    }
    return {};
}

// A pidfd of the process at the other end of the socket, -1 where there is none. SO_PEERPIDFD
// names that very process. Only where the kernel has no such option (before 6.5, ENOPROTOOPT)
// does pidfd_open name the one that has its number now; any other refusal cannot tell: from 6.5
// the option fails where that process has been reaped, and its number may be another's.
int peerPidfd(int socket, pid_t peer)
{
    int pidfd = -1;
    socklen_t length = sizeof pidfd;
    if (::getsockopt(socket, SOL_SOCKET, kPeerPidfd, &pidfd, &length) == 0) {
        if (length == sizeof pidfd)
            return pidfd;
        if (pidfd >= 0)
            ::close(pidfd);
        return -1;
    }
    if (errno != ENOPROTOOPT || peer <= 0)
        return -1;
    return static_cast<int>(::syscall(SYS_pidfd_open, peer, 0));
}

// This process's number in the PID namespace of the pidfd's process, as the kernel gives it; 0
// where it has none there (that namespace is not this process's nor one of its ancestors) or the
// kernel cannot say (before 6.11, or a process this one may not look into).
uint32_t numberThere(int pidfd)
{
    const int space = ::ioctl(pidfd, kPidNamespaceOfPidfd, 0);
    if (space < 0)
        return 0;
    const int number = ::ioctl(space, kProcessNumberInNamespace, static_cast<unsigned long>(::gettid()));
    ::close(space);
    return number > 0 ? static_cast<uint32_t>(number) : 0;
}

// The number the server may know this process by; 0 where that cannot be told. The server names
// a connection by the process at the other end of its socket, as its own PID namespace numbers
// it. The process at the other end of this one (its pidfd) is as many levels down from /proc's
// namespace as its NSpid line has numbers; this process's number at that level counts only where
// that process's namespace is this process's or one of its ancestors, found exactly:
// - this very one, where SO_PEERCRED names that process (it is here or below) at this level;
// - /proc's, which shows this process, at /proc's level;
// - another, where the kernel numbers this process there as that entry does (a process cannot
//   name the namespaces above its own: NS_GET_PARENT refuses them).
// A namespace beside this process's line (a sibling's, a cousin's, where SO_PEERCRED also gives
// 0), one below, or one that /proc does not show counts nothing. A /proc whose NSpid line does
// not end with getpid() is no view from this namespace or above.
uint32_t ownNumber(int socket)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer)
        return 0;
    const std::vector<uint32_t> numbers = namespaceNumbers("/proc/self/status");
    if (numbers.empty() || numbers.back() != static_cast<uint32_t>(::getpid()))
        return 0;
    const int pidfd = peerPidfd(socket, peer.pid);
    if (pidfd < 0)
        return 0;
    // This thread's descriptors: /proc/self is the main thread's, whose table is gone once it has
    // ended while the process goes on.
    const std::size_t level = namespaceNumbers("/proc/thread-self/fdinfo/" + std::to_string(pidfd)).size();
    bool found = false;
    if (peer.pid != 0)
        found = level == numbers.size();
    else if (level == 1)
        found = numbers.size() > 1;
    else if (level > 1 && level < numbers.size())
        found = numberThere(pidfd) == numbers[level - 1];
    ::close(pidfd);
    return found ? numbers[level - 1] : 0;
}

// The resource ranges of this process's connections, the asking one's among them; empty when
// the server's number for the asking connection is not `number`, this process's where the server
// is. The server's number is the process at the other end of the server's socket: a proxy's, or
// ssh's forwarding's, which every client it carries shares; taking it for this process's would
// close the windows of every program of the session. 0, which a server in a PID namespace of its
// own gives every client outside it, is no process's. Errors come back with the replies, as in
// childrenOf.
Ranges ownRanges(xcb_connection_t* connection, uint32_t number)
{
    const xcb_res_client_id_spec_t every{0, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const xcb_res_query_client_ids_cookie_t idsAsked = xcb_res_query_client_ids(connection, 1, &every);
    const xcb_res_query_clients_cookie_t clientsAsked = xcb_res_query_clients(connection);
    xcb_generic_error_t* idsError = nullptr;
    xcb_generic_error_t* clientsError = nullptr;
    xcb_res_query_client_ids_reply_t* ids = xcb_res_query_client_ids_reply(connection, idsAsked, &idsError);
    xcb_res_query_clients_reply_t* clients = xcb_res_query_clients_reply(connection, clientsAsked, &clientsError);
    Ranges ours;
    if (ids && clients) {
        // A process id is one 32-bit value.
        const auto pidOf = [](const xcb_res_client_id_value_t* id) -> const uint32_t* {
            return id->spec.mask == XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID &&
                           xcb_res_client_id_value_value_length(id) == 1
                       ? xcb_res_client_id_value_value(id)
                       : nullptr;
        };
        // The asking connection is the client whose range starts at the base its setup gave.
        const uint32_t askingBase = xcb_get_setup(connection)->resource_id_base;
        const uint32_t* own = nullptr;
        for (auto id = xcb_res_query_client_ids_ids_iterator(ids); id.rem && !own; xcb_res_client_id_value_next(&id))
            if (id.data->spec.client == askingBase)
                own = pidOf(id.data);
        if (own && *own != number)
            own = nullptr;
        const xcb_res_client_t* ranges = xcb_res_query_clients_clients(clients);
        const int count = xcb_res_query_clients_clients_length(clients);
        for (auto id = xcb_res_query_client_ids_ids_iterator(ids); own && id.rem; xcb_res_client_id_value_next(&id)) {
            const uint32_t* pid = pidOf(id.data);
            if (!pid || *pid != *own)
                continue;
            for (int c = 0; c < count; ++c)
                if (ranges[c].resource_base == id.data->spec.client)
                    ours.emplace_back(ranges[c].resource_base, ranges[c].resource_mask);
        }
    }
    std::free(ids);
    std::free(clients);
    std::free(idsError);
    std::free(clientsError);
    return ours;
}

bool owned(const Ranges& ranges, Window window)
{
    return std::any_of(ranges.begin(), ranges.end(),
                       [window](const std::pair<XID, XID>& r) { return (window & ~r.second) == r.first; });
}

// The children of each parent, read through XCB: the error a parent that is gone draws comes
// back here with its reply, and reaches neither the connection's handler nor the process's.
// The requests go out together, so the answers take one wait, not one each.
std::vector<std::vector<Window>> childrenOf(Display* display, const std::vector<Window>& parents)
{
    xcb_connection_t* connection = XGetXCBConnection(display);
    std::vector<xcb_query_tree_cookie_t> asked;
    asked.reserve(parents.size());
    for (const Window parent : parents)
        asked.push_back(xcb_query_tree(connection, static_cast<xcb_window_t>(parent)));
    std::vector<std::vector<Window>> children(parents.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        xcb_generic_error_t* error = nullptr;
        xcb_query_tree_reply_t* reply = xcb_query_tree_reply(connection, asked[i], &error);
        if (reply) {
            const xcb_window_t* list = xcb_query_tree_children(reply);
            children[i].assign(list, list + xcb_query_tree_children_length(reply));
        }
        std::free(reply);
        std::free(error);
    }
    return children;
}

bool among(const std::vector<Window>& windows, Window window)
{
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// Which of the windows carry WM_STATE, which a window manager puts on each client window it
// keeps; through XCB as childrenOf, one wait for all.
std::vector<bool> carryState(Display* display, Atom wmState, const std::vector<Window>& windows)
{
    std::vector<bool> carry(windows.size(), false);
    if (wmState == None)
        return carry; // no window has ever carried it
    xcb_connection_t* connection = XGetXCBConnection(display);
    std::vector<xcb_get_property_cookie_t> asked;
    asked.reserve(windows.size());
    for (const Window window : windows)
        asked.push_back(xcb_get_property(connection, 0, static_cast<xcb_window_t>(window),
                                         static_cast<xcb_atom_t>(wmState), XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
    for (std::size_t i = 0; i < asked.size(); ++i) {
        xcb_generic_error_t* error = nullptr;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, asked[i], &error);
        carry[i] = reply && reply->type != XCB_NONE;
        std::free(reply);
        std::free(error);
    }
    return carry;
}

// A window of this process as a user meets it, and the window it was found in.
struct Found
{
    Window window;
    Window parent;
};

// What a search met: this process's windows a user meets, and how many of this process's
// windows it passed in all (those and, when asked, the windows inside them).
struct Search
{
    std::vector<Found> found;
    long ownWindows = 0;
};

// Every window below each top-level one, a level at a time, down to a window of this process
// wherever a manager framed it (inside frames, containers, or a decoration's windows). It does
// not look inside another client's window that carries WM_STATE (a client's own inner windows,
// where no manager puts another's), nor inside one of this process's own (its inner windows are
// parts of it), unless `inside` asks it to count them.
Search search(Display* display, const Ranges& ours, bool inside)
{
    struct Node
    {
        Window window;
        Window parent;
        bool withinOwn; // below a window of this process
    };
    const Window root = DefaultRootWindow(display);
    const Atom wmState = XInternAtom(display, "WM_STATE", True);
    Search result;
    std::vector<Node> level;
    const std::vector<std::vector<Window>> tops = childrenOf(display, {root});
    for (const Window top : tops.front())
        level.push_back({top, root, false});
    while (!level.empty()) {
        std::vector<Node> open;
        for (const Node& node : level) {
            const bool own = owned(ours, node.window);
            result.ownWindows += own;
            if (own && !node.withinOwn)
                result.found.push_back({node.window, node.parent});
            if (inside || (!own && !node.withinOwn))
                open.push_back({node.window, node.parent, node.withinOwn || own});
        }
        std::vector<Window> parents;
        for (const Node& node : open)
            parents.push_back(node.window);
        const std::vector<std::vector<Window>> children = childrenOf(display, parents);
        // Only another client's windows that hold some are asked about WM_STATE.
        std::vector<Window> asked;
        for (std::size_t i = 0; i < open.size(); ++i)
            if (!children[i].empty() && !open[i].withinOwn)
                asked.push_back(open[i].window);
        const std::vector<bool> carrying = carryState(display, wmState, asked);
        std::vector<Node> next;
        for (std::size_t i = 0, a = 0; i < open.size(); ++i) {
            if (!children[i].empty() && !open[i].withinOwn && carrying[a++])
                continue;
            for (const Window child : children[i])
                next.push_back({child, open[i].window, open[i].withinOwn});
        }
        level = std::move(next);
    }
    return result;
}

// How many windows this process's connections hold on the server. Under the grab: a connection
// that has gone since the ranges were read would answer with an error. The requests go out
// together, as in childrenOf.
long ownWindowCount(Display* display, const Ranges& ours)
{
    xcb_connection_t* connection = XGetXCBConnection(display);
    const Atom window = XInternAtom(display, "WINDOW", False);
    std::vector<xcb_res_query_client_resources_cookie_t> asked;
    asked.reserve(ours.size());
    for (const std::pair<XID, XID>& range : ours)
        asked.push_back(xcb_res_query_client_resources(connection, static_cast<uint32_t>(range.first)));
    long count = 0;
    for (const xcb_res_query_client_resources_cookie_t& cookie : asked) {
        xcb_generic_error_t* error = nullptr;
        xcb_res_query_client_resources_reply_t* reply =
            xcb_res_query_client_resources_reply(connection, cookie, &error);
        if (reply) {
            const xcb_res_type_t* types = xcb_res_query_client_resources_types(reply);
            const int typeCount = xcb_res_query_client_resources_types_length(reply);
            for (int t = 0; t < typeCount; ++t)
                if (types[t].resource_type == window)
                    count += types[t].count;
        }
        std::free(reply);
        std::free(error);
    }
    return count;
}

// Whether the window takes WM_DELETE_WINDOW, which it then gets. The window must be there.
bool offerClose(Display* display, Window window, Atom protocols, Atom deleteWindow)
{
    Atom* taken = nullptr;
    int takenCount = 0;
    if (!XGetWMProtocols(display, window, &taken, &takenCount))
        return false;
    const bool takes = std::find(taken, taken + takenCount, deleteWindow) != taken + takenCount;
    XFree(taken);
    if (!takes)
        return false;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = protocols;
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(deleteWindow);
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &message);
    return true;
}

} // namespace

int closeProcessWindows(Display* display, long* unreached)
{
    if (unreached)
        *unreached = 0;
    xcb_connection_t* connection = display ? XGetXCBConnection(display) : nullptr;
    if (!connection || !localSocket(connection) || !tellsProcesses(connection))
        return -1;
    const uint32_t number = ownNumber(xcb_get_file_descriptor(connection));
    if (number == 0)
        return -1;
    const Ranges ours = ownRanges(connection, number);
    if (ours.empty())
        return -1;

    // The search asks about every window it passes, so it is made without the grab, which would
    // hold up every other client as long.
    const Search seen = search(display, ours, unreached != nullptr);
    if (seen.found.empty() && !unreached)
        return 0;
    char protocolsName[] = "WM_PROTOCOLS", deleteName[] = "WM_DELETE_WINDOW";
    char* names[] = {protocolsName, deleteName};
    Atom atoms[2] = {None, None};
    XInternAtoms(display, names, 2, False, atoms);

    // Under the grab no window or connection goes and no other client takes over the range of one
    // that went: a window found still where it was, in a range still this process's, is this
    // process's and is there for the look at its protocols and the message. Only the windows
    // that held one are read again.
    XGrabServer(display);
    const Ranges stillOurs = ownRanges(connection, number);
    // The count asks about each of this process's connections, which the grab keeps there: it
    // is taken under it, also when the search found nothing.
    if (unreached)
        *unreached = std::max(0L, ownWindowCount(display, stillOurs) - seen.ownWindows);
    std::vector<Window> parents;
    for (const Found& window : seen.found)
        if (!among(parents, window.parent))
            parents.push_back(window.parent);
    const std::vector<std::vector<Window>> held = childrenOf(display, parents);
    int closed = 0;
    for (const Found& window : seen.found) {
        const auto index = std::find(parents.begin(), parents.end(), window.parent) - parents.begin();
        if (owned(stillOurs, window.window) && among(held[index], window.window) &&
            offerClose(display, window.window, atoms[0], atoms[1]))
            ++closed;
    }
    XUngrabServer(display);
    XSync(display, False);
    return closed;
}

} // namespace xwindows
