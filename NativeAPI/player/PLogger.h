#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>

class PLoggerPrivate;

// Thread-safe text writer: every write is done under the logger's mutex, flushed at once,
// and followed by clearing the stream's error state so that one failed write does not
// silence the next.
class PLogger {
public:
    // Open-mode bits as the callers pass them (48 starts a fresh file, 17 appends).
    enum OpenMode { Append = 1, AtEnd = 2, Binary = 4, In = 8, Out = 16, Truncate = 32 };

    PLogger();
    // Writes to a stream the logger does not own.
    explicit PLogger(std::ostream* stream);
    PLogger(std::string const& path, int mode);
    PLogger(PLogger const&) = delete;
    PLogger& operator=(PLogger const&) = delete;
    ~PLogger();

    // Keeps a usable stream; otherwise opens the file (mode plus Out) and owns the stream
    // even when the file could not be opened, so that a later open tries again.
    bool open(std::string const& path, int mode);
    bool close();
    bool isOpened() const;

    // printf-style note of at most 4095 characters; -1 without a usable stream.
    int addNote(char const* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    PLogger& operator<<(short value);
    PLogger& operator<<(unsigned short value);
    PLogger& operator<<(int value);
    PLogger& operator<<(unsigned int value);
    PLogger& operator<<(long value);
    PLogger& operator<<(unsigned long value);
    PLogger& operator<<(long long value);
    PLogger& operator<<(unsigned long long value);
    PLogger& operator<<(float value);
    PLogger& operator<<(double value);
    PLogger& operator<<(long double value);
    PLogger& operator<<(bool value);
    PLogger& operator<<(std::string const& text);

private:
    std::unique_ptr<PLoggerPrivate> d;
};

// The write primitive: under the mutex, reads the stream pointer, writes the value when the
// stream is usable, flushes and clears the stream's error state. The pointer is passed by
// reference so that a close on another thread is never raced. Answers whether it wrote.
template <typename T>
bool writeToOutput(std::mutex& mutex, std::ostream* const& stream, T const& value);

// Default log directory of the build, with its trailing separator.
std::string pGetDefaultLogFilePath();
// prefix, "_x" and the pointer width, "_t" and the thread id, "_", the local time as
// "%Y%m%d%H%M%S", suffix.
std::string pGetLogFileName(std::string const& prefix, std::string const& suffix);
// The local time formatted by a strftime pattern; empty when it does not fit 255 characters.
std::string getCurrentTimeString(std::string const& pattern);
