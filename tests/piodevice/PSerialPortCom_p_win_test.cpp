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

// A speed that is no rate, data bits or a parity the line does not carry, fail the open as a
// refused setting does, and leave the line exactly as it was, here at 50 bits per second with
// XON/XOFF: also a rate wine takes and runs at 38400, and 7 data bits or a parity, which the pty
// under the cable refuses or does not carry.
TEST_F(ComPortTest, OnlyRatesTheLineRunsAtOpen)
{
    const struct {
        int speed;
        int dataBits;
        PSerialPort::Parity parity;
        bool opens;
    } cases[] = {{0, 8, PSerialPort::NoParity, false},     {-5, 8, PSerialPort::NoParity, false},
                 {12345, 8, PSerialPort::NoParity, false}, {115200, 8, PSerialPort::NoParity, true},
                 {9600, 8, PSerialPort::NoParity, true},   {9600, 0, PSerialPort::NoParity, false},
                 {9600, 4, PSerialPort::NoParity, false},  {9600, 9, PSerialPort::NoParity, false},
                 {9600, 7, PSerialPort::NoParity, false},  {9600, 8, PSerialPort::EvenParity, false},
                 {9600, 8, PSerialPort::OddParity, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.speed) + " with " + std::to_string(c.dataBits) + " data bits, parity " +
                     std::to_string(c.parity));
        ASSERT_TRUE(line.leaveLine(50));
        const CommState found = line.line();
        port.setBaudRate(c.speed);
        port.setCharSize(static_cast<signed char>(c.dataBits));
        port.setParity(c.parity);
        EXPECT_EQ(port.open(PIODevice::ReadOnly), c.opens) << port.getLastError().toString().toStdString();
        EXPECT_EQ(port.isOpen(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(port.getLastError().code(), 200);
        }
        EXPECT_TRUE(port.close());
        if (c.opens)
            EXPECT_EQ(line.rate(), c.speed);
        else
            EXPECT_EQ(line.line(), found);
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
