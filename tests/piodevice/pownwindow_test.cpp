/*
 * Tests isOwnWindow against one X server started for the whole suite, with a new display
 * connection for each test. The helpers create 10x10 windows and stamp them with a _NET_WM_PID
 * cardinal. The tests expect window 0 to count as own, and likewise windows with no stamped
 * ancestor and windows whose nearest stamped ancestor holds this process's id. Windows under an
 * ancestor stamped with another id are expected not to count.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <unistd.h>

#include <memory>

#include "pownwindow.h"

#include "../support/XvfbFixture.h"

namespace {

class OwnWindow : public ::testing::Test
{
protected:
    // The server is created before the first test's SetUp and deleted after the last TearDown, so
    // every test in the suite shares it.
    static void SetUpTestSuite() { s_server = new xvfb::Server; }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        // A failed ASSERT_NE only ends SetUp, which is why TearDown checks the pointer before
        // closing.
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
    }
    void TearDown() override
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    Window window(Window parent)
    {
        return XCreateSimpleWindow(m_display, parent, 0, 0, 10, 10, 0, 0, 0);
    }

    void setPid(Window w, unsigned long pid)
    {
        const Atom atom = XInternAtom(m_display, "_NET_WM_PID", False);
        // Xlib takes format-32 property items as longs, so the id is passed as one unsigned long.
        XChangeProperty(m_display, w, atom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
        // XSync flushes the request and waits for the server, so the property exists before the
        // test asks about it.
        XSync(m_display, False);
    }

    static xvfb::Server* s_server;
    Display* m_display = nullptr;
};

xvfb::Server* OwnWindow::s_server = nullptr;

TEST_F(OwnWindow, WindowZeroCountsAsOwn)
{
    EXPECT_TRUE(isOwnWindow(m_display, 0));
}

TEST_F(OwnWindow, NoWindowCarriesThePropertyYetCountsAsOwn)
{
    // Nobody has interned _NET_WM_PID on a fresh server.
    EXPECT_TRUE(isOwnWindow(m_display, window(DefaultRootWindow(m_display))));
}

TEST_F(OwnWindow, DecidedByTheNearestAncestorThatCarriesTheProcessId)
{
    // A second id one above our own stands for any other process; only inequality with getpid
    // matters.
    const unsigned long own = static_cast<unsigned long>(getpid());
    const unsigned long other = own + 1;
    const Window root = DefaultRootWindow(m_display);

    const Window ownTop = window(root);
    setPid(ownTop, own);
    const Window otherTop = window(root);
    setPid(otherTop, other);

    struct Case
    {
        const char* name;
        Window window;
        bool expected;
    };
    const Window ownChild = window(ownTop);
    const Window otherChild = window(otherTop);
    const Window otherGrandChild = window(otherChild);
    // A window of another process inside one of ours: the nearer ancestor decides.
    const Window nested = window(ownTop);
    setPid(nested, other);
    const Window insideNested = window(nested);
    const Window bare = window(root);
    const Window markedButParentless = window(root);
    // Stamped with a foreign id yet expected to count as own, because only ancestors are consulted
    // and this window's parent is the unstamped root.
    setPid(markedButParentless, other);

    const Case cases[] = {
        {"child of own top-level", ownChild, true},
        {"child of foreign top-level", otherChild, false},
        {"grandchild of foreign top-level", otherGrandChild, false},
        {"inside a foreign window nested in ours", insideNested, false},
        {"top-level without the property", bare, true},
        {"the window's own property is not read", markedButParentless, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isOwnWindow(m_display, c.window), c.expected);
    }
}

} // namespace
