/*
 * Builds one-shot debug messages and routes them to handlers. Each PDebug owns a PDebugPrivate
 * that buffers formatted text only while the message is live, and its destructor calls deliver.
 * deliver passes the text to the process-wide handler when the global level reaches the message
 * level, then to the message's own handler. PDebugGlobal is created lazily by debugGlobal and
 * holds the level, the handler and a logger on standard error; its default handler writes tagged
 * lines into that logger. Reading the level never creates the global, so until a level is set,
 * messages stay silent unless they carry their own handler.
 */
#include "PDebug.h"

#include "PCurrentThread.h"
#include "PLogger.h"

#if defined(KESTRUNE_ANDROID)
#include "ptrace.h"
#endif

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <vector>

class PDebugPrivate {
public:
    explicit PDebugPrivate(unsigned short level) : level(level) {}

    unsigned short level;
    std::ostringstream text;
    PDebugMessageHandler handler;
    // Set once at construction; output calls add text only while it is true.
    bool live = false;

    void appendFormatted(unsigned long limit, char const* format, va_list args);
    void deliver();
};

class PDebugGlobal {
public:
    // The default handler captures this, so each message goes to whichever logger is installed at
    // that moment.
    PDebugGlobal() : logger(new PLogger(&std::cerr))
    {
        handler = [this](DebugMessageContext const& context, std::string const& text) { write(context, text); };
    }

    std::unique_ptr<PLogger> logger;
    PDebugMessageHandler handler;
    // -1 means no level has been set, and no unsigned short level reaches it.
    std::atomic<int> level{-1};

private:
    void write(DebugMessageContext const& context, std::string const& text);
};

namespace {

// Created on first use of the global functions, destroyed at process exit. Messages read it
// without a lock: the global state is set up before other threads emit messages.
std::atomic<PDebugGlobal*> gDebugGlobal{nullptr};
std::mutex gDebugGlobalCreation;

// Deletes the global at static destruction; exchange leaves null behind, so a later debugLevel or
// deliver finds no global and skips it.
struct DebugGlobalOwner {
    ~DebugGlobalOwner() { delete gDebugGlobal.exchange(nullptr); }
} gDebugGlobalOwner;

// Double-checked creation: the acquire load skips the mutex once the global exists, and the second
// load under the lock stops two racing first callers from creating two.
PDebugGlobal& debugGlobal()
{
    PDebugGlobal* global = gDebugGlobal.load(std::memory_order_acquire);
    if (global)
        return *global;
    std::lock_guard<std::mutex> lock(gDebugGlobalCreation);
    global = gDebugGlobal.load(std::memory_order_acquire);
    if (!global) {
        global = new PDebugGlobal;
        gDebugGlobal.store(global, std::memory_order_release);
    }
    return *global;
}

} // namespace

void PDebugGlobal::write(DebugMessageContext const& context, std::string const& text)
{
    char const* message = text.c_str(); // up to its first zero character
    std::ostringstream line;
    // Fatal and warning lines carry only a tag; debug lines add the level and the calling thread's
    // id, so level 3 on thread 1234 gives [D(3)]{1234} and then the text. Any other type writes
    // nothing.
    switch (context.type) {
    case DebugMessageContext::Fatal:
        line << "[F]" << message << '\n';
        break;
    case DebugMessageContext::Warning:
        line << "[W]" << message << '\n';
        break;
    case DebugMessageContext::Debug:
        line << "[D(" << context.level << ")]{" << PCurrentThread::getId() << "}" << message << '\n';
        break;
    default:
        return;
    }
    // With no logger, the formatted line is dropped.
    if (PLogger* target = logger.get())
        *target << line.str();
}

// Measures on a copy of args because vsnprintf consumes the list, formats into a buffer one byte
// longer for the terminator, then appends at most limit characters. For example, "id=%d" with 42
// measures 5, and a limit of 3 appends "id=". An empty result or a formatting error (negative
// length) appends nothing.
void PDebugPrivate::appendFormatted(unsigned long limit, char const* format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    int const length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return;
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    unsigned long const count = static_cast<unsigned long>(length) < limit ? static_cast<unsigned long>(length) : limit;
    text.write(buffer.data(), static_cast<std::streamsize>(count));
}

