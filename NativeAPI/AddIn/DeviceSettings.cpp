/*
 * Builds the device's parameter page. fillSettings clears the settings, then adds one page whose
 * groups appear in the order they are added: general, keyboard, serial port, whatever
 * addGroupsBeforeLog adds, and log. Each parameter is given a key, a translated caption, a type, a
 * default value and a choice list. Captions come from text, which looks up a SID and falls back to
 * English or Russian according to the default locale. The keyboard, device-name, port and
 * Bluetooth lists are read through listers held in Seam holders; the setSettings…Lister functions
 * replace those listers, and the page code reads them when it builds the page.
 */
#include "DeviceSettings.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DeviceManager.h"
#include "DeviceSettingsPage.h"
#include "PKeyboard.h"
#include "PLocale.h"
#include "PLogger.h"
#include "PTranslation.h"
#include "PVKSettings.h"
#include "gskeycodes.h"
#include "pkeynames.h"

namespace {

using namespace settingspage;

// A lister that tests may replace while a page is being built on another thread.
template <typename Lister>
class Seam
{
public:
    // Stores a copy under the lock; a replacement takes effect only for pages built afterwards.
    void set(const Lister& lister)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lister_ = lister;
    }
    // Returns a copy, so the caller runs the lister without the lock held, and a concurrent set
    // cannot change the lister while it is in use.
    Lister get()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lister_;
    }

private:
    std::mutex mutex_;
    Lister lister_;
};

// An empty lister means no replacement; for keyboards, addKeyboardDeviceParameter then falls back
// to PKeyboard::availibleDevices().
Seam<PDeviceNameLister> g_deviceNames;
Seam<PKeyboardNameLister> g_keyboards;
Seam<PPortNameLister> g_ports;
Seam<PBluetoothLister> g_bluetooth;

// The characters 0 to 127 by code with their names, then "no character".
ChoiceList characterChoices()
{
    ChoiceList choices;
    for (int c = 0; c < 128; ++c) {
        // Where getCharName has no name for a code, the character itself stands in: if it gives
        // nothing for 65, the entry is value "65" with caption "65(A)".
        std::string name = getCharName(static_cast<char>(c));
        if (name.empty())
            name.assign(1, static_cast<char>(c));
        choices.emplace_back(number(c), PString(std::to_string(c) + "(" + name + ")"));
    }
    choices.emplace_back(PString("-1"), PString("<NONE>"));
    return choices;
}

ChoiceList gsChoices()
{
    ChoiceList choices;
    choices.emplace_back(PString("-1"), PString("<NONE>"));
    // Values are row numbers, not key codes. Rows are read from 0 until getGSKeyCodeForIndex
    // answers a negative code, and each caption names that row's key; "-1" (<NONE>) comes first.
    for (unsigned row = 0;; ++row) {
        const int code = getGSKeyCodeForIndex(row);
        if (code < 0)
            break;
        choices.emplace_back(number(row), getKeyName(static_cast<unsigned>(code)));
    }
    return choices;
}

ChoiceList sameValueAndCaption(std::initializer_list<const char*> values)
{
    ChoiceList choices;
    for (const char* value : values)
        choices.emplace_back(PString(value), PString(value));
    return choices;
}

} // namespace

