#include "PSerialPort.h"

#include "../support/EventCollector.h"
#include "../support/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;

class SerialPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!pty.ready())
            GTEST_SKIP() << "needs root to link a pty under /dev";
        port.setPortID(pty.portId());
        port.setBaudRate(9600);
        port.setCharSize(8);
        port.setCallback([this](PEvent* e) { events.onEvent(e); });
        port.setErrorCallback([this](const PError& e) { events.onError(e); });
    }

    PseudoTerminal pty;
    PSerialPort port;
    EventCollector events;
};

TEST_F(SerialPortTest, EachReadBecomesOneSerialEvent)
{
    port.setParameter("alias", PVariant("front desk"));
    ASSERT_TRUE(port.open(1)) << port.getLastError().toString().toStdString();
    EXPECT_TRUE(port.isOpen());
    ASSERT_TRUE(pty.send("123\r"));
    ASSERT_TRUE(events.waitForEvents(1));
    EXPECT_EQ("123\r", events.joined());
    EXPECT_EQ("serial", events.value(0, "dev_type").toStdString());
    EXPECT_EQ(pty.portId(), events.value(0, "dev_id").toStdString());
    EXPECT_EQ(0, events.value(0, "dev_state").toInt());
    EXPECT_EQ("front desk", events.value(0, "dev_alias").toStdString());
    EXPECT_EQ(0u, events.value(0, "keyboard_input").toByteArray().size());
    EXPECT_EQ(0, events.value(0, "dev_hid").type());
}

TEST_F(SerialPortTest, OpenOnOpenPortChangesNothing)
{
    ASSERT_TRUE(port.open(1));
    EXPECT_TRUE(port.open(3));
    EXPECT_EQ(1, port.openFlags());
}

TEST_F(SerialPortTest, CloseThenOpenDeliversEachChunkOnce)
{
    ASSERT_TRUE(port.open(1));
    EXPECT_TRUE(port.close());
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(port.close()) << "second close";
    ASSERT_TRUE(port.open(1));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(pty.send("x"));
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(pty.send("y"));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ("xxxxxy", events.joined());
}

TEST_F(SerialPortTest, WithoutReadFlagNothingIsDelivered)
{
    ASSERT_TRUE(port.open(2));
    ASSERT_TRUE(pty.send("abc"));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(0u, events.eventCount());
}

TEST_F(SerialPortTest, BufferedFlagKeepsACopyReadableAfterTheEvent)
{
    char buf[16];
    EXPECT_EQ(0u, port.read(buf, sizeof buf));
    EXPECT_FALSE(port.waitForReadyRead(0));

    ASSERT_TRUE(port.open(1 | PSerialPort::Buffered));
    ASSERT_TRUE(pty.send("42"));
    ASSERT_TRUE(events.waitForEvents(1));
    EXPECT_TRUE(port.waitForReadyRead(1000));
    EXPECT_EQ(2u, port.availibleBytes());
    EXPECT_EQ(2u, port.read(buf, sizeof buf));
    EXPECT_EQ("42", std::string(buf, 2));
}

TEST_F(SerialPortTest, UnbufferedPortKeepsNoCopy)
{
    ASSERT_TRUE(port.open(1));
    ASSERT_TRUE(pty.send("42"));
    ASSERT_TRUE(events.waitForEvents(1));
    char buf[4];
    EXPECT_EQ(0u, port.availibleBytes());
    EXPECT_EQ(0u, port.read(buf, sizeof buf));
    EXPECT_FALSE(port.waitForReadyRead(10));
}

TEST_F(SerialPortTest, WriteReachesTheDevice)
{
    ASSERT_TRUE(port.open(3));
    EXPECT_EQ(5u, port.write(std::string("hello")));
    EXPECT_EQ("hello", pty.receive());
    EXPECT_EQ(0u, port.write("", 0));
    EXPECT_EQ(0, port.getLastError().code()) << "an empty write leaves the last error alone";
    EXPECT_TRUE(port.waitForBytesWriten(0));
}

TEST(SerialPort, WriteOnClosedPortFailsWith200)
{
    PSerialPort port;
    EXPECT_EQ(0u, port.write("a", 1));
    EXPECT_EQ(200, port.getLastError().code());
    EXPECT_FALSE(port.waitForBytesWriten(0));
    EXPECT_TRUE(port.close()) << "closing a port never opened";
}

