#include "NativeHost.h"

#include <csignal>

const char* const nameFilePrj = "KestruneChrLin64";

void hostPlatformStart()
{
    // A frame written after the browser has gone is lost; it must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
}

std::string hostLogPath()
{
    return std::string("/tmp") + "/" + nameFilePrj + ".txt";
}
