#pragma once

// The line a test writes scanner data into, with what the driver's "Port" parameter names:
// a pty linked under /dev on Linux, a wine session's null-modem cable on Windows.
#if defined(_WIN32)
#include "ComPairLine.h"
using ScannerLine = ComPairLine;
#else
#include "PseudoTerminal.h"
using ScannerLine = PseudoTerminal;
#endif
