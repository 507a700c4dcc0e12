// The site's host objects and message boxes on Windows, where COM add-ins are driven too.

#include "AddInSite.h"

#include "AdapterCOM.h"
#include "AdapterNative.h"

IAdapterContext* AddInSite::createAdapter(int32_t type)
{
    if (type == 2)
        return new AdapterNative;
    if (type == 1)
        return AdapterCOM::create();
    throw invalid_args();
}

bool AddInSite::messages(const WCHAR_T* text, Msgs kind)
{
    return AdapterCOM::showMessageBox(text, kind == Confirmation ? 0 : 1);
}
