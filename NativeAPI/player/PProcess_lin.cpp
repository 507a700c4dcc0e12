/*
 * execCommand runs a shell command through popen, and startDetached always answers code 1 as
 * unsupported. Every outcome, including a caught exception (code 2), comes back as a returned
 * PError rather than a thrown one.
 */
#include "PProcess.h"

#include <cerrno>
#include <cstdio>
#include <exception>

namespace {
const char kPProcessLinModule[] = "NativeAPI/player/PProcess_lin";
}

PError PProcess::startDetached(const PString&, const PString&)
{
    return PError(1, "Operation is not supported", kPProcessLinModule, "startDetached", __LINE__);
}

PError PProcess::execCommand(const PString& command)
{
    try {
        FILE* stream = ::popen(command.toStdString().c_str(), "r");
        if (!stream)
            return PError(errno + 0xFFFF, "Failed to open process", kPProcessLinModule, "execCommand", __LINE__);
        ::pclose(stream);
        return PError();
    } catch (const std::exception& e) {
        return PError(2, PString(e.what()), kPProcessLinModule, "execCommand", __LINE__);
    } catch (...) {
        return PError(2, PString(), kPProcessLinModule, "execCommand", __LINE__);
    }
}
