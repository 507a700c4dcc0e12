#include "clip.h"

#include "PXErrorHandler_p_lin_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace {

// STRING is Latin-1: other characters, and bytes that are not UTF-8, become '?'.
std::string toLatin1(const std::string& utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        unsigned long code = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        std::size_t n = 1;
        for (int k = 0; k < extra; ++k, ++n) {
            if (i + n >= utf8.size() || (static_cast<unsigned char>(utf8[i + n]) & 0xC0) != 0x80) {
                extra = -1;
                break;
            }
            code = code << 6 | (static_cast<unsigned char>(utf8[i + n]) & 0x3F);
        }
        out += extra < 0 || code > 0xFF ? '?' : static_cast<char>(code);
        i += extra < 0 ? 1 : n;
    }
    return out;
}

// Set on the clipboard's thread.
thread_local bool t_serving = false;

// Owns the CLIPBOARD selection from a thread with its own display connection and a hidden
// window, so the text outlives the window it was copied from. The thread starts with the
// first copy and is stopped when the program ends (the library stays loaded once it has a
// connection), or when a library that never connected is unloaded.
class ClipboardOwner
{
public:
    bool setText(const std::string& text)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Another copy's start: its thread takes this lock once it has connected.
        m_changed.wait(lock, [&] { return !m_starting; });
        if (m_ending || (!m_running && !start(lock)))
            return false;
        m_text = text;
        const unsigned long request = ++m_requested;
        wake();
        m_changed.wait(lock, [&] { return m_answered >= request || !m_running; });
        return m_running && m_owned;
    }

    // At exit, from whichever thread calls it, or as a library that never connected is
    // unloaded. The owner is not destroyed: a copy may be waiting on another thread. On the
    // clipboard's own thread (Xlib's I/O error handler ends the program there when the server
    // goes) it may hold the lock and cannot join itself: it just ends with the program.
    void end()
    {
        if (t_serving)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ending = true;
            m_stopping = true;
            wake();
        }
        // No copy starts the thread again from here on.
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        closeWake();
    }

