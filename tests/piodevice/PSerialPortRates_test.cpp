// The rates a port runs its line at in each direction. Linux keeps an input rate apart from the
// output's (CIBAUD, set through termios2), which glibc's termios neither sets nor reads: a program
// that honours split rates may leave a line so, and a port that set only the output would read
// the scanner at the input rate it found.
#include "PSerialPort.h"

#include "../support/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <string>

namespace {

// A device whose driver keeps the rate it takes input at whatever a program sets, while one is
// named here: its line's TCSETS2 requests go through with the input rate the line has (a line
// found with one apart keeps it; one whose input follows the output goes on following it).
std::atomic<dev_t> g_inputRateKeptBy{0};

bool keepsItsInputRate(int fd)
{
    const dev_t device = g_inputRateKeptBy.load();
    struct stat st;
    return device != 0 && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device;
}

} // namespace

// Stands for the system's ioctl in this program, the port's calls among them, and passes every
// request on; see g_inputRateKeptBy.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    static const auto next = reinterpret_cast<int (*)(int, unsigned long, ...)>(::dlsym(RTLD_NEXT, "ioctl"));
    va_list args;
    va_start(args, request);
    void* const argument = va_arg(args, void*);
    va_end(args);
    if (request != kerneltermios::kWrite || !argument || !keepsItsInputRate(fd))
        return next(fd, request, argument);
    PKernelTermios running;
    if (next(fd, kerneltermios::kRead, &running) != 0)
        return -1;
    PKernelTermios asked = *static_cast<const PKernelTermios*>(argument);
    asked.c_cflag = (asked.c_cflag & ~static_cast<std::uint32_t>(CIBAUD)) | (running.c_cflag & CIBAUD);
    asked.c_ispeed = running.c_ispeed;
    return next(fd, request, &asked);
}

namespace {

struct FoundRates
{
    int input;
    int output;
    int speed; // asked of the port
};

// Each line as found: both rates custom; input named in CIBAUD under a custom output; input named
// in CIBAUD with the output already at the speed asked; and the same the other way round.
const FoundRates kFound[] = {
    {31250, 250000, 9600}, {1200, 123457, 9600}, {50, 9600, 9600}, {50, 9600, 115200}, {9600, 1200, 9600},
};

std::string described(const FoundRates& c)
{
    return "found input " + std::to_string(c.input) + ", output " + std::to_string(c.output) + "; opened at " +
           std::to_string(c.speed);
}

class SerialRates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!pty.ready())
            GTEST_SKIP() << "needs root to link a pty under /dev";
    }

    // The line as another program left it: cooked, at the rates found.
    TermiosState leave(const FoundRates& c)
    {
        EXPECT_TRUE(pty.leaveLine(c.output));
        EXPECT_TRUE(pty.setRates(c.input, c.output));
        return pty.line();
    }

    PSerialPort port(int speed, PSerialPort::Parity parity = PSerialPort::NoParity) const
    {
        return PSerialPort(pty.portId(), speed, 8, PSerialPort::OneStop, parity, PSerialPort::NoFlowControl);
    }

    PseudoTerminal pty;
};

// Open runs both directions at the speed asked; a setting refused on such a line puts it back
// with both of its rates.
TEST_F(SerialRates, OpenRunsBothDirectionsAtTheSpeedAsked)
{
    for (const FoundRates& c : kFound) {
        SCOPED_TRACE(described(c));
        const TermiosState found = leave(c);
        ASSERT_EQ(pty.inputRate(), c.input);
        {
            PSerialPort opened(port(c.speed));
            EXPECT_TRUE(opened.open(1)) << opened.getLastError().toString().toStdString();
            EXPECT_EQ(pty.rate(), c.speed);
            EXPECT_EQ(pty.inputRate(), c.speed);
            EXPECT_TRUE(opened.close());
        }

        ASSERT_EQ(leave(c), found) << "the same line again";
        // A pty runs without parity whatever it is asked: refused after every setting was made.
        PSerialPort refused(port(c.speed, PSerialPort::OddParity));
        EXPECT_FALSE(refused.open(1));
        EXPECT_EQ(2, refused.getLastError().code());
        EXPECT_EQ(pty.line(), found);
    }
}

// A line that will not take the speed for input too is refused as a speed the line cannot run at
// is, and stays as found; one whose input already runs at the speed opens.
TEST_F(SerialRates, ALineThatKeepsItsInputRateOpensOnlyWhereItRunsAtTheSpeed)
{
    struct stat st;
    ASSERT_EQ(0, ::stat(pty.slavePath().c_str(), &st));
    for (const FoundRates& c : kFound) {
        SCOPED_TRACE(described(c));
        const TermiosState found = leave(c);
        const bool opens = c.input == c.speed;
        PSerialPort kept(port(c.speed));
        g_inputRateKeptBy = st.st_rdev;
        EXPECT_EQ(kept.open(1), opens) << kept.getLastError().toString().toStdString();
        g_inputRateKeptBy = 0;
        EXPECT_EQ(kept.isOpen(), opens);
        if (opens) {
            EXPECT_EQ(pty.rate(), c.speed);
            EXPECT_EQ(pty.inputRate(), c.speed);
        } else {
            EXPECT_EQ(2, kept.getLastError().code());
            EXPECT_EQ("Неожиданная ошибка приложения :set_option: Invalid argument",
                      kept.getLastError().message().toStdString());
            EXPECT_EQ(pty.line(), found);
        }
    }
}

} // namespace
