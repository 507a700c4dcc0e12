#pragma once

#include "PError.h"

// The driver methods' rule for what they caught: a PError as it is, a standard exception
// as code 2 with its text, anything else as code 2 "Unexpected error". Call only inside a
// catch block.
inline PError currentError(const char* module, const char* method, int line)
{
    return caughtError(PString(module), PString(method), line, PString("Unexpected error"));
}
