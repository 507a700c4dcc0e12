#include "PKeyboard.h"

// The byte-stream side of the device contract: a keyboard delivers only events.

unsigned long PKeyboard::availibleBytes() const
{
    return 0;
}

unsigned long PKeyboard::read(char*, unsigned long)
{
    return 0;
}

unsigned long PKeyboard::peek(char*, unsigned long)
{
    return 0;
}

unsigned long PKeyboard::write(const char*, unsigned long)
{
    return 0;
}

int PKeyboard::capabilities() const
{
    return 0;
}

int PKeyboard::inject(const std::vector<PKeyMSG>&, int)
{
    return 0;
}
