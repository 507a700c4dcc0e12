#include "PKeyboard.h"

// The capture of this build takes every keyboard alike: there are no keyboards to choose.
std::vector<PString> PKeyboard::availibleDevices()
{
    return {};
}
