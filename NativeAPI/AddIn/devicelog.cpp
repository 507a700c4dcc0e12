/*
 * Turns a device's connection parameters into a debug message handler. readDeviceLogSettings reads
 * the bag. For a file log, prepareLogFile empties or keeps the file once (and on Android also the
 * Java log) before the returned writer appends one formatted line per message. The process-wide
 * browserHosted flag, set by markBrowserHosted, redirects every later file write to the user's log
 * folder.
 */
#include "devicelog.h"

#include <atomic>
#include <limits>
#include <sstream>

#include "PCurrentThread.h"
#include "PLogger.h"
#include "PPropertyBag.h"
#include "PRandom.h"
#include "PSysLog.h"

#if defined(KESTRUNE_ANDROID)
#include "devicejavalog.h"
#endif

namespace {

// Used by both the log line and the "log opened" line.
const char* const kTimeFormat = "%Y-%m-%d::%H:%M:%S";

// Atomic, so markBrowserHosted and writers on other threads can use it without a lock; it is read
// on every file write.
std::atomic<bool> browserHosted{false};

// The file of a file log: the path itself, or under a browser its base name in the user's log
// folder.
bool writeDeviceLogFile(const std::string& path, const std::string& bytes, bool truncate = false)
{
    if (browserHosted.load())
        return appendToUserLogFile(path, bytes, truncate);
    return appendToLogFile(path, bytes, truncate);
}

const char* typeMark(int type)
{
    switch (type) {
    case DebugMessageContext::Debug:
        return "[D]";
    case DebugMessageContext::Warning:
        return "[W]";
    case DebugMessageContext::Fatal:
        return "[F]";
    // Every other message type gets no mark.
    default:
        return "";
    }
}

} // namespace

std::string generateLogName()
{
    std::ostringstream name;
    name << "Kestrune_" << PCurrentThread::getId() << "_"
         << PRandom::randomI(0, std::numeric_limits<unsigned int>::max());
    return name.str();
}

std::string escapeControlChars(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Carriage return and line feed are checked first, so they get their short forms rather
        // than \x0D and \x0A.
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::string formatParameterDump(const PPropertyBag& bag)
{
    std::string dump;
    for (const PString& key : bag.keys())
        dump += escapeControlChars(key.toStdString()) + " = " + escapeControlChars(bag.value(key).toStdString()) + "\n";
    return dump;
}

DeviceLogSettings readDeviceLogSettings(const PPropertyBag& bag)
{
    DeviceLogSettings settings;
    // With no "LogType", -1 falls to the default branch of makeDebugMessageHandler, which returns
    // an empty handler.
    settings.type = bag.value(PString("LogType"), PVariant(-1)).toInt();
    // The generated name is drawn whether it is used or not.
    settings.name = bag.value(PString("DevId"), PVariant(generateLogName())).toStdString();
    // Path and cleanUp are read only for a file log; otherwise they keep "" and true.
    if (settings.type == DeviceLogToFile) {
        settings.path = bag.value(PString("LogFilePath"), PVariant("")).toStdString();
        settings.cleanUp = bag.value(PString("AutoCleanUpLog"), PVariant(true)).toBool();
    }
    return settings;
}

std::string formatLogLine(const DebugMessageContext& context, const std::string& name, const std::string& text)
{
    std::ostringstream line;
    line << typeMark(context.type) << "{" << PCurrentThread::getId() << "}"
         << "(" << getCurrentTimeString(kTimeFormat) << ")" << name << ": " << text << "\n";
    return line.str();
}

void markBrowserHosted()
{
    browserHosted.store(true);
}

void prepareLogFile(const DeviceLogSettings& settings)
{
    // cleanUp is passed as truncate, so a fresh log empties the file before the "log opened" line
    // lands in it.
    writeDeviceLogFile(settings.path, "log opened " + getCurrentTimeString(kTimeFormat) + "\n", settings.cleanUp);
#if defined(KESTRUNE_ANDROID)
    prepareJavaLogFile(settings);
#endif
}

PDebugMessageHandler makeFileLogWriter(const std::string& name, const std::string& path)
{
    // Name and path are captured by value, so the handler needs nothing from the caller. An empty
    // path drops every message.
    return [name, path](const DebugMessageContext& context, const std::string& text) {
        if (path.empty())
            return;
        writeDeviceLogFile(path, formatLogLine(context, name, text));
    };
}

PDebugMessageHandler makeSysLogWriter(const std::string& name, const std::shared_ptr<PSysLog>& channel)
{
    return [name, channel](const DebugMessageContext& context, const std::string& text) {
        // A null or closed channel drops the message silently.
        if (!channel || !channel->isOpen())
            return;
        const std::string line = formatLogLine(context, name, text);
        channel->write(0, line.data(), line.size());
    };
}

std::shared_ptr<PSysLog> openDeviceSysLog()
{
    std::shared_ptr<PSysLog> channel = std::make_shared<PSysLog>();
    PPropertyBag settings;
    settings.addValue(PString("tag"), PVariant("Kestrune"));
    if (!channel->open(settings))
        return nullptr;
    return channel;
}

PDebugMessageHandler makeDebugMessageHandler(const PPropertyBag& bag)
{
    const DeviceLogSettings settings = readDeviceLogSettings(bag);
    switch (settings.type) {
    case DeviceLogToFile:
        // The file is prepared once, when the handler is built; each message then only appends.
        prepareLogFile(settings);
        return makeFileLogWriter(settings.name, settings.path);
    case DeviceLogToSysLog: {
        const std::string name = settings.name;
        // A channel per message: the handler may outlive any channel opened now.
        return [name](const DebugMessageContext& context, const std::string& text) {
            // When the channel does not open, the message is lost.
            if (std::shared_ptr<PSysLog> channel = openDeviceSysLog()) {
                const std::string line = formatLogLine(context, name, text);
                channel->write(0, line.data(), line.size());
            }
        };
    }
    default:
        // Any type other than file or system log yields an empty handler.
        return PDebugMessageHandler();
    }
}
