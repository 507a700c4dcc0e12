// The Android page: one device parameter for the keyboard, the keyboard of 9.0, broadcast
// intents, the serial ports and the Bluetooth devices by address; all key event types on request;
// and the broadcast group, whose lists are Android's standard intent names.
#include "DeviceSettingsPage.h"

#include <string>

namespace {

using namespace settingspage;

// Each name must start with "ACTION_": standardChoices cuts that prefix and adds
// "android.intent.action.", so "ACTION_SEND" is stored as "android.intent.action.SEND".
const char* const kActions[] = {
    "ACTION_MAIN", "ACTION_VIEW", "ACTION_ATTACH_DATA", "ACTION_EDIT", "ACTION_PICK", "ACTION_CHOOSER",
    "ACTION_GET_CONTENT", "ACTION_DIAL", "ACTION_CALL", "ACTION_SEND", "ACTION_SENDTO", "ACTION_ANSWER",
    "ACTION_INSERT", "ACTION_DELETE", "ACTION_RUN", "ACTION_SYNC", "ACTION_PICK_ACTIVITY", "ACTION_SEARCH",
    "ACTION_WEB_SEARCH", "ACTION_FACTORY_TEST", "ACTION_TIME_TICK", "ACTION_TIME_CHANGED",
    "ACTION_TIMEZONE_CHANGED", "ACTION_BOOT_COMPLETED", "ACTION_PACKAGE_ADDED", "ACTION_PACKAGE_CHANGED",
    "ACTION_PACKAGE_REMOVED", "ACTION_PACKAGE_RESTARTED", "ACTION_PACKAGE_DATA_CLEARED",
    "ACTION_PACKAGES_SUSPENDED", "ACTION_PACKAGES_UNSUSPENDED", "ACTION_UID_REMOVED", "ACTION_BATTERY_CHANGED",
    "ACTION_POWER_CONNECTED", "ACTION_POWER_DISCONNECTED", "ACTION_SHUTDOWN"};

// Each name must start with "CATEGORY_"; "CATEGORY_LAUNCHER" is stored as
// "android.intent.category.LAUNCHER".
const char* const kCategories[] = {
    "CATEGORY_DEFAULT", "CATEGORY_BROWSABLE", "CATEGORY_TAB", "CATEGORY_ALTERNATIVE",
    "CATEGORY_SELECTED_ALTERNATIVE", "CATEGORY_LAUNCHER", "CATEGORY_INFO", "CATEGORY_HOME",
    "CATEGORY_PREFERENCE", "CATEGORY_TEST", "CATEGORY_CAR_DOCK", "CATEGORY_DESK_DOCK", "CATEGORY_LE_DESK_DOCK",
    "CATEGORY_HE_DESK_DOCK", "CATEGORY_CAR_MODE", "CATEGORY_APP_MARKET", "CATEGORY_VR_HOME"};

// Each name must start with "EXTRA_"; "EXTRA_TEXT" is stored as "android.intent.extra.TEXT".
const char* const kExtras[] = {
    "EXTRA_ALARM_COUNT", "EXTRA_BCC", "EXTRA_CC", "EXTRA_CHANGED_COMPONENT_NAME", "EXTRA_DATA_REMOVED",
    "EXTRA_DOCK_STATE", "EXTRA_DOCK_STATE_HE_DESK", "EXTRA_DOCK_STATE_LE_DESK", "EXTRA_DOCK_STATE_CAR",
    "EXTRA_DOCK_STATE_DESK", "EXTRA_DOCK_STATE_UNDOCKED", "EXTRA_DONT_KILL_APP", "EXTRA_EMAIL",
    "EXTRA_INITIAL_INTENTS", "EXTRA_INTENT", "EXTRA_KEY_EVENT", "EXTRA_ORIGINATING_URI", "EXTRA_PHONE_NUMBER",
    "EXTRA_REFERRER", "EXTRA_REMOTE_INTENT_TOKEN", "EXTRA_REPLACING", "EXTRA_SHORTCUT_ICON",
    "EXTRA_SHORTCUT_ICON_RESOURCE", "EXTRA_SHORTCUT_INTENT", "EXTRA_STREAM", "EXTRA_SHORTCUT_NAME",
    "EXTRA_SUBJECT", "EXTRA_TEMPLATE", "EXTRA_TEXT", "EXTRA_TITLE", "EXTRA_UID"};

// "NONE", then each constant's value ("android.intent.action.MAIN" for ACTION_MAIN) captioned by
// the constant's name.
template <std::size_t N>
ChoiceList standardChoices(const char* const (&names)[N], const char* namePrefix, const char* valuePrefix)
{
    ChoiceList choices;
    // "NONE" is both value and caption; createBroadcastDevice treats it like an empty entry for
    // the action and the extra.
    choices.emplace_back(PString("NONE"), PString("NONE"));
    // The prefix's length, 7 for "ACTION_", is cut from every name, so each name must begin with
    // that prefix.
    const std::size_t skip = std::string(namePrefix).size();
    for (const char* name : names)
        choices.emplace_back(PString(valuePrefix + std::string(name).substr(skip)), PString(name));
    return choices;
}

// A string parameter offered with a fixed list of choices.
void addText(PVKSettings& settings, const char* name, const PString& caption, const PString& description,
             const char* defaultValue, const ChoiceList& choices)
{
    settings.addParameter(PString(name), caption, description, PXMLParametersBuilder::String, PString(defaultValue),
                          choices);
}

// A free-text string parameter with no choice list.
void addText(PVKSettings& settings, const char* name, const PString& caption, const PString& description,
             const char* defaultValue)
{
    settings.addParameter(PString(name), caption, description, PXMLParametersBuilder::String, PString(defaultValue),
                          false);
}

} // namespace

