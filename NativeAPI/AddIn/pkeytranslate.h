#ifndef PKEYTRANSLATE_H
#define PKEYTRANSLATE_H

#include <string>

#include "PKeyMSG.h"

// What the keyboard processors of this build translate with: the mode flags they pass to
// translate2Chars, and its re-translation of a key through the system keyboard layout (mode
// flags 1 and 2 with non-zero message flags).
extern const int kPlatformModeFlags;
// Whether a batch of a keyboard chosen by name may end its scan at the key that typed the suffix.
extern const bool kPlatformEndsScanAtSuffix;
std::string platformRetranslate(const PKeyMSG& msg, int modeFlags);

#endif
