// The production Linux back end of the keyboard queue service: keyboards read X themselves,
// so the service never starts here.

#include <gtest/gtest.h>

#include "PGlobalKeyEventsQueue.h"
#include "PKeyboardIOQueueService.h"

TEST(KeyboardIOQueueServiceLinux, StartFailsAndLeavesNoQueue)
{
    PKeyboardIOQueueService& service = PKeyboardIOQueueService::getInstance();
    ASSERT_TRUE(PGlobalKeyEventsQueue::initialize(0));

    PError error;
    EXPECT_FALSE(service.start(50, &error));
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.message().toStdString(), "Currently quequ service not supported for this os");
    EXPECT_EQ(error.module().toStdString(), "NativeAPI/piodevice/PKeyboardIOQueueService_p_lin");
    EXPECT_EQ(error.method().toStdString(), "start");
    EXPECT_FALSE(service.isRunning());
    EXPECT_FALSE(PGlobalKeyEventsQueue::isInitialized());

    EXPECT_FALSE(service.start(50, nullptr)); // every later start fails too
    EXPECT_FALSE(service.isRunning());
}
