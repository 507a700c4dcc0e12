#ifndef PPROCESS_H
#define PPROCESS_H

#include "PError.h"
#include "PString.h"

// Running other programs. Only fixed, built-in commands may be handed to execCommand:
// it goes through the shell.
class PProcess
{
public:
    PProcess() = delete;

    // Not available on this platform; the arguments are not read.
    static PError startDetached(const PString& program, const PString& arguments);

    // Runs the command through the shell and waits until it has ended; its output is
    // discarded and its exit status is not reported.
    static PError execCommand(const PString& command);
};

#endif
