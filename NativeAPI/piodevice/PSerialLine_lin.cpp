// The kernel's own form of the line: glibc's tcgetattr and tcsetattr carry no custom rate, so a
// line another program left at one would come back at the rate set last. <asm/termbits.h>
// cannot share a source with <termios.h>: it is here only to hold our declaration to it.
#include "PSerialLine.h"

#include "PKernelTermios_lin.h"

#include <asm/termbits.h>

#include <cstddef>

static_assert(sizeof(PKernelTermios) == sizeof(termios2), "the kernel's struct termios2");
static_assert(offsetof(PKernelTermios, c_line) == offsetof(termios2, c_line) &&
                  offsetof(PKernelTermios, c_cc) == offsetof(termios2, c_cc) &&
                  sizeof(PKernelTermios::c_cc) == sizeof(termios2::c_cc) &&
                  offsetof(PKernelTermios, c_ispeed) == offsetof(termios2, c_ispeed) &&
                  offsetof(PKernelTermios, c_ospeed) == offsetof(termios2, c_ospeed),
              "the kernel's struct termios2");
static_assert(kerneltermios::kRead == TCGETS2 && kerneltermios::kWrite == TCSETS2, "the kernel's requests");
static_assert(kerneltermios::kOtherRate == BOTHER && kerneltermios::kInputRateShift == IBSHIFT,
              "the kernel's rate fields");

struct PSerialLine::Settings
{
    PKernelTermios line;
};

PSerialLine::PSerialLine() : m_settings(new Settings{}) {}

PSerialLine::~PSerialLine() = default;

bool PSerialLine::read(int fd)
{
    return ::ioctl(fd, kerneltermios::kRead, &m_settings->line) == 0;
}

bool PSerialLine::restore(int fd) const
{
    return ::ioctl(fd, kerneltermios::kWrite, &m_settings->line) == 0;
}

bool PSerialLine::inputAtOutputRate() const
{
    return m_settings->line.c_ispeed == m_settings->line.c_ospeed;
}

bool PSerialLine::setInputRateToOutput(int fd)
{
    PKernelTermios line;
    if (::ioctl(fd, kerneltermios::kRead, &line) != 0)
        return false;
    if (line.c_ispeed == line.c_ospeed)
        return true;
    // The input named as the output is, a custom rate by its speed.
    line.c_cflag = (line.c_cflag & ~CIBAUD) | ((line.c_cflag & CBAUD) << IBSHIFT);
    line.c_ispeed = line.c_ospeed;
    return ::ioctl(fd, kerneltermios::kWrite, &line) == 0;
}