private:
    // Under the lock, with no other start under way.
    bool start(std::unique_lock<std::mutex>& lock)
    {
        if (m_thread.joinable())
            m_thread.join(); // ended without a display; it needs the lock no more
        if (m_wake[0] < 0 && pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        m_stopping = false;
        // A thread may not be had (the user's process limit, no memory for a stack): this copy
        // fails and the next one tries again. The start is under way, and copies wait for it,
        // only once its thread exists.
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::exception&) {
            return false;
        }
        m_starting = true;
        m_changed.wait(lock, [&] { return !m_starting; });
        return m_running;
    }

    // Under the lock, once no thread polls the pipe.
    void closeWake()
    {
        for (int& fd : m_wake) {
            if (fd >= 0)
                close(fd);
            fd = -1;
        }
    }

    void wake()
    {
        const char byte = 1;
        if (m_wake[1] >= 0)
            (void)!write(m_wake[1], &byte, 1);
    }

    void run()
    {
        t_serving = true;
        Display* display = XOpenDisplay(nullptr);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_starting = false;
            m_running = display != nullptr;
            m_changed.notify_all();
            if (!display)
                return;
        }
        // An answer to a program that is gone before it arrives fails with an error on this
        // connection: that request is dropped, the others are served.
        watchXErrors(display);
        makeWindow(display);
        m_clipboard = XInternAtom(display, "CLIPBOARD", False);
        m_targets = XInternAtom(display, "TARGETS", False);
        m_utf8 = XInternAtom(display, "UTF8_STRING", False);
        m_textAtom = XInternAtom(display, "TEXT", False);
        // Property data that fits one request, less the request's own header.
        long limit = XExtendedMaxRequestSize(display);
        if (limit == 0)
            limit = XMaxRequestSize(display);
        m_maxData = static_cast<std::size_t>(limit) * 4 - 64;

        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stopping)
                    break;
                if (m_answered < m_requested) {
                    m_owning = m_text;
                    m_owned = own(display);
                    m_answered = m_requested;
                    m_changed.notify_all();
                }
            }
            // One event at a time: clients that keep asking never keep a stop or a copy waiting.
            if (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == SelectionRequest)
                    answer(display, event.xselectionrequest);
                else if (event.type == SelectionClear && event.xselectionclear.selection == m_clipboard &&
                         XGetSelectionOwner(display, m_clipboard) != m_window)
                    letGo(); // else it tells of a take-over that the last copy has undone
                else if (event.type == DestroyNotify && event.xdestroywindow.window == m_window)
                    lose(); // the server has given the clipboard up with it
                continue;
            }
            // XPending has just sent the answers and found nothing more. No XFlush here: it
            // reads what has arrived into Xlib's queue, where poll cannot see it, and a request
            // read that way would wait for the next copy to be answered.
            pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN)) {
                char buffer[64];
                while (read(m_wake[0], buffer, sizeof(buffer)) > 0) {
                }
            }
        }
        if (m_window)
            XDestroyWindow(display, m_window);
        XCloseDisplay(display);
        forgetXErrors(display);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        m_owned = false;
        m_changed.notify_all();
    }

    // Any client may destroy the window; its DestroyNotify tells. Asked for in the creation
    // itself: a window destroyed before a later request asked would never tell.
    void makeWindow(Display* display)
    {
        XSetWindowAttributes attributes{};
        attributes.event_mask = StructureNotifyMask;
        m_window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, CopyFromParent, CopyFromParent,
                                 CopyFromParent, CWEventMask, &attributes);
    }

    void lose()
    {
        m_window = 0;
        letGo();
    }

    // Under the lock. A window destroyed since the events were last read is noticed here: its
    // DestroyNotify comes before the answer about the owner.
    bool own(Display* display)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!m_window)
                makeWindow(display);
            XSetSelectionOwner(display, m_clipboard, m_window, CurrentTime);
            if (XGetSelectionOwner(display, m_clipboard) == m_window)
                return true;
            XEvent destroyed;
            if (!XCheckTypedWindowEvent(display, m_window, DestroyNotify, &destroyed))
                return false;
            m_window = 0;
        }
        return false;
    }

    void letGo()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_owned = false;
        m_owning.clear();
    }

    void answer(Display* display, const XSelectionRequestEvent& request)
    {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;
        // Clients older than the current conventions name no property: use the target.
        const Atom property = request.property != None ? request.property : request.target;
        bool owned;
        std::string text;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            owned = m_owned;
            text = m_owning;
        }
        if (owned && request.selection == m_clipboard) {
            if (request.target == m_targets) {
                Atom targets[] = {m_targets, m_utf8, XA_STRING, m_textAtom};
                XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(targets), 4);
                reply.property = property;
            } else if (request.target == m_utf8 || request.target == m_textAtom || request.target == XA_STRING) {
                const bool latin1 = request.target == XA_STRING;
                const std::string data = latin1 ? toLatin1(text) : text;
                // Larger texts would need the incremental transfer; they are refused instead.
                if (data.size() <= m_maxData) {
                    XChangeProperty(display, request.requestor, property, latin1 ? XA_STRING : m_utf8, 8,
                                    PropModeReplace, reinterpret_cast<const unsigned char*>(data.data()),
                                    static_cast<int>(data.size()));
                    reply.property = property;
                }
            }
        }
        XEvent event;
        event.xselection = reply;
        XSendEvent(display, request.requestor, False, NoEventMask, &event);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    int m_wake[2] = {-1, -1};
    bool m_starting = false;
    bool m_running = false;
    bool m_stopping = false;
    bool m_ending = false; // the program is ending: no thread starts again
    bool m_owned = false;
    unsigned long m_requested = 0;
    unsigned long m_answered = 0;
    std::string m_text;   // what the last call asked to place
    std::string m_owning; // what the clipboard holds while it is ours
    // Used by the thread alone.
    Window m_window = 0;
    Atom m_clipboard = 0;
    Atom m_targets = 0;
    Atom m_utf8 = 0;
    Atom m_textAtom = 0;
    std::size_t m_maxData = 0;
};

// Never destroyed: a copy may wait on it while another thread ends the program. The
// clipboard's thread is stopped before the statics made before the first copy are destroyed.
// Its storage is the library's own, so that a library unloaded before it ever connected leaves
// nothing behind (one that connected stays loaded).
ClipboardOwner& owner()
{
    alignas(ClipboardOwner) static unsigned char storage[sizeof(ClipboardOwner)];
    static ClipboardOwner* const instance = new (storage) ClipboardOwner;
    static const struct Ending
    {
        ~Ending() { instance->end(); }
    } ending;
    return *instance;
}

} // namespace

namespace clip {

bool set_text(const std::string& value)
{
    return owner().setText(value);
}

} // namespace clip
