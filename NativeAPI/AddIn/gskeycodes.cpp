#include "gskeycodes.h"

namespace {

// Row order is stored in users' settings as "GSSymbolKey": never reorder.
const unsigned g_gsKeyCodes[] = {
    241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, // F1 .. F12
    160, 127, 161, 162, 163, 164,                               // INSERT DEL HOME END PGUP PGDN
    134, 129, 186, 32, 9,                                       // CAPSLOCK ALTR NumpadEnter SPACE TAB
    172, 175, 173, 174,                                         // ArrowUp ArrowDn LeftAlt RightAlt
};

const unsigned g_gsKeyCodeCount = sizeof(g_gsKeyCodes) / sizeof(g_gsKeyCodes[0]);

} // namespace

int getGSKeyCodeForIndex(unsigned index)
{
    return index < g_gsKeyCodeCount ? static_cast<int>(g_gsKeyCodes[index]) : -1;
}

int getGSKeyCodeIndex(unsigned code)
{
    for (unsigned i = 0; i < g_gsKeyCodeCount; ++i) {
        if (g_gsKeyCodes[i] == code)
            return static_cast<int>(i);
    }
    return -1;
}
