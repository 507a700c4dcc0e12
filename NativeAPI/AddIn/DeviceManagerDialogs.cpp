#include "DeviceManager.h"

#include "Device.h"
#include "KestruneAutoConfDialog.h"
#include "KestruneTestDialog.h"
#include "PPropertyBag.h"
#include "devicelog.h"

// The test window decides nothing: whatever it showed, the test has passed once the user closed
// it, whether a window manager ever mapped it or not. A window that could not be made, or went
// unseen without a close, tested nothing: the test fails as a device that does not open does.
bool DeviceManager::test(const PPropertyBag& parameters)
{
    KestruneTestDialog dialog(makeDebugMessageHandler(parameters));
    if (dialog.startTest(parameters))
        return true;
    setLastError(failedToOpenDevice(__LINE__));
    return false;
}

// The capture runs whatever becomes of the window: an item it evaluated is the answer, mapped or
// not, and a window closed, never made or gone before any item found nothing.
PPropertyBag DeviceManager::autoConf(const PPropertyBag& parameters)
{
    KestruneAutoConfDialog dialog(makeDebugMessageHandler(parameters));
    dialog.exec(parameters);
    return dialog.result();
}
