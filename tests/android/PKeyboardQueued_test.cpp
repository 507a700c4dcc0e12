// The keyboard device of the Android build, before its keyboard queue service back end exists:
// the service refuses to start, and the keyboard says so.
#include <gtest/gtest.h>

#include "PKeyboard.h"
#include "PKeyboardIOQueueService.h"

TEST(AndroidKeyboard, RefusedServiceLeavesTheKeyboardClosed)
{
    PKeyboard keyboard;
    EXPECT_FALSE(keyboard.open(1));
    EXPECT_FALSE(keyboard.isOpen());
    EXPECT_EQ(1, keyboard.getLastError().code());
    EXPECT_EQ("Currently quequ service not supported for this os", keyboard.getLastError().message().toStdString());
    EXPECT_FALSE(PKeyboardIOQueueService::getInstance().isRunning());
    EXPECT_EQ(0, PKeyboardIOQueueService::getInstance().inputHandlersCount());
    EXPECT_TRUE(keyboard.close());
    EXPECT_TRUE(PKeyboard::availibleDevices().empty());
}
