#include "KestruneDialogs.h"

#include <windows.h>

#include "PGuiFrame.h"
#include "PKeyboard.h"

PString dialogFont(int)
{
    return PString("Consolas");
}

std::string dialogLogName(const char* dialog, const char* function)
{
    return std::string(dialog) + "::" + function;
}

// A named keyboard asks for every keyboard of the machine, each by its own name: the capture
// tells them apart by name only, and the scanner may be any of them.
std::optional<std::vector<PString>> dialogKeyboardsByName(const PString& configured)
{
    if (configured.size() == 0)
        return std::nullopt;
    return PKeyboard::availibleDevices();
}

// The GDI loop sleeps in GetMessageW.
bool dialogWaitsForMessages()
{
    return true;
}

// An empty message: the loop draws a frame after every batch of messages.
void DialogWakeup::wake() const
{
    if (const std::uintptr_t window = m_window)
        PostMessageW(reinterpret_cast<HWND>(window), WM_NULL, 0, 0);
}
