#include "KestruneAutoConfDialog.h"

// Only the named keyboard: the window waits without a time limit, and grabbing every keyboard
// would take the user's own keyboards from the desktop meanwhile. Without a name the capture
// refuses the keyboard, so only serial scanners answer.
std::vector<PString> autoConfKeyboardNames(const PString& configured)
{
    return {configured};
}
