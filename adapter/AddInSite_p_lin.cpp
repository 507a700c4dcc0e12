// The site's host objects and message boxes on POSIX systems: Native API components only, and
// the panels of the desktop service.

#include "AddInSite.h"

#include "AdapterNative.h"
#include "MacOSPanels.h"
#include "Utils.h"

IAdapterContext* AddInSite::createAdapter(int32_t type)
{
    if (type == 2)
        return new AdapterNative;
    // 1 is a COM add-in, which only the Windows host drives.
    if (type != 1)
        throw invalid_args();
    return nullptr;
}

bool AddInSite::messages(const WCHAR_T* text, Msgs kind)
{
    std::string message;
    Utils::wideToUTF8(text, message);
    return MacOSPanels::messageBox("", message, kind == Confirmation);
}
