/*
 * Tests PSerialPort against a pseudo-terminal linked under /dev. Bytes sent on the terminal's
 * master side must arrive as serial events carrying device fields, and writes must reach the
 * master. Refused settings, locked or missing devices and a reader that cannot start must make
 * open fail with a set error code and leave the terminal's termios state exactly as it was found.
 * Fixture tests get a port configured in SetUp and open it themselves; the other tests build their
 * own PseudoTerminal and port. EventCollector gathers what the port reports through its callbacks,
 * so tests wait on counts rather than on timing.
 */
#include "PSerialPort.h"

#include "../support/EventCollector.h"
#include "../support/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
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
    // Skips rather than fails when the pty cannot be linked, so every fixture test depends on
    // ready(). Only settings are made here, never open, because each test chooses its own open
    // flags.
    void SetUp() override
    {
        if (!pty.ready())
            GTEST_SKIP() << "needs root to link a pty under /dev";
        port.setPortID(pty.portId());
        port.setBaudRate(9600);
        port.setCharSize(8);
        // Events and errors come from the port's reader, not from the test's own call, which is
        // why tests wait on the collector after each send instead of checking at once.
        port.setCallback([this](PEvent* e) { events.onEvent(e); });
        port.setErrorCallback([this](const PError& e) { events.onError(e); });
    }

    // Declared before the port, so the pty exists before SetUp gives the port its id.
    PseudoTerminal pty;
    PSerialPort port;
    EventCollector events;
};

// Opened with flag 1, as most tests here are; one chunk "123\r" must become one event. The alias
// parameter, set before open, comes back as dev_alias, dev_id is the pty's own id, and the
// keyboard fields stay empty.
TEST_F(SerialPortTest, EachReadBecomesOneSerialEvent)
{
    port.setParameter("alias", PVariant("front desk"));
    // The last error is streamed only on failure, so a broken open shows its reason in the test
    // log.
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

// A second open with other flags (3) reports success but does not reopen; the flags stay those of
// the first open.
TEST_F(SerialPortTest, OpenOnOpenPortChangesNothing)
{
    ASSERT_TRUE(port.open(1));
    EXPECT_TRUE(port.open(3));
    EXPECT_EQ(1, port.openFlags());
}

// A second close on a closed port still returns true. After reopening, each byte must arrive
// exactly once in order: "xxxxxy" and nothing more.
TEST_F(SerialPortTest, CloseThenOpenDeliversEachChunkOnce)
{
    ASSERT_TRUE(port.open(1));
    EXPECT_TRUE(port.close());
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(port.close()) << "second close";
    ASSERT_TRUE(port.open(1));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(pty.send("x"));
        // The 10 ms gaps let each byte be read as its own chunk. The 100 ms sleep after "y" stands
        // in for a count wait, because the number of events depends on how the reads split.
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(pty.send("y"));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ("xxxxxy", events.joined());
}

// Flags 2 lack bit 1; the bytes are written into the pty, yet no event arrives within 100 ms.
TEST_F(SerialPortTest, WithoutReadFlagNothingIsDelivered)
{
    ASSERT_TRUE(port.open(2));
    ASSERT_TRUE(pty.send("abc"));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(0u, events.eventCount());
}

// Before open, read returns 0 and a zero-timeout wait is false. With Buffered added to 1, the
// bytes of an event also stay readable: 2 bytes are available and read returns "42".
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

// Without Buffered, the event takes the bytes; nothing is left to read, and the 10 ms wait times
// out.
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

// write returns the byte count sent ("hello" gives 5). An empty write returns 0 and keeps error
// code 0.
TEST_F(SerialPortTest, WriteReachesTheDevice)
{
    ASSERT_TRUE(port.open(3));
    EXPECT_EQ(5u, port.write(std::string("hello")));
    EXPECT_EQ("hello", pty.receive());
    EXPECT_EQ(0u, port.write("", 0));
    EXPECT_EQ(0, port.getLastError().code()) << "an empty write leaves the last error alone";
    EXPECT_TRUE(port.waitForBytesWriten(0));
}

// A never-opened port: write gives 0 and sets code 200, waitForBytesWriten is false, and close
// still succeeds.
TEST(SerialPort, WriteOnClosedPortFailsWith200)
{
    PSerialPort port;
    EXPECT_EQ(0u, port.write("a", 1));
    EXPECT_EQ(200, port.getLastError().code());
    EXPECT_FALSE(port.waitForBytesWriten(0));
    EXPECT_TRUE(port.close()) << "closing a port never opened";
}

// Closing the master stands for an unplugged device. Exactly one error must be reported, with code
// 200 and a non-empty message. The bytes read before it still arrive once.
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
    // Adds user and system CPU time of the whole process in milliseconds. For example, 0 s and
    // 250000 µs user with 50000 µs system gives 300.0.
    auto cpuMs = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 +
               (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
    };
    // A reader that restarts failed reads burns a whole core; an idle one almost nothing.
    EXPECT_LT(cpuMs(after) - cpuMs(before), 150.0);
    // A reader that reported the failure again on every retry would raise this count above one.
    EXPECT_EQ(1u, events.errorCount());
    EXPECT_EQ(200, port.getLastError().code());
    EXPECT_FALSE(port.getLastError().message().toStdString().empty());
    EXPECT_EQ("ab", events.joined());
    EXPECT_TRUE(port.close());
}

