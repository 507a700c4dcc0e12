#pragma once

#include "PError.h"

// Windows builds: the error of a system error code with the system's text for it (UTF-8,
// line break included). Code 0 reads the thread's last error; when that is 0 as well the
// answer is the empty error. Without a system text the error carries the code alone.
PError systemError(int code, const PString& file, const PString& method, int line);
