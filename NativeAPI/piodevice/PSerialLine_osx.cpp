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

bool PSerialLine::inputAtOutputRate() const
{
    return ::cfgetispeed(&m_settings->line) == ::cfgetospeed(&m_settings->line);
}

bool PSerialLine::setInputRateToOutput(int fd)
{
    termios line;
    if (::tcgetattr(fd, &line) != 0)
        return false;
    const speed_t output = ::cfgetospeed(&line);
    if (::cfgetispeed(&line) == output)
        return true;
    return ::cfsetispeed(&line, output) == 0 && ::tcsetattr(fd, TCSANOW, &line) == 0;
}
