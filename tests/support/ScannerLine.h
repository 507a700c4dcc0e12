#pragma once

// The line a test writes scanner data into, with what the driver's "Port" parameter names:
// a pty linked under /dev on Linux, a wine session's null-modem cable on Windows; and the
// line's whole state, which tests compare where a port must leave it as found.
#if defined(_WIN32)
#include "ComPairLine.h"
using ScannerLine = ComPairLine;
using ScannerLineState = CommState;
#else
#include "PseudoTerminal.h"
using ScannerLine = PseudoTerminal;
using ScannerLineState = TermiosState;
#endif
