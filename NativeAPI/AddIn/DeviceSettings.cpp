#include "DeviceSettings.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DeviceManager.h"
#include "PKeyboard.h"
#include "PLocale.h"
#include "PLogger.h"
#include "PTranslation.h"
#include "PVKSettings.h"
#include "gskeycodes.h"
#include "pkeynames.h"

namespace {

typedef PVKSettings::ChoiceList ChoiceList;

std::mutex g_listerMutex;
PDeviceNameLister g_lister;

std::vector<SerialPortInfo> listSerialPorts()
{
    PDeviceNameLister lister;
    {
        std::lock_guard<std::mutex> lock(g_listerMutex);
        lister = g_lister;
    }
    return lister ? getAvailibleSerialPorts(lister) : getAvailibleSerialPorts();
}

// Built-in text of the current language, for a SID the table lacks or a caption without SID.
PString local(const char* english, const char16_t* russian)
{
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

ChoiceList portChoices()
{
    ChoiceList choices;
    choices.emplace_back(PString("0"), text("SID_EXC_PARAMETER_KEYBOARD", "Keyboard", u"Клавиатура"));
    // Every port is offered by number and again by device name; Device::open takes either.
    const std::vector<SerialPortInfo> ports = listSerialPorts();
    for (const SerialPortInfo& port : ports)
        choices.emplace_back(number(port.index), port.description);
    for (const SerialPortInfo& port : ports)
        choices.emplace_back(port.name, port.name);
    return choices;
}

// The characters 0 to 127 by code with their names, then "no character".
ChoiceList characterChoices()
{
    ChoiceList choices;
    for (int c = 0; c < 128; ++c) {
        std::string name = getCharName(static_cast<char>(c));
        if (name.empty())
            name.assign(1, static_cast<char>(c));
        choices.emplace_back(number(c), PString(std::to_string(c) + "(" + name + ")"));
    }
    choices.emplace_back(PString("-1"), PString("<NONE>"));
    return choices;
}

ChoiceList keyboardChoices()
{
    ChoiceList choices;
    choices.emplace_back(PString(), PString());
    for (const PString& name : PKeyboard::availibleDevices())
        choices.emplace_back(name, name);
    return choices;
}

ChoiceList gsChoices()
{
    ChoiceList choices;
    choices.emplace_back(PString("-1"), PString("<NONE>"));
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

void setSettingsDeviceNameLister(const PDeviceNameLister& lister)
{
    std::lock_guard<std::mutex> lock(g_listerMutex);
    g_lister = lister;
}

void DeviceManager::fillSettings(PVKSettings& settings)
{
    const PString none;
    settings.clear();
    settings.addPage(text("SID_EXC_PAGE_PARAMETERS", "Parameters", u"Параметры"));

    settings.addGroup(text("SID_EXC_GROUP_GENERAL", "General", u"Общие"));
    settings.addParameter(PString("Port"), text("SID_EXC_PARAMETER_PORT", "Port", u"Порт"), none,
                          PXMLParametersBuilder::String, PString("0"), portChoices());
    ChoiceList characters = characterChoices();
    settings.addParameter(PString("Prefix"), text("SID_EXC_PARAMETER_PREFIX", "Prefix", u"Префикс"), none,
                          PXMLParametersBuilder::Number, PString("-1"), characters);
    // 3338 is 0x0D0A: the suffix is a carriage return followed by a line feed.
    characters.emplace_back(PString("3338"), PString("auto CRLF"));
    settings.addParameter(PString("Suffix"), text("SID_EXC_PARAMETER_SUFFIX", "Suffix", u"Суффикс"), none,
                          PXMLParametersBuilder::Number, PString("3338"), characters);
    settings.addParameter(PString("OutputDataType"),
                          text("SID_EXC_PARAMETER_OUTPUTDATATYPE", "Output data type", u"Тип выходных данных"),
                          none, PXMLParametersBuilder::Number, PString("0"),
                          ChoiceList{{PString("0"), local("String", u"Строка")},
                                     {PString("1"), PString("Base64")}});

    settings.addGroup(text("SID_EXC_GROUP_KEYBOARD", "Keyboard", u"Клавиатура"));
    settings.addParameter(PString("KeyboardDevice"),
                          text("SID_EXC_PARAMETER_HIDDEVICE", "HID device", u"HID устройство"), none,
                          PXMLParametersBuilder::String, none, keyboardChoices());
    settings.addParameter(PString("GSSymbolKey"), text("SID_EXC_PARAMETER_SIMBOLGS", "GS symbol", u"Символ GS"),
                          none, PXMLParametersBuilder::Number, number(getGSKeyCodeIndex(248)), gsChoices());
    // A keyboard scan ends after this long without a key; the Linux capture delivers its key
    // batches at this pace, so it is longer than on the platforms with a queue timer.
    settings.addParameter(PString("Timeout"),
                          text("SID_EXC_PARAMETER_KEYBOARDTIMEOUT", "Timeout keyboard (ms)",
                               u"Таймаут клавиатуры (мс)"),
                          none, PXMLParametersBuilder::Number, PString("75"), false);

    settings.addGroup(text("SID_EXC_GROUP_COMPORT", "COM port", u"COM порт"));
    settings.addParameter(PString("DataBits"), text("SID_EXC_PARAMETER_DATABITS", "Data bits", u"Бит данных"),
                          none, PXMLParametersBuilder::Number, PString("8"),
                          sameValueAndCaption({"1", "2", "3", "4", "5", "6", "7", "8"}));
    settings.addParameter(PString("StopBits"), text("SID_EXC_PARAMETER_STOPBITS", "Stop bits", u"Стоп бит"),
                          none, PXMLParametersBuilder::Number, PString("0"),
                          ChoiceList{{PString("0"), PString("1")}, {PString("2"), PString("2")}});
    settings.addParameter(PString("Parity"), text("SID_EXC_PARAMETER_PARITY", "Parity", u"Четность"), none,
                          PXMLParametersBuilder::Number, PString("0"),
                          ChoiceList{{PString("0"), local("No", u"Нет")},
                                     {PString("1"), local("Odd", u"Нечетно")},
                                     {PString("2"), local("Even", u"Четно")}});
    settings.addParameter(PString("Speed"), text("SID_EXC_PARAMETER_SPEED", "Speed", u"Скорость"), none,
                          PXMLParametersBuilder::Number, PString("9600"),
                          sameValueAndCaption({"110", "300", "600", "1200", "2400", "4800", "9600", "14400",
                                               "19200", "38400", "56000", "57600", "115200", "128000",
                                               "256000"}));
    settings.addParameter(PString("COMEncoding"),
                          text("SID_EXC_COMPORTENCODING", "Serial encoding", u"Кодировка COM-порта"), none,
                          PXMLParametersBuilder::String, PString("UTF-8"),
                          sameValueAndCaption({"UTF-8", "Windows-1251"}));

    settings.addGroup(text("SID_EXC_GROUP_LOG", "Log", u"Лог"));
    settings.addParameter(PString("LogType"), text("SID_EXC_PARAMETER_LOGTYPE", "Log Type", u"Тип лога"),
                          text("SID_EXC_DESCRIPTION_LOGTYPE", "Log Type", u"Тип лога"),
                          PXMLParametersBuilder::Number, PString("-1"),
                          ChoiceList{{PString("-1"), PString("NONE")},
                                     {PString("0"), text("SID_EXC_PARAMETER_VALUE_TOFILE", "To file", u"В файл")},
                                     {PString("1"), text("SID_EXC_PARAMETER_VALUE_TOSYSLOG", "System Log",
                                                         u"Системный журнал")}});
    settings.addParameter(PString("LogFilePath"), text("SID_EXC_PARAMETER_LOGFILEPATH", "Log file", u"Лог файл"),
                          text("SID_EXC_DESCRIPTION_LOGFILEPATH", "Path to log file to trace exchange",
                               u"Пусть к файлу для логирования операций"),
                          PXMLParametersBuilder::String, PString(pGetDefaultLogFilePath() + "kestrune.txt"),
                          false);
}
