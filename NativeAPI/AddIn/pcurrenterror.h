#pragma once

#include "PError.h"

#include <exception>

// The driver methods' rule for what they caught: a PError as it is, a standard exception
// as code 2 with its text, anything else as code 2 "Unexpected error". Call only inside a
// catch block.
inline PError currentError(const char* module, const char* method, int line)
{
    try {
        throw;
    } catch (const PError& e) {
        return e;
    } catch (const std::exception& e) {
        return PError(2, PString(e.what()), PString(module), PString(method), line);
    } catch (...) {
        return PError(2, PString("Unexpected error"), PString(module), PString(method), line);
    }
}