// name becomes the test's suffix. speed through flow go straight to the constructor. messageEnd is
// the expected tail of the error message.
struct OptionCase
{
    const char* name;
    int speed;
    int charSize;
    int stopBits;
    int parity;
    int flow;
    const char* messageEnd; // empty: any message
    int foundAt = 50;       // the rate another program left the line at
};

class SerialOptionTest : public ::testing::TestWithParam<OptionCase> {};

// A line another program left cooked at 50 bits per second, or at a custom rate termios does not
// list, stays exactly so, whichever setting is refused: one the port refuses before it opens the
// line, one the device refuses, or one the device takes without carrying it.
TEST_P(SerialOptionTest, RefusedSettingFailsOpenWithCode2AndLeavesTheLineAsFound)
{
    // Each case has its own pty, so the state found is never one a previous case left.
    PseudoTerminal pty;
    if (!pty.ready())
        GTEST_SKIP() << "needs root to link a pty under /dev";
    const OptionCase& c = GetParam();
    // leaveLine puts the line in cooked mode at foundAt; that snapshot is what a failed open must
    // leave in place.
    ASSERT_TRUE(pty.leaveLine(c.foundAt));
    const TermiosState found = pty.line();
    PSerialPort port(pty.portId(), c.speed, static_cast<signed char>(c.charSize),
                     static_cast<PSerialPort::StopBits>(c.stopBits),
                     static_cast<PSerialPort::Parity>(c.parity),
                     static_cast<PSerialPort::FlowControl>(c.flow));
    EXPECT_FALSE(port.open(1));
    const PError e = port.getLastError();
    EXPECT_EQ(2, e.code());
    const std::string message = e.message().toStdString();
    // Every refusal carries the same fixed prefix. When messageEnd is set, the message must also
    // end with it.
    EXPECT_EQ(0u, message.find("Неожиданная ошибка приложения :")) << message;
    const std::string end = c.messageEnd;
    if (!end.empty()) {
        // The min keeps substr in range when the message is shorter than the expected end. Message
        // size 10 and end size 25 give substr(0), the whole message, so the check fails instead of
        // throwing.
        EXPECT_EQ(end, message.substr(message.size() - std::min(message.size(), end.size())));
    }
    // A failed open must also release the device, not only report the error.
    EXPECT_FALSE(port.isOpen()) << "a failed open releases the device";
    EXPECT_EQ(pty.line(), found);
}

