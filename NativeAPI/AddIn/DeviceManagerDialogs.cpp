#include "DeviceManager.h"

#include "Device.h"
#include "KestruneAutoConfDialog.h"
#include "KestruneTestDialog.h"
#include "PPropertyBag.h"
#include "devicelog.h"
#include "pcurrenterror.h"

namespace {

const char* const kDeviceManagerDialogsModule = "NativeAPI/AddIn/DeviceManagerDialogs";

} // namespace

// The test window decides nothing: whatever it showed, the test has passed once the user closed
// it, whether a window manager ever mapped it or not. A window that could not be made, or went
// unseen without a close, tested nothing: the test fails as a device that does not open does.
// A window that failed with an error of its own fails the test with that error.
bool DeviceManager::test(const PPropertyBag& parameters)
{
    try {
        KestruneTestDialog dialog(makeDebugMessageHandler(parameters));
        if (dialog.startTest(parameters))
            return true;
        setLastError(failedToOpenDevice(__LINE__));
    } catch (...) {
        const PError error = currentError(kDeviceManagerDialogsModule, "test", __LINE__);
        setLastError(error.message().size() != 0 ? error : failedToOpenDevice(__LINE__));
    }
    return false;
}

// The capture runs whatever becomes of the window: an item it evaluated is the answer, mapped or
// not, and a window closed, never made or gone before any item found nothing. A window that
// failed with an error of its own answers that error, as an item that did not fit does.
PPropertyBag DeviceManager::autoConf(const PPropertyBag& parameters)
{
    try {
        KestruneAutoConfDialog dialog(makeDebugMessageHandler(parameters));
        dialog.exec(parameters);
        return dialog.result();
    } catch (...) {
        const PError error = currentError(kDeviceManagerDialogsModule, "autoConf", __LINE__);
        PPropertyBag failed;
        // One without a text found nothing, as a window closed before any item did.
        if (error.message().size() != 0) {
            failed.addValue(PString("Error"), PVariant(error.message()));
            failed.addValue(PString("ErrorCode"), PVariant(error.code()));
        }
        return failed;
    }
}
