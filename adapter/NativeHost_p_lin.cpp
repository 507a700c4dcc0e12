// The host's start and log on POSIX systems (Linux, and macOS whose names differ).

#include "NativeHost.h"

#include <csignal>

void hostPlatformStart()
{
    // A frame written after the browser has gone is lost; it must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
}

std::string hostLogPath()
{
    return std::string("/tmp") + "/" + nameFilePrj + ".txt";
}
