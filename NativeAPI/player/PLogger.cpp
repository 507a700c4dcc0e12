/*
 * Writes log text under one mutex to a stream that is either handed in or opened from a path and
 * then owned. Every write goes through writeToOutput, which checks the stream, writes, flushes and
 * clears its error state. open, close and isOpened take the same mutex. The name helpers build a
 * log file name from a prefix, the pointer width, the thread id and the local time.
 */
#include "PLogger.h"

#include "PCurrentThread.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

class PLoggerPrivate {
public:
    bool ownsStream = false;
    std::mutex mutex;
    std::ostream* stream = nullptr;

    bool usable() const { return stream && stream->good(); }

    void release()
    {
        // Only a stream opened by open() is deleted; a stream passed to the constructor is just
        // dropped.
        if (ownsStream)
            delete stream;
        stream = nullptr;
        ownsStream = false;
    }
};

template <typename T>
bool writeToOutput(std::mutex& mutex, std::ostream* const& stream, T const& value)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!stream || !stream->good())
        return false;
    *stream << value;
    stream->flush();
    stream->clear();
    return true;
}

// Explicit instantiation, so code in other files can use the std::string form without seeing the
// template body.
template bool writeToOutput<std::string>(std::mutex&, std::ostream* const&, std::string const&);

namespace {

// The mode's bits are fixed by the callers; the standard flags' values differ between libraries.
std::ios_base::openmode toOpenMode(int mode)
{
    // Out is always set, so the Out bit itself is never checked. For example, 48 (Out|Truncate)
    // gives out|trunc and 17 (Append|Out) gives out|app.
    std::ios_base::openmode result = std::ios_base::out;
    if (mode & PLogger::Append)
        result |= std::ios_base::app;
    if (mode & PLogger::AtEnd)
        result |= std::ios_base::ate;
    if (mode & PLogger::Binary)
        result |= std::ios_base::binary;
    if (mode & PLogger::In)
        result |= std::ios_base::in;
    if (mode & PLogger::Truncate)
        result |= std::ios_base::trunc;
    return result;
}

} // namespace

PLogger::PLogger() : d(new PLoggerPrivate) {}

PLogger::PLogger(std::ostream* stream) : PLogger()
{
    d->stream = stream;
}

PLogger::PLogger(std::string const& path, int mode) : PLogger()
{
    open(path, mode);
}

PLogger::~PLogger()
{
    d->release();
}

bool PLogger::open(std::string const& path, int mode)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // A usable stream is kept even when path names another file.
    if (d->usable())
        return true;
    d->release();
    d->stream = new std::ofstream(path, toOpenMode(mode));
    d->ownsStream = true;
    return d->usable();
}

bool PLogger::close()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->release();
    return true;
}

bool PLogger::isOpened() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->usable();
}

int PLogger::addNote(char const* format, ...)
{
    char buffer[4096];
    va_list args;
    va_start(args, format);
    int const length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf answers the full length it wanted. An answer of 0 or below writes nothing and is
    // returned as it is only while a stream is open.
    if (length <= 0)
        return isOpened() ? length : -1;
    // A longer note is cut to what the buffer holds.
    int const written = length < static_cast<int>(sizeof buffer) ? length : static_cast<int>(sizeof buffer) - 1;
    // For example, a 5000-character note writes 4095 characters and returns 4095.
    if (!writeToOutput(d->mutex, d->stream, std::string(buffer, static_cast<size_t>(written))))
        return -1;
    return written;
}

// Each overload writes through writeToOutput, ignores whether it wrote, and returns the logger so
// calls can be chained.
#define PLOGGER_WRITE(Type)                           \
    PLogger& PLogger::operator<<(Type value)          \
    {                                                 \
        writeToOutput(d->mutex, d->stream, value);    \
        return *this;                                 \
    }

PLOGGER_WRITE(short)
PLOGGER_WRITE(unsigned short)
PLOGGER_WRITE(int)
PLOGGER_WRITE(unsigned int)
PLOGGER_WRITE(long)
PLOGGER_WRITE(unsigned long)
PLOGGER_WRITE(long long)
PLOGGER_WRITE(unsigned long long)
PLOGGER_WRITE(float)
PLOGGER_WRITE(double)
PLOGGER_WRITE(long double)
PLOGGER_WRITE(bool)
PLOGGER_WRITE(std::string const&)

#undef PLOGGER_WRITE

std::string getCurrentTimeString(std::string const& pattern)
{
    std::time_t const now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    if (localtime_s(&local, &now) != 0)
        return std::string();
#else
    if (!localtime_r(&now, &local))
        return std::string();
#endif
    char buffer[256];
    // strftime answers 0 when the result does not fit, which gives an empty string.
    size_t const length = std::strftime(buffer, sizeof buffer, pattern.c_str(), &local);
    return std::string(buffer, length);
}

std::string pGetLogFileName(std::string const& prefix, std::string const& suffix)
{
    std::ostringstream name;
    name << prefix << "_x" << sizeof(void*) * 8 << "_t" << PCurrentThread::getId() << "_";
    std::string const time = getCurrentTimeString("%Y%m%d%H%M%S");
    // For prefix log and suffix .txt on a 64-bit build in thread 7, the name is log_x64_t7_, then
    // 14 time digits, then .txt. Without a readable time, a std::rand value takes the digits'
    // place.
    if (time.empty())
        name << std::rand();
    else
        name << time;
    name << suffix;
    return name.str();
}
