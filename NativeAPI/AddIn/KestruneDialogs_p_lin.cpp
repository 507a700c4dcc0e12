#include "KestruneDialogs.h"

#include "PGuiFrame.h"

PString dialogFont(int size)
{
    return PString("-*-*-*-*-*-*-" + std::to_string(size) + "-*-*-*-*-*-koi8-*");
}

std::string dialogLogName(const char*, const char* function)
{
    return function;
}

// The named keyboard only: the windows wait without a time limit, and grabbing every keyboard
// would take the user's own from the desktop meanwhile. An unnamed keyboard is refused by the X
// capture, so that only serial scanners answer.
std::optional<std::vector<PString>> dialogKeyboardsByName(const PString&)
{
    return std::nullopt;
}

// The X loop draws every 20 ms whatever happens.
bool dialogWaitsForMessages()
{
    return false;
}

void DialogWakeup::wake() const {}