// Speeds 14400, 56000, 128000, 256000 and 1.5 stop bits are refused without a fixed tail. Values
// outside the enums or 5 to 8 bits are refused with a named message. The set_option cases are
// refused by the device itself, and the last case starts from a line at 250000.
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
                      OptionCase{"stopBits3", 9600, 8, 3, 0, 0, "invalid stop_bits value"},
                      OptionCase{"parity3", 9600, 8, 0, 3, 0, "invalid parity value"},
                      OptionCase{"flow3", 9600, 8, 0, 0, 3, "invalid flow_control value"},
                      // A pty carries only 8-bit characters without parity: it refuses 6 or 7
                      // data bits at the rate it runs at, and takes them with a new rate, or 5
                      // and a parity, but goes on with 8 bits and none.
                      OptionCase{"charSize7AtTheRateFound", 50, 7, 0, 0, 0, "set_option: Invalid argument"},
                      OptionCase{"charSize6AtTheRateFound", 50, 6, 0, 0, 0, "set_option: Invalid argument"},
                      OptionCase{"charSize7", 9600, 7, 0, 0, 0, "set_option: Invalid argument"},
                      OptionCase{"charSize5", 9600, 5, 0, 0, 0, "set_option: Invalid argument"},
                      OptionCase{"charSize5AtTheRateFound", 50, 5, 0, 0, 0, "set_option: Invalid argument"},
                      OptionCase{"oddParity", 9600, 8, 0, 1, 0, "set_option: Invalid argument"},
                      OptionCase{"evenParity", 50, 8, 0, 2, 0, "set_option: Invalid argument"},
                      OptionCase{"charSize7AtACustomRateFound", 9600, 7, 0, 0, 0, "set_option: Invalid argument",
                                 250000}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// Once open the line runs raw, as asked: the scanner's bytes reach the port untouched.
TEST(SerialPort, AcceptedSettingsOpen)
{
    // Each round first puts the line back in cooked mode at 50, so every check sees only what the
    // port set.
    PseudoTerminal pty;
    if (!pty.ready())
        GTEST_SKIP() << "needs root to link a pty under /dev";
    for (int speed : {110, 300, 1200, 9600, 19200, 38400, 57600, 115200}) {
        ASSERT_TRUE(pty.leaveLine(50));
        PSerialPort port(pty.portId(), speed, 8, PSerialPort::TwoStop, PSerialPort::NoParity,
                         PSerialPort::SoftwareControl);
        EXPECT_TRUE(port.open(1)) << speed << ": " << port.getLastError().toString().toStdString();
        const TermiosState line = pty.line();
        EXPECT_EQ(pty.rate(), speed);
        // TwoStop and NoParity with 8 bits must give CS8 and CSTOPB with PARENB clear.
        EXPECT_EQ(line.c_cflag & (CSIZE | CSTOPB | PARENB), static_cast<tcflag_t>(CS8 | CSTOPB));
        // SoftwareControl turns on IXON and IXOFF, while ICRNL must be off so a carriage return
        // reaches the port unchanged.
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL), static_cast<tcflag_t>(IXON | IXOFF));
        EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(line.c_oflag & OPOST, 0u);
    }
}