namespace settingspage {

PString local(const char* english, const char16_t* russian)
{
    // Chooses by the default locale alone, with no translation lookup; text adds the lookup by SID
    // on top of this.
    return PLocale::getDefaultLocaleId() == PLocale::Russian ? PString(russian) : PString(english);
}

PString text(const char* sid, const char* english, const char16_t* russian)
{
    return tr(PString(sid), local(english, russian));
}

PString number(long value)
{
    return PString(std::to_string(value));
}

ChoiceList::value_type keyboardChoice()
{
    // Value "0" is the same Port value that isSettingsAllowed pairs with Suffix "-1" when it
    // refuses a keyboard without a suffix.
    return {PString("0"), text("SID_EXC_PARAMETER_KEYBOARD", "Keyboard", u"Клавиатура")};
}

void addSerialPortChoices(ChoiceList& choices, const std::vector<SerialPortInfo>& ports)
{
    // Each port's value is its index written as decimal text, and its caption is the port's
    // description.
    for (const SerialPortInfo& port : ports)
        choices.emplace_back(number(port.index), port.description);
}

void addPortParameter(PVKSettings& settings, const ChoiceList& choices)
{
    // Offered as a String with default "0", so a new setup starts on the keyboard choice.
    settings.addParameter(PString("Port"), text("SID_EXC_PARAMETER_PORT", "Port", u"Порт"), PString(),
                          PXMLParametersBuilder::String, PString("0"), choices);
}

PString bluetoothCaption(const PBluetoothDeviceInfo& device)
{
    // The caption falls back from name to info to address and then to empty text, because each
    // lookup's default is the result of the previous one.
    const PVariant address = device.value(PString("address"), PVariant(PString()));
    const PVariant info = device.value(PString("info"), address);
    return device.value(PString("name"), info).toPString();
}

void addKeyboardDeviceParameter(PVKSettings& settings)
{
    const PKeyboardNameLister lister = g_keyboards.get();
    ChoiceList choices;
    // The leading empty choice, which is also the default, leaves no HID device chosen.
    choices.emplace_back(PString(), PString());
    for (const PString& name : lister ? lister() : PKeyboard::availibleDevices())
        choices.emplace_back(name, name);
    settings.addParameter(PString("KeyboardDevice"),
                          text("SID_EXC_PARAMETER_HIDDEVICE", "HID device", u"HID устройство"), PString(),
                          PXMLParametersBuilder::String, PString(), choices);
}

PDeviceNameLister deviceNameLister()
{
    return g_deviceNames.get();
}

PPortNameLister portLister()
{
    return g_ports.get();
}

PBluetoothLister bluetoothLister()
{
    return g_bluetooth.get();
}

} // namespace settingspage

// Affects only pages built after the call, since each build reads the lister afresh.
void setSettingsDeviceNameLister(const PDeviceNameLister& lister)
{
    g_deviceNames.set(lister);
}

void setSettingsKeyboardLister(const PKeyboardNameLister& lister)
{
    g_keyboards.set(lister);
}

void setSettingsPortLister(const PPortNameLister& lister)
{
    g_ports.set(lister);
}

void setSettingsBluetoothLister(const PBluetoothLister& lister)
{
    g_bluetooth.set(lister);
}

