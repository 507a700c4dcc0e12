// The window managers of the window tests, on a private X server: each takes the root only once
// the server has let the manager before go, so that no window's map request goes to a manager
// that has ended, and one that cannot take the root fails to start, saying so.
#include <gtest/gtest.h>

#include "../support/WindowManagers.h"
#include "../support/XvfbEnvironment.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new xvfb::Environment);

const struct
{
    const char* name;
    std::function<std::unique_ptr<xvfb::WindowManager>()> start;
} kManagers[] = {
    {"openbox", [] { return std::make_unique<xvfb::Openbox>("<iconic>yes</iconic>"); }},
    {"late mapper", [] { return std::make_unique<xvfb::LateMapper>(std::chrono::hours(1)); }},
};

// A window of a client of its own, asked to be mapped: a manager gets the request.
class Client
{
public:
    Client() : display(XOpenDisplay(nullptr))
    {
        if (!display)
            throw std::runtime_error("no display");
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~Client() { XCloseDisplay(display); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Display* display;
    Window window;
};

bool manages(xvfb::WindowManager& manager, Window window)
{
    return eventually(
        [&] {
            const std::vector<Window> windows = manager.windows();
            return std::find(windows.begin(), windows.end(), window) != windows.end();
        },
        std::chrono::seconds(20));
}

// A test's cases one after the other, each with its manager: the window of a case goes to its own.
TEST(WindowManagers, EachManagesTheWindowsMappedOnceItHasStarted)
{
    for (const auto& before : kManagers) {
        for (const auto& next : kManagers) {
            SCOPED_TRACE(std::string(before.name) + ", then " + next.name);
            std::unique_ptr<xvfb::WindowManager> manager;
            ASSERT_NO_THROW(manager = before.start());
            manager.reset();
            ASSERT_NO_THROW(manager = next.start());
            const Client client;
            EXPECT_TRUE(manages(*manager, client.window)) << "the window's map request went elsewhere";
        }
    }
}

// A manager the server still knows, as one whose end the server has not read yet on a loaded
// machine, goes a little after the next one has begun to start.
TEST(WindowManagers, EachStartsOnceTheServerHasLetTheOneBeforeGo)
{
    for (const auto& next : kManagers) {
        SCOPED_TRACE(next.name);
        Display* before = XOpenDisplay(nullptr);
        ASSERT_NE(before, nullptr);
        const Window root = DefaultRootWindow(before);
        XSetSelectionOwner(before, XInternAtom(before, "WM_S0", False),
                           XCreateSimpleWindow(before, root, 0, 0, 1, 1, 0, 0, 0), CurrentTime);
        XSelectInput(before, root, SubstructureRedirectMask);
        XSync(before, False);
        std::thread ending([before] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            XCloseDisplay(before);
        });
        std::unique_ptr<xvfb::WindowManager> manager;
        EXPECT_NO_THROW(manager = next.start());
        ending.join();
        if (!manager)
            continue;
        const Client client;
        EXPECT_TRUE(manages(*manager, client.window)) << "the window's map request went elsewhere";
    }
}

TEST(WindowManagers, OneThatCannotTakeTheRootFailsToStart)
{
    // Another client redirects the root's requests, as a manager does, without the manager's
    // selection.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XSelectInput(other, DefaultRootWindow(other), SubstructureRedirectMask);
    XSync(other, False);
    for (const auto& m : kManagers) {
        SCOPED_TRACE(m.name);
        try {
            m.start();
            ADD_FAILURE() << "it started";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("could not take the root"), std::string::npos) << e.what();
        }
    }
    XCloseDisplay(other);
}

} // namespace
