#pragma once

#include "DebugMessageContext.h"

#include <memory>
#include <string>

class PDebugPrivate;
class PLogger;

// A one-shot debug message: filled with operator<< or write(), delivered by its destructor
// to its own handler (if it was made with one) and, when its level passes the process-wide
// debug level, to the process-wide handler first.
class PDebug {
public:
    explicit PDebug(unsigned short level);
    // A message of level 10 that always reaches the given handler.
    explicit PDebug(PDebugMessageHandler const& handler);
    PDebug(PDebug&& other) noexcept;
    PDebug& operator=(PDebug&& other) noexcept;
    PDebug(PDebug const&) = delete;
    PDebug& operator=(PDebug const&) = delete;
    virtual ~PDebug();

    static PDebug getInstance(unsigned short level);
    static PDebug getInstance(PDebugMessageHandler const& handler);

    // -1 until a level has been set.
    static int debugLevel();
    static void setDebugLevel(unsigned short level);

    // Whether anything will receive this message; values are formatted only then.
    bool isDebuging() const;

    PDebug& write(char const* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    // Appends at most size characters of the formatted text.
    PDebug& write(unsigned long size, char const* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;

    PDebug& operator<<(short value);
    PDebug& operator<<(unsigned short value);
    PDebug& operator<<(int value);
    PDebug& operator<<(unsigned int value);
    PDebug& operator<<(long value);
    PDebug& operator<<(unsigned long value);
    PDebug& operator<<(long long value);
    PDebug& operator<<(unsigned long long value);
    PDebug& operator<<(float value);
    PDebug& operator<<(double value);
    PDebug& operator<<(long double value);
    PDebug& operator<<(bool value);
    PDebug& operator<<(std::string const& text);
    PDebug& operator<<(char const* text);

private:
    std::unique_ptr<PDebugPrivate> d;
};

// The process-wide handler and logger. Each call creates the process-wide state on first use
// (a logger on the standard error stream and the default handler, which writes tagged lines
// to it). Set them up before other threads emit messages.
PDebugMessageHandler pInstallDebugMessageHandler(PDebugMessageHandler const& handler);
PDebugMessageHandler pDebugMessageHandler();
// Takes ownership of the logger (null: no logger) and destroys the one it replaces.
void pInstallDebugLogger(PLogger* logger);
PLogger* pDebugLogger();