void DeviceManager::fillSettings(PVKSettings& settings)
{
    const PString none;
    // Cleared first, so a repeated call does not add to what an earlier call built.
    settings.clear();
    settings.addPage(text("SID_EXC_PAGE_PARAMETERS", "Parameters", u"Параметры"));

    settings.addGroup(text("SID_EXC_GROUP_GENERAL", "General", u"Общие"));
    addDeviceParameter(settings);
    ChoiceList characters = characterChoices();
    // Prefix is added while the list holds only the 128 characters and <NONE>, and it defaults to
    // "-1"; the CRLF entry is appended for the suffix only after this.
    settings.addParameter(PString("Prefix"), text("SID_EXC_PARAMETER_PREFIX", "Prefix", u"Префикс"), none,
                          PXMLParametersBuilder::Number, PString("-1"), characters);
    // 3338 is 0x0D0A: the suffix is a carriage return followed by a line feed.
    characters.emplace_back(PString("3338"), PString("auto CRLF"));
    settings.addParameter(PString("Suffix"), text("SID_EXC_PARAMETER_SUFFIX", "Suffix", u"Суффикс"), none,
                          PXMLParametersBuilder::Number, PString("3338"), characters);
    // Value 0 delivers items as strings and value 1 as Base64.
    settings.addParameter(PString("OutputDataType"),
                          text("SID_EXC_PARAMETER_OUTPUTDATATYPE", "Output data type", u"Тип выходных данных"),
                          none, PXMLParametersBuilder::Number, PString("0"),
                          ChoiceList{{PString("0"), local("String", u"Строка")},
                                     {PString("1"), PString("Base64")}});

    settings.addGroup(text("SID_EXC_GROUP_KEYBOARD", "Keyboard", u"Клавиатура"));
    addKeyboardGroupHead(settings);
    // The default is a row of gsChoices, namely the row getGSKeyCodeIndex finds for 248, because
    // the choice values here are rows rather than key codes.
    settings.addParameter(PString("GSSymbolKey"), text("SID_EXC_PARAMETER_SIMBOLGS", "GS symbol", u"Символ GS"),
                          none, PXMLParametersBuilder::Number, number(getGSKeyCodeIndex(248)), gsChoices());
    settings.addParameter(PString("Timeout"),
                          text("SID_EXC_PARAMETER_KEYBOARDTIMEOUT", "Timeout keyboard (ms)",
                               u"Таймаут клавиатуры (мс)"),
                          none, PXMLParametersBuilder::Number, keyboardTimeoutDefault(), false);
    addKeyboardGroupTail(settings);

    settings.addGroup(text("SID_EXC_GROUP_COMPORT", "COM port", u"COM порт"));
    settings.addParameter(PString("DataBits"), text("SID_EXC_PARAMETER_DATABITS", "Data bits", u"Бит данных"),
                          none, PXMLParametersBuilder::Number, PString("8"),
                          sameValueAndCaption({"1", "2", "3", "4", "5", "6", "7", "8"}));
    // Stored values differ from their captions: "0" is shown as one stop bit and "2" as two, and
    // setSerialPortSettings reads the stored number.
    settings.addParameter(PString("StopBits"), text("SID_EXC_PARAMETER_STOPBITS", "Stop bits", u"Стоп бит"),
                          none, PXMLParametersBuilder::Number, PString("0"),
                          ChoiceList{{PString("0"), PString("1")}, {PString("2"), PString("2")}});
    settings.addParameter(PString("Parity"), text("SID_EXC_PARAMETER_PARITY", "Parity", u"Четность"), none,
                          PXMLParametersBuilder::Number, PString("0"),
                          ChoiceList{{PString("0"), local("No", u"Нет")},
                                     {PString("1"), local("Odd", u"Нечетно")},
                                     {PString("2"), local("Even", u"Четно")}});
    // Values are the rates as text, and each one serves as its own caption.
    settings.addParameter(PString("Speed"), text("SID_EXC_PARAMETER_SPEED", "Speed", u"Скорость"), none,
                          PXMLParametersBuilder::Number, PString("9600"),
                          sameValueAndCaption({"110", "300", "600", "1200", "2400", "4800", "9600", "14400",
                                               "19200", "38400", "56000", "57600", "115200", "128000",
                                               "256000"}));
    settings.addParameter(PString("COMEncoding"),
                          text("SID_EXC_COMPORTENCODING", "Serial encoding", u"Кодировка COM-порта"), none,
                          PXMLParametersBuilder::String, PString("UTF-8"),
                          sameValueAndCaption({"UTF-8", "Windows-1251"}));

    addGroupsBeforeLog(settings);

    settings.addGroup(text("SID_EXC_GROUP_LOG", "Log", u"Лог"));
    // -1 logs nothing, 0 writes to a file and 1 writes to the system log; the default is -1.
    settings.addParameter(PString("LogType"), text("SID_EXC_PARAMETER_LOGTYPE", "Log Type", u"Тип лога"),
                          text("SID_EXC_DESCRIPTION_LOGTYPE", "Log Type", u"Тип лога"),
                          PXMLParametersBuilder::Number, PString("-1"),
                          ChoiceList{{PString("-1"), PString("NONE")},
                                     {PString("0"), text("SID_EXC_PARAMETER_VALUE_TOFILE", "To file", u"В файл")},
                                     {PString("1"), text("SID_EXC_PARAMETER_VALUE_TOSYSLOG", "System Log",
                                                         u"Системный журнал")}});
    // The file name is joined directly onto pGetDefaultLogFilePath(), and no separator is added
    // here.
    settings.addParameter(PString("LogFilePath"), text("SID_EXC_PARAMETER_LOGFILEPATH", "Log file", u"Лог файл"),
                          text("SID_EXC_DESCRIPTION_LOGFILEPATH", "Path to log file to trace exchange",
                               u"Пусть к файлу для логирования операций"),
                          PXMLParametersBuilder::String, PString(pGetDefaultLogFilePath() + "kestrune.txt"),
                          false);
}
