// The kernel's own form of the line: glibc's tcgetattr and tcsetattr carry no custom rate, so a
// line another program left at one would come back at the rate set last. <asm/termbits.h>
// cannot share a source with <termios.h>.
#include "PSerialLine.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

struct PSerialLine::Settings
{
    struct termios2 line;
};

PSerialLine::PSerialLine() : m_settings(new Settings{}) {}

PSerialLine::~PSerialLine() = default;

bool PSerialLine::read(int fd)
{
    return ::ioctl(fd, TCGETS2, &m_settings->line) == 0;
}

bool PSerialLine::restore(int fd) const
{
    return ::ioctl(fd, TCSETS2, &m_settings->line) == 0;
}
