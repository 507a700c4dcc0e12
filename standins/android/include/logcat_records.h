#pragma once
// Test control of the logcat stand-in: what reached the log, in order.

#include <string>
#include <vector>

struct LogcatEntry {
    int priority;
    std::string tag;
    std::string text;
};

std::vector<LogcatEntry> logcatEntries();
void clearLogcat();