namespace settingspage {

void addDeviceParameter(PVKSettings& settings)
{
    ChoiceList choices{keyboardChoice()};
    // Beside the keyboard choice "0": the keyboard of 9.0, broadcast intents, then the serial
    // ports and the Bluetooth devices.
    choices.emplace_back(PString("DEV_KEYBOARD"), text("SID_EXC_PARAMETER_KEYBOARD9", "Keyboard 9.0", u"Клавиатура 9.0"));
    choices.emplace_back(PString("BROADCAST"), text("SID_EXC_PARAMETER_BROADCAST", "Broadcast", u"Broadcast"));
    const PPortNameLister ports = portLister();
    // The port seam's listing where one is set, else the platform's own.
    addSerialPortChoices(choices, ports ? getAvailibleSerialPorts(ports) : getAvailibleSerialPorts());
    const PBluetoothLister bluetooth = bluetoothLister();
    // A Bluetooth device is stored by its address, so the choice stays valid if the listing
    // reorders; one without an address gets an empty value.
    for (const PBluetoothDeviceInfo& device : bluetooth ? bluetooth() : PBluetooth::availibleDevices())
        choices.emplace_back(device.value(PString("address"), PVariant(PString())).toPString(),
                             bluetoothCaption(device));
    // Every kind of device is stored under "BluetoothDevice", not "Port", defaulting to the
    // keyboard of 9.0.
    settings.addParameter(PString("BluetoothDevice"),
                          text("SID_EXC_PARAMETER_BLUETOOTHDEVICE", "Device", u"Устройство"), PString(),
                          PXMLParametersBuilder::String, PString("DEV_KEYBOARD"), choices);
}

void addKeyboardGroupHead(PVKSettings&)
{
}

PString keyboardTimeoutDefault()
{
    // The same longer timeout as the Linux build; Windows and macOS use 35.
    return PString("75");
}

void addKeyboardGroupTail(PVKSettings& settings)
{
    // Off by default; the device code turns it into a key event mask of 255 when on, 2 when off.
    settings.addParameter(PString("ProcessKeyEventTypes"),
                          text("SID_EXC_PROCESS_KEY_EVENTS_TYPES", "Process all key events types",
                               u"Обрабатывать все типы сообщений"),
                          PString(), PXMLParametersBuilder::Boolean, PString("false"), false);
}

void addGroupsBeforeLog(PVKSettings& settings)
{
    // A free-text entry below overrides the list choice of the same kind when the broadcast device
    // is created.
    settings.addGroup(text("SID_EXC_GROUP_BROADCAST", "Broadcast", u"Broadcast"));
    // The caption is a fixed string, the same in every language.
    addText(settings, "StandardAction", PString("Standard android.intent.action."),
            text("SID_EXC_DESCRIPTION_STANDARDACTIONS", "Standad actions specified in Android documentation",
                 u"Стандартные действия перечисленные в документации Android"),
            "NONE", standardChoices(kActions, "ACTION_", "android.intent.action."));
    addText(settings, "StandardCategory", PString("Standard android.intent.category."),
            text("SID_EXC_DESCRIPTION_STARDARDCATEGORY", "Standad catigories specified in Android documentation",
                 u"Стандартные категории перечисленные в документации Android"),
            "NONE", standardChoices(kCategories, "CATEGORY_", "android.intent.category."));
    // A caption with no SID takes the built-in text of the current language.
    addText(settings, "StandardExtra", local("Standard Extra", u"Standard Intent Extra"),
            text("SID_EXC_DESCRIPTION_STANDARDEXTRA", "Standad Extras specified in Android documentation",
                 u"Стандартные поля (Extra) перечисленные в документации Android"),
            "NONE", standardChoices(kExtras, "EXTRA_", "android.intent.extra."));
    // Either this entry or StandardExtra must be set; otherwise opening the broadcast device
    // fails.
    addText(settings, "Extra", local("User Intent Extra", u"Пользовательсктй Intent Extra"),
            text("SID_EXC_DESCRIPTION_EXTRA", "Extra data key", u"Имя поля с данными"), "");
    // Defaults to "String"; the device code maps each of the three names to a data field type.
    addText(settings, "ExtraType", text("SID_EXC_PARAMETER_DATATYPE", "Extra data type", u"Тип данных"),
            text("SID_EXC_DESCRIPTION_EXTRATYPE", "Extra data type", u"Тип данных передаваемый полем Extra"),
            "String", ChoiceList{{PString("ByteArray"), PString("ByteArray")},
                                 {PString("CharArray"), PString("CharArray")},
                                 {PString("String"), PString("String")}});
    // Either this entry or StandardAction must be set; otherwise opening the broadcast device
    // fails.
    addText(settings, "Action",
            text("SID_EXC_PARAMETER_USERINTENTACTION", "User Intent Action", u"Пользовательское Intent Action"),
            text("SID_EXC_DESCRIPTION_USERINTENTACtIONID", "Custom user action id", u"ID произвольного действия"),
            "");
    // Caption and description share one SID, so the table's text shows in both.
    addText(settings, "Category",
            text("SID_EXC_PARAMETER_USERINTENTCATEGORY", "User Intent Category",
                 u"Пользовательская Intent Category"),
            text("SID_EXC_PARAMETER_USERINTENTCATEGORY", "Custom user category id", u"ID произвольной категории"),
            "");
}

} // namespace settingspage
