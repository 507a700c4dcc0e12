// The system's termios holds the whole line, its rates among the rest.
#include "PSerialLine.h"

#include <termios.h>

struct PSerialLine::Settings
{
    termios line;
};

PSerialLine::PSerialLine() : m_settings(new Settings{}) {}

PSerialLine::~PSerialLine() = default;

bool PSerialLine::read(int fd)
{
    return ::tcgetattr(fd, &m_settings->line) == 0;
}

bool PSerialLine::restore(int fd) const
{
    return ::tcsetattr(fd, TCSANOW, &m_settings->line) == 0;
}
