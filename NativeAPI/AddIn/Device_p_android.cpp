// The devices of the Android build that Java peers of the application serve: a Bluetooth device
// by its address, and the receiver of broadcast intents; and the keyboard
// parameters of its Java keyboard peer.
#include "Device.h"

#include "PBluetooth.h"
#include "PBroadcastReceaver.h"
#include "PIOCustomDevice.h"
#include "PPropertyBag.h"

namespace {

const int kDefaultBluetoothTimeout = 75;
const int kIntentNotSet = 120;

PString text(const PPropertyBag& parameters, const char* name)
{
    return parameters.value(PString(name), PVariant(PString())).toPString();
}

// A user entry wins over the choice from the standard list.
PString entryOrChoice(const PPropertyBag& parameters, const char* entry, const char* choice)
{
    const PString value = text(parameters, entry);
    return value.size() != 0 ? value : text(parameters, choice);
}

bool isUnset(const PString& value)
{
    return value.size() == 0 || value == PString("NONE");
}

int extraTypeCode(const PString& name)
{
    if (name == PString("String"))
        return PBroadcastDataField::String;
    if (name == PString("ByteArray"))
        return PBroadcastDataField::Array | PBroadcastDataField::Byte;
    if (name == PString("CharArray"))
        return PBroadcastDataField::Array | PBroadcastDataField::Char;
    return PBroadcastDataField::Void;
}

} // namespace

// The page offers Bluetooth devices by address, never by position.
std::unique_ptr<PIODevice> createBluetoothDevice(unsigned, const PPropertyBag&)
{
    return nullptr;
}

// The Java keyboard peer hands on every kind of key event, or key presses alone.
void setBuildKeyboardParameters(PIOCustomDevice& keyboard, const PPropertyBag& parameters)
{
    const bool allKinds = parameters.value(PString("ProcessKeyEventTypes"), PVariant(false)).toBool();
    keyboard.setParameter(PString("key_events_mask"), PVariant(allKinds ? 255 : 2));
}

std::unique_ptr<PIODevice> createBluetoothAddressDevice(const PString& address, const PPropertyBag& parameters)
{
    std::unique_ptr<PBluetooth> device(new PBluetooth(address));
    device->setParameter(PString("timeout"),
                         PVariant(parameters.value(PString("Timeout"), PVariant(kDefaultBluetoothTimeout)).toInt()));
    return device;
}

std::unique_ptr<PIODevice> createBroadcastDevice(const PPropertyBag& parameters, const PString& prefix,
                                                 const PString& suffix)
{
    const PString action = entryOrChoice(parameters, "Action", "StandardAction");
    // Not compared with "NONE": the peer is given the category "NONE" when none is chosen.
    const PString category = entryOrChoice(parameters, "Category", "StandardCategory");
    const PString extra = entryOrChoice(parameters, "Extra", "StandardExtra");
    if (isUnset(action))
        throw deviceError(kIntentNotSet, "SID_EXC_ERROR_INTENTACTIONNOTSET", "Intent Action name not set",
                          u"Не задан идентификатор Intent Action", __LINE__);
    if (isUnset(extra))
        throw deviceError(kIntentNotSet, "SID_EXC_INTENTEXTRANOTSET", "Intent Extra not set", u"Не задан Intent Extra",
                          __LINE__);
    std::unique_ptr<PBroadcastReceaver> receiver(new PBroadcastReceaver);
    receiver->setSignalName(action);
    receiver->setSignalCategoryName(category);
    receiver->setParameter(PString("Prefix"), PVariant(prefix));
    receiver->setParameter(PString("Suffix"), PVariant(suffix));
    receiver->setFieldsDesc({PBroadcastDataField(extra, extraTypeCode(text(parameters, "ExtraType")))});
    return receiver;
}
