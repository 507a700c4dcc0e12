// The system-wide capture that only watches (flag 0x1000 without 0x2000): a hook loaded from
// the capture's library copies each key into the cross-process queue and lets it pass, so the
// window gets every key at once and once only, while the capture's keyboard is offered them
// too. Keys are typed into a focused window of this process; holds the desktop's lock.
#include "support/KeyQueueLibrary_p_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "../support/WineDesktop.h"

namespace {

using namespace winedesktop;

TEST(MonitoringCapture, KeysReachTheWindowOnceAndAreOfferedToo)
{
    const HWND window = createWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(focus(window));
    ASSERT_TRUE(keyCaptureStart(0x1000));
    EXPECT_EQ(keyQueueType(), 1);
    EXPECT_EQ(keyQueueOwnerProcess(), GetCurrentProcessId());

    typeText("AB");
    EXPECT_TRUE(pumpUntil([] { return keyCaptureOffered() >= 4; }));
    EXPECT_EQ(windowKeys().size(), 4u);
    // Ticks that give the unclaimed keys back bring nothing twice.
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(keyCaptureOffered(), 4u);
    ASSERT_EQ(windowKeys().size(), 4u);
    EXPECT_EQ(windowKeys()[0].wParam, WPARAM('A'));
    EXPECT_EQ(windowKeys()[2].wParam, WPARAM('B'));

    keyCaptureStop();
    EXPECT_EQ(keyQueueOwnerProcess(), 0u);
    DestroyWindow(window);
}

} // namespace
