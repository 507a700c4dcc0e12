// The Windows serial port on a real COM port: one of the wine session's null-modem cables.
#include "PSerialPort.h"

#include "../support/ComPairLine.h"
#include "../support/EventCollector.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ComPort, APortThatDoesNotExistDoesNotOpen)
{
    PSerialPort port;
    port.setPortID("COM99");
    EXPECT_FALSE(port.open(1));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.getLastError().code(), 200);
    EXPECT_EQ(port.getLastError().message().toStdString(), "Failed to open port. Check connection.");
}

class ComPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!line.ready())
            GTEST_SKIP() << "needs the wine session's null-modem cables";
        port.setPortID(line.portName());
        port.setBaudRate(9600);
        port.setCharSize(8);
        port.setCallback([this](PEvent* e) { events.onEvent(e); });
        port.setErrorCallback([this](const PError& e) { events.onError(e); });
    }

    ComPairLine line;
    PSerialPort port;
    EventCollector events;
};

TEST_F(ComPortTest, ArrivingBytesBecomeEvents)
{
    ASSERT_TRUE(port.open(PIODevice::ReadOnly)) << port.getLastError().toString().toStdString();
    ASSERT_TRUE(line.send("123\r"));
    ASSERT_TRUE(events.waitForEvents(1));
    ASSERT_TRUE(line.send("456\r"));
    EXPECT_TRUE(events.waitForEvents(2) || events.joined() == "123\r456\r");
    EXPECT_EQ(events.joined(), "123\r456\r");
    EXPECT_EQ(events.value(0, "dev_id").toStdString(), line.portName());
    EXPECT_EQ(events.errorCount(), 0u);
    EXPECT_TRUE(port.close());
}

TEST_F(ComPortTest, WritesReachTheFarEnd)
{
    ASSERT_TRUE(port.open(PIODevice::ReadWrite));
    EXPECT_EQ(port.write("xyz", 3), 3u);
    EXPECT_EQ(line.receive(), "xyz");
}

// A speed that is no rate fails the open as a refused setting does.
TEST_F(ComPortTest, OnlyRatesTheLineRunsAtOpen)
{
    const struct {
        int speed;
        bool opens;
    } cases[] = {{0, false}, {-5, false}, {12345, false}, {115200, true}, {9600, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        port.setBaudRate(c.speed);
        EXPECT_EQ(port.open(PIODevice::ReadOnly), c.opens) << port.getLastError().toString().toStdString();
        EXPECT_EQ(port.isOpen(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(port.getLastError().code(), 200);
        }
        EXPECT_TRUE(port.close());
    }
}

TEST_F(ComPortTest, APortHeldElsewhereDoesNotOpen)
{
    ASSERT_TRUE(port.open(PIODevice::ReadOnly));
    PSerialPort second;
    second.setPortID(line.portName());
    EXPECT_FALSE(second.open(PIODevice::ReadOnly));
    EXPECT_EQ(second.getLastError().code(), 200);
}

} // namespace
