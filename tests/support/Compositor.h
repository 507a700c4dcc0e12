#ifndef COMPOSITOR_H
#define COMPOSITOR_H

// xcompmgr, a compositing manager, on the test's X server (DISPLAY) while this lives: the server
// then draws every window through an off-screen picture, as on a desktop with effects. Beside a
// window manager or alone. Link X11; xcompmgr runs.

#include "Polling.h"
#include "XvfbFixture.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace xvfb {

class Compositor
{
public:
    Compositor() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            throw std::runtime_error("no display");
        m_pid = fork();
        if (m_pid == 0) {
            const int devNull = open("/dev/null", O_RDWR);
            for (int fd = 0; fd <= 2; ++fd)
                dup2(devNull, fd);
            execlp("xcompmgr", "xcompmgr", static_cast<char*>(nullptr));
            _exit(127);
        }
        // It composites once it holds the compositing manager's selection of the screen.
        const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(m_display));
        const Atom selection = XInternAtom(m_display, name.c_str(), False);
        if (!eventually([&] { return XGetSelectionOwner(m_display, selection) != None; }, std::chrono::seconds(20))) {
            stop();
            throw std::runtime_error("xcompmgr did not take " + name);
        }
    }

    ~Compositor() { stop(); }

    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

private:
    void stop()
    {
        stopChild(m_pid);
        if (m_display)
            XCloseDisplay(m_display);
        m_display = nullptr;
    }

    Display* m_display;
    pid_t m_pid = -1;
};

} // namespace xvfb

#endif
