#include "pkeytranslate.h"

// The Linux, macOS and Android builds translate each key by the character it produced and
// have no layout to translate through.
extern const int kPlatformModeFlags = 0;
extern const bool kPlatformEndsScanAtSuffix = false;

std::string platformRetranslate(const PKeyMSG&, int)
{
    return std::string();
}
