#pragma once
// The companion log file of the application's Java side (Android build).

#include <string>

struct DeviceLogSettings;

// The Java log's path: the first dot-separated piece, "_java." and the second piece; a path
// without a dot followed by "_java".
std::string javaLogPath(const std::string& logFilePath);

// Empties or keeps the Java log as the settings say and hands its path to the Java logger.
void prepareJavaLogFile(const DeviceLogSettings& settings);
