#pragma once
// A line log for diagnosing the plug-in by hand: nothing writes to it unless a developer
// calls it.

#include "types.h"

#include <cstdio>
#include <string>

class Log
{
public:
    Log() = default;
    ~Log() { CloseLog(); }
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Opens "~/pluginLog.txt" for appending, the path as written (the C library expands no
    // tilde); the name is not used. False when a file is already open.
    bool OpenLog(const char* name);
    bool WriteLog(const char* tag, const char* text);
    bool WriteLog(const char* tag, int number);
    // Answers true in every case.
    bool WriteLog(const char* tag, const std::u16string& text);
    bool CloseLog();

private:
    bool writeLine(const char* tag, const char* format, ...);

    std::FILE* m_file = nullptr;
    char m_line[2048];
};

extern Log gLog;