void PDebugPrivate::deliver()
{
    // A failed buffer reports -1 and counts as empty.
    if (text.fail() || text.tellp() <= 0)
        return;
    // Both handlers get the same context: type Debug and this message's level.
    DebugMessageContext context;
    context.type = DebugMessageContext::Debug;
    context.level = level;
    std::string const message = text.str();
    try {
        PDebugGlobal* global = gDebugGlobal.load(std::memory_order_acquire);
        // The global handler runs before the message's own handler; the Android log gets the text
        // under the same level test, even when no global handler is set.
        if (global && global->level.load() >= static_cast<int>(level)) {
            if (global->handler)
                global->handler(context, message);
#if defined(KESTRUNE_ANDROID)
            trace("PLayer", message.c_str());
#endif
        }
        if (handler)
            handler(context, message);
    } catch (...) {
        // A handler's failure ends the delivery and never leaves the destructor.
    }
}

PDebug::PDebug(unsigned short level) : d(new PDebugPrivate(level))
{
    // live is fixed here, so raising the level later does not revive this message.
    d->live = debugLevel() >= static_cast<int>(level);
}

// The message also reaches the global handler whenever the global level is 10 or more.
PDebug::PDebug(PDebugMessageHandler const& handler) : d(new PDebugPrivate(10))
{
    d->handler = handler;
    d->live = true;
}

// The source is left with a null d, so its destructor delivers nothing and its isDebuging answers
// false.
PDebug::PDebug(PDebug&& other) noexcept : d(std::move(other.d)) {}

PDebug& PDebug::operator=(PDebug&& other) noexcept
{
    if (this != &other)
        d = std::move(other.d); // this message is dropped undelivered
    return *this;
}

PDebug::~PDebug()
{
    if (d)
        d->deliver();
}

// Whether the copy is elided or moved, the text is delivered once, when the caller's object ends.
PDebug PDebug::getInstance(unsigned short level)
{
    return PDebug(level);
}

PDebug PDebug::getInstance(PDebugMessageHandler const& handler)
{
    return PDebug(handler);
}

int PDebug::debugLevel()
{
    PDebugGlobal* global = gDebugGlobal.load(std::memory_order_acquire);
    return global ? global->level.load() : -1;
}

void PDebug::setDebugLevel(unsigned short level)
{
    // Creates the global if needed; messages made before this call keep the live state they
    // already had.
    debugGlobal().level = level;
}

bool PDebug::isDebuging() const
{
    return d && d->live;
}

PDebug& PDebug::write(char const* format, ...)
{
    if (isDebuging() && format) {
        va_list args;
        va_start(args, format);
        // The largest unsigned long as the limit keeps the whole formatted text.
        d->appendFormatted(static_cast<unsigned long>(-1), format, args);
        va_end(args);
    }
    return *this;
}

PDebug& PDebug::write(unsigned long size, char const* format, ...)
{
    if (isDebuging() && format) {
        va_list args;
        va_start(args, format);
        d->appendFormatted(size, format, args);
        va_end(args);
    }
    return *this;
}

// Each overload streams through the ostringstream with default formatting, so a bool prints as 1
// or 0.
#define PDEBUG_APPEND(Type)                 \
    PDebug& PDebug::operator<<(Type value)  \
    {                                       \
        if (isDebuging())                   \
            d->text << value;               \
        return *this;                       \
    }

PDEBUG_APPEND(short)
PDEBUG_APPEND(unsigned short)
PDEBUG_APPEND(int)
PDEBUG_APPEND(unsigned int)
PDEBUG_APPEND(long)
PDEBUG_APPEND(unsigned long)
PDEBUG_APPEND(long long)
PDEBUG_APPEND(unsigned long long)
PDEBUG_APPEND(float)
PDEBUG_APPEND(double)
PDEBUG_APPEND(long double)
PDEBUG_APPEND(bool)
PDEBUG_APPEND(std::string const&)

#undef PDEBUG_APPEND

PDebug& PDebug::operator<<(char const* text)
{
    // A null text is skipped rather than streamed.
    if (isDebuging() && text)
        d->text << text;
    return *this;
}

// Answers the replaced handler, which a caller can keep to restore it later or to chain to it.
PDebugMessageHandler pInstallDebugMessageHandler(PDebugMessageHandler const& handler)
{
    PDebugGlobal& global = debugGlobal();
    PDebugMessageHandler previous = global.handler;
    global.handler = handler;
    return previous;
}

PDebugMessageHandler pDebugMessageHandler()
{
    return debugGlobal().handler;
}

// Without the identity test, reset would destroy the very logger it then keeps.
void pInstallDebugLogger(PLogger* logger)
{
    PDebugGlobal& global = debugGlobal();
    if (global.logger.get() != logger)
        global.logger.reset(logger);
}

// The global keeps ownership; the pointer stays valid until the logger is replaced or the process
// exits.
PLogger* pDebugLogger()
{
    return debugGlobal().logger.get();
}