TEST_F(SerialPortTest, UnpluggedDeviceIsReportedOnceAndTheReaderGoesQuiet)
{
    ASSERT_TRUE(port.open(1));
    ASSERT_TRUE(pty.send("ab"));
    ASSERT_TRUE(events.waitForEvents(1));
    pty.closeMaster();
    ASSERT_TRUE(events.waitForErrors(1));

    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(300ms);
    ::getrusage(RUSAGE_SELF, &after);
    auto cpuMs = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 +
               (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
    };
    // A reader that restarts failed reads burns a whole core; an idle one almost nothing.
    EXPECT_LT(cpuMs(after) - cpuMs(before), 150.0);
    EXPECT_EQ(1u, events.errorCount());
    EXPECT_EQ(200, port.getLastError().code());
    EXPECT_FALSE(port.getLastError().message().toStdString().empty());
    EXPECT_EQ("ab", events.joined());
    EXPECT_TRUE(port.close());
}

struct OptionCase
{
    const char* name;
    int speed;
    int charSize;
    int stopBits;
    int parity;
    int flow;
    const char* messageEnd; // empty: any message
};

class SerialOptionTest : public ::testing::TestWithParam<OptionCase> {};

// Refused before the line is touched: a line another program left at 50 bits per second stays
// there, whichever setting is refused.
TEST_P(SerialOptionTest, RefusedSettingFailsOpenWithCode2BeforeTheLineIsTouched)
{
    PseudoTerminal pty;
    if (!pty.ready())
        GTEST_SKIP() << "needs root to link a pty under /dev";
    ASSERT_TRUE(pty.setRate(50));
    const OptionCase& c = GetParam();
    PSerialPort port(pty.portId(), c.speed, static_cast<signed char>(c.charSize),
                     static_cast<PSerialPort::StopBits>(c.stopBits),
                     static_cast<PSerialPort::Parity>(c.parity),
                     static_cast<PSerialPort::FlowControl>(c.flow));
    EXPECT_FALSE(port.open(1));
    const PError e = port.getLastError();
    EXPECT_EQ(2, e.code());
    const std::string message = e.message().toStdString();
    EXPECT_EQ(0u, message.find("Неожиданная ошибка приложения :")) << message;
    const std::string end = c.messageEnd;
    if (!end.empty()) {
        EXPECT_EQ(end, message.substr(message.size() - std::min(message.size(), end.size())));
    }
    EXPECT_FALSE(port.isOpen()) << "a failed open releases the device";
    EXPECT_EQ(pty.rate(), 50);
}

