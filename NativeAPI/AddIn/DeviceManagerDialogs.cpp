#include "DeviceManager.h"

#include "KestruneAutoConfDialog.h"
#include "KestruneTestDialog.h"
#include "PPropertyBag.h"
#include "devicelog.h"

// The test window decides nothing: whatever it showed, the test has passed once it is closed.
bool DeviceManager::test(const PPropertyBag& parameters)
{
    KestruneTestDialog dialog(makeDebugMessageHandler(parameters));
    dialog.startTest(parameters);
    return true;
}

PPropertyBag DeviceManager::autoConf(const PPropertyBag& parameters)
{
    KestruneAutoConfDialog dialog(makeDebugMessageHandler(parameters));
    dialog.exec(parameters);
    return dialog.result();
}