// A speed is a positive rate the line can run at. 0 is no rate: in termios it is B0, which
// hangs a real line up (drops DTR), so the port never sets it.
TEST(SerialPort, OnlyRatesTheLineRunsAtOpen)
{
    PseudoTerminal pty;
    if (!pty.ready())
        GTEST_SKIP() << "needs root to link a pty under /dev";
    // 0 appears twice, so a refusal is also checked after 115200 was accepted. INT_MIN is written
    // as -2147483647 - 1 because the literal 2147483648 does not fit an int.
    const struct {
        int speed;
        int runsAt; // 0: refused, the line stays as it was
    } cases[] = {
        {9600, 9600}, {0, 0},  {-5, 0},  {12345, 0}, {115200, 115200}, {0, 0}, {-2147483647 - 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        // Taken afresh each round, since an accepted rate changes the line and a refused one must
        // then leave that new state.
        const TermiosState before = pty.line();
        PSerialPort port(pty.portId(), c.speed, 8, PSerialPort::OneStop, PSerialPort::NoParity,
                         PSerialPort::NoFlowControl);
        const bool opens = c.runsAt != 0;
        EXPECT_EQ(port.open(1), opens) << port.getLastError().toString().toStdString();
        EXPECT_EQ(port.isOpen(), opens);
        if (opens) {
            EXPECT_EQ(pty.rate(), c.runsAt);
        } else {
            // As a rate the library does not know.
            EXPECT_EQ(2, port.getLastError().code());
            EXPECT_EQ("Неожиданная ошибка приложения :set_option: Invalid argument",
                      port.getLastError().message().toStdString());
            EXPECT_EQ(pty.line(), before);
        }
    }
}

// Threads started while it lives get no stack, so the system refuses them.
class ThreadsCannotStart
{
public:
    // Saves the process's default thread attributes, then sets a default stack size of 2^62 bytes
    // (4611686018427387904), far beyond any address space, so threads created with defaults fail.
    // Uses the glibc pthread_getattr_default_np and pthread_setattr_default_np calls.
    ThreadsCannotStart()
    {
        // m_before is only initialized when this call succeeds, which is why the destructor
        // destroys it only when m_saved is true.
        m_saved = ::pthread_getattr_default_np(&m_before) == 0;
        pthread_attr_t huge;
        ::pthread_attr_init(&huge);
        ::pthread_attr_setstacksize(&huge, std::size_t(1) << 62);
        // Set only after a successful save, so the destructor never restores attributes it did not
        // read.
        m_set = m_saved && ::pthread_setattr_default_np(&huge) == 0;
        ::pthread_attr_destroy(&huge);
    }
    ~ThreadsCannotStart()
    {
        if (m_set)
            ::pthread_setattr_default_np(&m_before);
        if (m_saved)
            ::pthread_attr_destroy(&m_before);
    }
    bool set() const { return m_set; }

private:
    pthread_attr_t m_before;
    bool m_saved = false;
    bool m_set = false;
};

// Every setting taken, but no reader to read the line: it goes back as it was found.
TEST(SerialPort, AReaderThatCannotStartLeavesTheLineAsFound)
{
    // The failed open must undo everything it did: the line stays as found, and openHere counts 1.
    // Once the guard's scope ends, a plain open works again.
    PseudoTerminal pty;
    if (!pty.ready())
        GTEST_SKIP() << "needs root to link a pty under /dev";
    ASSERT_TRUE(pty.leaveLine(50));
    const TermiosState found = pty.line();
    PSerialPort port(pty.portId(), 9600, 8, PSerialPort::OneStop, PSerialPort::NoParity,
                     PSerialPort::NoFlowControl);
    {
        // Thread creation is blocked only around this open; the closing brace restores the
        // defaults before the open that follows.
        const ThreadsCannotStart noThreads;
        ASSERT_TRUE(noThreads.set());
        EXPECT_FALSE(port.open(1));
    }
    EXPECT_EQ(2, port.getLastError().code());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(pty.line(), found);
    EXPECT_EQ(pty.openHere(), 1) << "only the terminal's own end is open";
    EXPECT_TRUE(port.open(1)) << "threads start again";
}

// Serial tools lock the port they read, so that two readers never split a scanner's bytes: a
// port another process or another port holds does not open, and its line stays as found. The
// lock goes when the port closes.
TEST(SerialPort, APortHeldElsewhereDoesNotOpenUntilItIsLetGo)
{
    PseudoTerminal pty;
    if (!pty.ready())
        GTEST_SKIP() << "needs root to link a pty under /dev";
    PSerialPort port(pty.portId(), 9600, 8, PSerialPort::OneStop, PSerialPort::NoParity,
                     PSerialPort::NoFlowControl);
    // Each refusal starts from a line in cooked mode at 50. The message must begin with the fixed
    // prefix and the EWOULDBLOCK number in parentheses, the errno a non-blocking lock attempt
    // reports when the lock is held.
    const auto expectRefused = [&] {
        ASSERT_TRUE(pty.leaveLine(50));
        const TermiosState found = pty.line();
        EXPECT_FALSE(port.open(1));
        EXPECT_EQ(200, port.getLastError().code());
        const std::string message = port.getLastError().message().toStdString();
        EXPECT_EQ(0u, message.find("Не удалось открыть порт(" + std::to_string(EWOULDBLOCK) + ")")) << message;
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(pty.line(), found);
    };
    {
        // Holder takes the lock from another process; held() tells whether it got it.
        const PseudoTerminal::Holder other(pty);
        ASSERT_TRUE(other.held());
        expectRefused();
    }
    {
        // A second port in this same process is refused too, so the lock belongs to the open port,
        // not the process.
        PSerialPort first(pty.portId(), 9600, 8, PSerialPort::OneStop, PSerialPort::NoParity,
                          PSerialPort::NoFlowControl);
        ASSERT_TRUE(first.open(1)) << first.getLastError().toString().toStdString();
        expectRefused();
        EXPECT_FALSE(PseudoTerminal::Holder(pty).held()) << "nor does another process get it";
        EXPECT_TRUE(first.close());
    }
    ASSERT_TRUE(port.open(1)) << port.getLastError().toString().toStdString();
    EXPECT_TRUE(port.close());
    // After close a new Holder gets the lock, so close releases it.
    EXPECT_TRUE(PseudoTerminal::Holder(pty).held()) << "the lock goes with the port";
}

TEST(SerialPort, MissingDeviceFailsWith200AndTheSystemReason)
{
    // The id names no device. The message starts with the prefix and the open's errno in
    // parentheses, and module and method name where it failed.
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
    // Creates a real file that is not a terminal. The pid in its name keeps parallel runs apart.
    const int fd = ::open(regular.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Ids that climb out of /dev, an absolute path, "..", and the regular file named relative to
    // /dev. substr(5) strips "/dev/" and leaves "shm/kestrune-not-a-tty-<pid>". Each must fail
    // with code 200.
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
    // A prefix carrying shell syntax must list nothing and run nothing: the file its embedded
    // touch would create must not exist.
    EXPECT_TRUE(PSerialPort::findDeviceNames(("tty\"; touch " + marker + "; \"").c_str()).empty());
    EXPECT_NE(0, ::access(marker.c_str(), F_OK));
    // Every name listed for "ttyS" must start with "ttyS" itself, not with "/dev/".
    for (const std::string& name : PSerialPort::findDeviceNames("ttyS"))
        EXPECT_EQ(0u, name.find("ttyS")) << "names are listed without /dev/: " << name;
}

// What a process started by the host holds open: the targets of its descriptors.
std::string descriptorsOfAChild()
{
    std::string out;
    // $$ is expanded by the child shell to its own pid, so the listing shows the descriptors that
    // child inherited from this process.
    FILE* child = ::popen("ls -l /proc/$$/fd", "r");
    if (!child)
        return out;
    char buffer[512];
    // Reads in 512-byte pieces; fgets stops at each newline, so lines longer than the buffer are
    // simply appended in parts.
    while (std::fgets(buffer, sizeof buffer, child))
        out += buffer;
    ::pclose(child);
    return out;
}

TEST_F(SerialPortTest, ProcessesStartedWhileOpenDoNotInheritThePort)
{
    ASSERT_TRUE(port.open(1)) << port.getLastError().toString().toStdString();
    const std::string held = descriptorsOfAChild();
    // The " -> " of a symlink listing proves the listing ran; without it, an absent slave path
    // would prove nothing.
    ASSERT_NE(held.find(" -> "), std::string::npos) << "the child lists its descriptors: " << held;
    // The port's descriptor must not be inherited by the child, so a process started while the
    // port is open cannot read it.
    EXPECT_EQ(held.find(pty.slavePath()), std::string::npos) << held;
}

} // namespace
