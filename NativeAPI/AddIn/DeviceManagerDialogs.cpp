#include "DeviceManager.h"

#include "KestruneAutoConfDialog.h"
#include "KestruneTestDialog.h"
#include "PLocale.h"
#include "PPropertyBag.h"
#include "PTranslation.h"
#include "devicelog.h"

namespace {

// The test the user could not see has not passed: it fails as a test device that does not
// open does where the build has no window.
PError windowNeverShown(int line)
{
    const PString fallback = PLocale::getDefaultLocaleId() == PLocale::Russian
                                 ? PString(u"Не удалось открыть устройство. Проверьте связь.")
                                 : PString("Failed to open device. Check connection");
    return PError(2, tr(PString("SID_EXC_FAILEDTOOPENDEVICE"), fallback), PString("NativeAPI/AddIn/Device"),
                  PString("test"), line);
}

} // namespace

// The test window decides nothing: whatever it showed, the test has passed once it is closed,
// provided it was on screen.
bool DeviceManager::test(const PPropertyBag& parameters)
{
    KestruneTestDialog dialog(makeDebugMessageHandler(parameters));
    if (dialog.startTest(parameters))
        return true;
    setLastError(windowNeverShown(__LINE__));
    return false;
}

// A window that was never on screen asked for no scan: it finds nothing, as without a display.
PPropertyBag DeviceManager::autoConf(const PPropertyBag& parameters)
{
    KestruneAutoConfDialog dialog(makeDebugMessageHandler(parameters));
    if (!dialog.exec(parameters))
        return PPropertyBag();
    return dialog.result();
}
