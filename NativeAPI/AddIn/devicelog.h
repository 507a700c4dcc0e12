#ifndef DEVICELOG_H
#define DEVICELOG_H

#include <memory>
#include <string>

#include "DebugMessageContext.h"

class PPropertyBag;
class PSysLog;

// A device's trace log: what the connection parameters "LogType", "LogFilePath",
// "AutoCleanUpLog" and "DevId" ask for, as a debug message handler.

enum DeviceLogType { DeviceLogToFile = 0, DeviceLogToSysLog = 1 };

struct DeviceLogSettings
{
    int type = -1;            // DeviceLogType, anything else: no log
    std::string name;         // written in every line
    std::string path;         // the file of a file log
    bool cleanUp = true;      // empty the file when the log is set up
};

// Reads the bag; a bag without "DevId" gets a freshly generated name.
DeviceLogSettings readDeviceLogSettings(const PPropertyBag& bag);

// "Kestrune_", the calling thread, "_", a random 32-bit number.
std::string generateLogName();

// Keys and values of a parameter dump come from outside (the connection XML, page input): each
// control character in them is written as \r, \n or \xNN, so that none can start a line of
// its own in a log. Other bytes, UTF-8 included, stay as they are.
std::string escapeControlChars(const std::string& text);

// The parameter dump of a log message: "key = value\n" for every key in the bag's order,
// keys and values escaped as above.
std::string formatParameterDump(const PPropertyBag& bag);

// One log line: type mark, {thread}, (local time), name, ": ", text, line feed.
std::string formatLogLine(const DebugMessageContext& context, const std::string& name, const std::string& text);

// Appends the bytes to the file in one write. The file is opened without following a
// symbolic link and only written when it is a regular file, since the default folder is
// world-writable; nothing is held open between calls. With truncate the file is emptied first.
bool appendToLogFile(const std::string& path, const std::string& bytes, bool truncate = false);

// Under a browser a page names the log file and could otherwise have any file of the user
// emptied: once the platform information reports a browser host, every file log of the process
// goes to appendToUserLogFile instead of the path. Set once, never cleared.
void markBrowserHosted();

// Appends to the file named by the base name of the path (after its last separator) in the
// user's own log folder, made for the user on first use and used only while it is a folder of
// the user's. A base name that is empty, "." or ".." names no file. Writes as appendToLogFile.
bool appendToUserLogFile(const std::string& path, const std::string& bytes, bool truncate = false);

// Empties or keeps the file as the settings say and writes the "log opened" line.
void prepareLogFile(const DeviceLogSettings& settings);

// The writers: each formats the line and writes it as one piece.
PDebugMessageHandler makeFileLogWriter(const std::string& name, const std::string& path);
PDebugMessageHandler makeSysLogWriter(const std::string& name, const std::shared_ptr<PSysLog>& channel);

// A system-log channel under the ident "Kestrune"; null when it does not open.
std::shared_ptr<PSysLog> openDeviceSysLog();

// A free-standing handler for the bag (used by the device test and the auto-configuration):
// empty when the bag asks for no log.
PDebugMessageHandler makeDebugMessageHandler(const PPropertyBag& bag);

#endif