INSTANTIATE_TEST_SUITE_P(
    Options, SerialOptionTest,
    ::testing::Values(OptionCase{"speed14400", 14400, 8, 0, 0, 0, ""},
                      OptionCase{"speed56000", 56000, 8, 0, 0, 0, ""},
                      OptionCase{"speed128000", 128000, 8, 0, 0, 0, ""},
                      OptionCase{"speed256000", 256000, 8, 0, 0, 0, ""},
                      OptionCase{"oneAndHalfStopBits", 9600, 8, 1, 0, 0, ""},
                      OptionCase{"charSize4", 9600, 4, 0, 0, 0, "invalid character_size value"},
                      OptionCase{"charSize0", 9600, 0, 0, 0, 0, "invalid character_size value"},
                      OptionCase{"charSize9", 9600, 9, 0, 0, 0, "invalid character_size value"},
                      // Refused by the pty itself, which carries only 8-bit characters, once the
                      // rate is applied.
                      OptionCase{"charSize7OnAPty", 9600, 7, 0, 0, 0, "set_option: Invalid argument"},
                      OptionCase{"stopBits3", 9600, 8, 3, 0, 0, "invalid stop_bits value"},
                      OptionCase{"parity3", 9600, 8, 0, 3, 0, "invalid parity value"},
                      OptionCase{"flow3", 9600, 8, 0, 0, 3, "invalid flow_control value"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

TEST(SerialPort, AcceptedSettingsOpen)
{
    PseudoTerminal pty;
    if (!pty.ready())
        GTEST_SKIP() << "needs root to link a pty under /dev";
    for (int speed : {110, 300, 1200, 9600, 19200, 38400, 57600, 115200}) {
        PSerialPort port(pty.portId(), speed, 8, PSerialPort::TwoStop, PSerialPort::EvenParity,
                         PSerialPort::SoftwareControl);
        EXPECT_TRUE(port.open(1)) << speed << ": " << port.getLastError().toString().toStdString();
    }
}

// The line's output speed as the terminal holds it.
speed_t lineSpeed(int fd)
{
    termios attributes{};
    ::tcgetattr(fd, &attributes);
    return ::cfgetospeed(&attributes);
}

// A speed is a positive rate the line can run at. 0 is no rate: in termios it is B0, which
// hangs a real line up (drops DTR), so the port never sets it.
TEST(SerialPort, OnlyRatesTheLineRunsAtOpen)
{
    PseudoTerminal pty;
    if (!pty.ready())
        GTEST_SKIP() << "needs root to link a pty under /dev";
    const struct {
        int speed;
        bool opens;
        speed_t line; // after the open; B0 never
    } cases[] = {
        {9600, true, B9600}, {0, false, B9600},  {-5, false, B9600},        {12345, false, B9600},
        {115200, true, B115200}, {0, false, B115200}, {-2147483647 - 1, false, B115200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        PSerialPort port(pty.portId(), c.speed, 8, PSerialPort::OneStop, PSerialPort::NoParity,
                         PSerialPort::NoFlowControl);
        EXPECT_EQ(port.open(1), c.opens) << port.getLastError().toString().toStdString();
        EXPECT_EQ(port.isOpen(), c.opens);
        if (!c.opens) {
            // As a rate the library does not know.
            EXPECT_EQ(2, port.getLastError().code());
            EXPECT_EQ("Неожиданная ошибка приложения :set_option: Invalid argument",
                      port.getLastError().message().toStdString());
        }
        EXPECT_EQ(lineSpeed(pty.master()), c.line);
    }
}

TEST(SerialPort, MissingDeviceFailsWith200AndTheSystemReason)
{
    PSerialPort port("ttyKestruneMissing", 9600, 8, PSerialPort::OneStop, PSerialPort::NoParity,
                     PSerialPort::NoFlowControl);
    EXPECT_FALSE(port.open(1));
    const PError e = port.getLastError();
    EXPECT_EQ(200, e.code());
    EXPECT_EQ(0u, e.message().toStdString().find("Не удалось открыть порт(2)"))
        << e.message().toStdString();
    EXPECT_EQ("NativeAPI/piodevice/PSerialPort", e.module().toStdString());
    EXPECT_EQ("open", e.method().toStdString());
}

TEST(SerialPort, PortIdsThatLeaveDevOrNameNoDeviceAreRefused)
{
    const std::string regular = "/dev/shm/kestrune-not-a-tty-" + std::to_string(::getpid());
    const int fd = ::open(regular.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::vector<std::string> ids = {"../tmp/ttyX", "/dev/ttyS0", "..",
                                          "shm/../../etc/passwd", regular.substr(5)};
    for (const std::string& id : ids) {
        PSerialPort port(id, 9600, 8, PSerialPort::OneStop, PSerialPort::NoParity,
                         PSerialPort::NoFlowControl);
        EXPECT_FALSE(port.open(1)) << id;
        EXPECT_EQ(200, port.getLastError().code()) << id;
        EXPECT_FALSE(port.isOpen()) << id;
    }
    ::unlink(regular.c_str());
}

TEST(SerialPortListing, OnlyTheFixedPrefixesReachTheShell)
{
    const std::string marker = "/tmp/kestrune-listing-" + std::to_string(::getpid());
    EXPECT_TRUE(PSerialPort::findDeviceNames(("tty\"; touch " + marker + "; \"").c_str()).empty());
    EXPECT_NE(0, ::access(marker.c_str(), F_OK));
    for (const std::string& name : PSerialPort::findDeviceNames("ttyS"))
        EXPECT_EQ(0u, name.find("ttyS")) << "names are listed without /dev/: " << name;
}

// What a process started by the host holds open: the targets of its descriptors.
std::string descriptorsOfAChild()
{
    std::string out;
    FILE* child = ::popen("ls -l /proc/$$/fd", "r");
    if (!child)
        return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, child))
        out += buffer;
    ::pclose(child);
    return out;
}

TEST_F(SerialPortTest, ProcessesStartedWhileOpenDoNotInheritThePort)
{
    ASSERT_TRUE(port.open(1)) << port.getLastError().toString().toStdString();
    const std::string held = descriptorsOfAChild();
    ASSERT_NE(held.find(" -> "), std::string::npos) << "the child lists its descriptors: " << held;
    EXPECT_EQ(held.find(pty.slavePath()), std::string::npos) << held;
}

} // namespace
