/*
 * Opens one input source for the driver. Device::open validates the parameters, builds a keyboard
 * or serial input processor, and builds an I/O device chosen by Port: keyboard, Android broadcast,
 * a Bluetooth address, a numbered Bluetooth port or a serial port. It wires the device's callbacks
 * into the processor and the processor's into the caller's sinks, then opens the device. Any
 * failure is caught and stored as the last error, and the device, processor and log are undone, so
 * isOpened is false and open may be tried again. The helpers turn the page's prefix, suffix,
 * speed, bit, stop-bit and parity values into what the processor and serial port accept.
 */
#include "Device.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <regex>

#include "DeviceManager.h"
#include "PDebug.h"
#include "PEvent.h"
#include "pconversion.h"
#include "PKeyboard.h"
#include "PKeyboardInputProcessor.h"
#include "PLocale.h"
#include "PPropertyBag.h"
#include "PSerialInputProcessor.h"
#include "PSerialPort.h"
#include "PSysLog.h"
#include "PTranslation.h"
#include "PVariant.h"
#include "SerialPortInfo.h"
#include "devicelog.h"
#include "gskeycodes.h"
#include "DriverConstants.h"

namespace {

const char* const kDeviceModule = "NativeAPI/AddIn/Device";

// Open flags of a keyboard: read, plus the capture flags the keyboard hands on to the capture.
const int kKeyboardOpenFlags = 0x2001;
// Added to kKeyboardOpenFlags in open when AppType equals kBrowserHostAppType.
const int kBrowserHostKeyboardFlag = 0x1000;
// Used as the keyboard's timeout when the parameters have no Timeout.
const int kDefaultKeyboardTimeout = 25;

// The one-character text of a byte read as UTF-8: a byte above 127 is no complete character.
PString oneByteText(unsigned char byte)
{
    // For example, 0x41 gives "A", while 0xC3 gives empty text.
    if (byte > 0x7F)
        return PString();
    return PString(1, static_cast<char16_t>(byte));
}

bool isKeyboardPort(const PString& port)
{
    // Either of these values selects keyboard mode and the keyboard processor.
    return port == PString("0") || port == PString("DEV_KEYBOARD");
}

} // namespace

// Code 2, reported under method "open". Used both when the serial settings are refused and when
// the device does not open.
PError failedToOpenDevice(int line)
{
    return deviceError(2, "SID_EXC_FAILEDTOOPENDEVICE", "Failed to open device. Check connection",
                       u"Не удалось открыть устройство. Проверьте связь.", line);
}

// Owned by one Device. logHandler is empty while logging is off. sysLog keeps the system log alive
// for as long as the handler writing to it exists.
class DevicePrivate
{
public:
    PError lastError;
    std::unique_ptr<PIODevice> device;
    std::unique_ptr<PInputProcessor> processor;
    PDebugMessageHandler logHandler;
    std::shared_ptr<PSysLog> sysLog;

    // Does nothing without a handler, so calls before initDebug or after dropLog produce no
    // output.
    void log(const std::string& text) const
    {
        if (logHandler)
            PDebug::getInstance(logHandler) << text;
    }

    // Clears the handler before releasing the system log that it may write to.
    void dropLog()
    {
        logHandler = PDebugMessageHandler();
        sysLog.reset();
    }
};

// Every error built here names "open" as its method.
PError deviceError(int code, const char* sid, const char* english, const char16_t* russian, int line)
{
    const PString fallback = PLocale::getDefaultLocaleId() == PLocale::Russian ? PString(russian) : PString(english);
    return PError(code, tr(PString(sid), fallback), PString(kDeviceModule), PString("open"), line);
}

// Code 200, the same code openDevice uses for this case.
static PError alreadyOpened(int line)
{
    return deviceError(200, "SID_EXC_ERROR_DEVICEALREADYOPENED",
                       "Device with such parameters already opened", u"Устройсво с такими параметрами уже открыто", line);
}

// Any colon counts, as in "AA:BB". open checks this only after the keyboard and "BROADCAST" cases.
bool isBTAddress(const std::string& port)
{
    return port.find(':') != std::string::npos;
}

bool isUnixSerialDev(const std::string& name)
{
    // regex_search matches anywhere in the text, so "/dev/ttyUSB0" matches.
    static const std::regex pattern("tty\\w+");
    return std::regex_search(name, pattern);
}

// Only the low byte is used: 2 gives the character with code 2, and 300 gives 300 & 0xFF = 44, a
// comma. An unreadable or negative value gives no prefix.
PString devicePrefixText(const PVariant& prefix)
{
    bool readable = false;
    const int value = prefix.toInt(&readable);
    if (!readable || value < 0)
        return PString();
    return oneByteText(static_cast<unsigned char>(value & 0xFF));
}

// Unreadable or 0 gives "\r", a negative value gives no suffix, 256 or more gives "\r\n", 10 gives
// "\n", and 200 gives empty text because it is above 127.
PString deviceSuffixText(const PVariant& suffix)
{
    bool readable = false;
    const int value = suffix.toInt(&readable);
    if (!readable || value == 0)
        return PString("\r");
    if (value < 0)
        return PString();
    if (value >= 256)
        return PString("\r\n");
    return oneByteText(static_cast<unsigned char>(value));
}

char deviceSerialEOL(const PVariant& suffix)
{
    // Only the low byte is kept, and 0 becomes '\r'. So 256 gives '\r' here, while
    // deviceSuffixText gives "\r\n" for it.
    const char eol = static_cast<char>(suffix.toInt() & 0xFF);
    return eol == 0 ? '\r' : eol;
}

namespace {

// The integer of a serial setting as every number of the page reads (`toInt`), false for a
// value that reading does not keep: one beyond int, which it cuts to its low 32 bits (an integer;
// a text where long has 64 bits, as on Linux and macOS: 2^32 + 9600 reads 9600) or holds at the
// nearer end of int (a real; a text on Windows), and a real that is no number, which reads 0.
bool serialSettingNumber(const PVariant& value, int* number)
{
    *number = value.toInt();
    // Only the value's class decides how the toInt reading is checked.
    switch (value.type() & PVariant::ClassMask) {
    case PVariant::TextClass:
        // The same leading decimal number, read wide enough to see it does not fit.
        return std::strtoll(value.toStdString().c_str(), nullptr, 10) == *number;
    case PVariant::IntegerClass:
    case PVariant::RealClass: {
        const double wide = value.toDouble();
        // The bounds lie one past int's ends, so -2147483648.0 and 2147483647.9 pass. A NaN fails
        // both comparisons and is refused.
        return wide > -2147483649.0 && wide < 2147483648.0;
    }
    default:
        // Any other class, such as a missing value, keeps the toInt reading.
        return true;
    }
}

// A whole decimal number within int, as the page writes its choices ("2"), with blanks around
// it, a sign, and a point followed by zeros ("2.0") allowed.
bool wholeNumberText(const std::string& text, int* number)
{
    const std::string trimmed = player::trimed(text);
    const char* const begin = trimmed.c_str();
    char* end = nullptr;
    // errno is reset so that ERANGE can only come from this call.
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    // end == begin means no digits at all, as in "abc".
    if (end == begin || errno == ERANGE || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
        return false;
    // Zeros after a point are skipped, so " 2.0 " gives 2. In "2.5" the scan stops at '5'.
    if (*end == '.') {
        for (++end; *end == '0'; ++end) {
        }
    }
    // The whole trimmed text must be used up, so "0x2" stops at 'x' and is refused.
    if (end != begin + trimmed.size())
        return false;
    *number = static_cast<int>(value);
    return true;
}

// The integer that names a "StopBits" or "Parity" setting: a whole number. Read as every number
// of the page, "abc", "0x2", "inf" or 0.5 would read 0 (one stop bit, no parity) whatever was
// asked, and a scanner's parity bits would arrive as data: false for them. Left out, or an empty
// text (which a stored setting may hold), is 0 as it always was.
bool serialChoiceNumber(const PVariant& value, int* number)
{
    *number = 0;
    switch (value.type() & PVariant::ClassMask) {
    case PVariant::TextClass: {
        const std::string text = value.toStdString();
        // Empty text passes as 0.
        return text.empty() || wholeNumberText(text, number);
    }
    case PVariant::RealClass: {
        const double real = value.toDouble();
        // 2.0 passes, 0.5 fails the truncation check, and infinity fails isfinite.
        return std::isfinite(real) && std::trunc(real) == real && serialSettingNumber(value, number);
    }
    case PVariant::IntegerClass:
        return serialSettingNumber(value, number);
    // Bytes are never read as a choice.
    case PVariant::BytesClass:
        return false;
    default:
        // A missing value passes as 0.
        return true;
    }
}

} // namespace

// Every value is checked before the first setter, so a refusal leaves serial unchanged and answers
// false.
bool setSerialPortSettings(PSerialPort& serial, const PPropertyBag& parameters)
{
    // Read as every number of the page: "abc" and "" read 0, which is no rate.
    int speed = 0;
    int dataBits = 0;
    int stopBitsValue = 0;
    int parityValue = 0;
    if (!serialSettingNumber(parameters.value(PString("Speed")), &speed) ||
        !serialSettingNumber(parameters.value(PString("DataBits")), &dataBits) ||
        !serialChoiceNumber(parameters.value(PString("StopBits")), &stopBitsValue) ||
        !serialChoiceNumber(parameters.value(PString("Parity")), &parityValue))
        return false;
    PSerialPort::StopBits stopBits = PSerialPort::OneStop;
    PSerialPort::Parity parity = PSerialPort::NoParity;
    // The port keeps data bits in a signed char, which would make 264 of them 8.
    if (!PSerialPort::isBaudRate(speed) || !PSerialPort::toStopBits(stopBitsValue, &stopBits) ||
        !PSerialPort::toParity(parityValue, &parity) || dataBits < std::numeric_limits<signed char>::min() ||
        dataBits > std::numeric_limits<signed char>::max())
        return false;
    serial.setBaudRate(speed);
    serial.setCharSize(static_cast<signed char>(dataBits));
    serial.setStopBits(stopBits);
    serial.setParity(parity);
    // Flow control is always off, whatever the parameters say.
    serial.setFlowControl(PSerialPort::NoFlowControl);
    serial.setEOL(deviceSerialEOL(parameters.value(PString("Suffix"))));
    return true;
}

Device::Device()
    : d(new DevicePrivate)
{
}

Device::~Device()
{
    // close can be called again later, so an explicit close before destruction is harmless.
    close();
    delete d;
}

bool Device::open(const PPropertyBag& parameters, const DataCallback& dataCallback,
                  const ErrorCallback& errorCallback)
{
    PError error;
    try {
        // Both sinks are required before anything else is checked.
        if (!dataCallback || !errorCallback)
            throw deviceError(2, "SID_EXC_ERROR_CALLBACKFUNCTIONNOTSET", "Callback function not set",
                              u"Не задана функция оповещения", __LINE__);

        const PError allowed = DeviceManager::isSettingsAllowed(parameters);
        if (allowed.code() != 0)
            throw allowed;
        if (DeviceManager::isAlreadyOpened(parameters))
            throw alreadyOpened(__LINE__);

        // Comes before any log line. It drops any handler left from an earlier open.
        initDebug(parameters);

        if (d->logHandler)
            d->log(std::string("version = ") + kVersion + "\n" + formatParameterDump(parameters));

        const PVariant suffix = parameters.value(PString("Suffix"));
        const PString prefixText = devicePrefixText(parameters.value(PString("Prefix")));
        const PString suffixText = deviceSuffixText(suffix);

        PString port = parameters.value(PString("Port")).toPString();
        // A BluetoothDevice other than "--none--" takes the place of Port.
        const PString bluetooth = parameters.value(PString("BluetoothDevice"), PVariant("--none--")).toPString();
        if (bluetooth != PString("--none--"))
            port = bluetooth;
        if (port.size() == 0)
            throw deviceError(2, "SID_EXC_ERROR_WRONGDEVICEID", "Wrond device id", u"Устройство задано не верно",
                              __LINE__);

        // The processor kind depends only on whether the port is the keyboard.
        const bool keyboard = isKeyboardPort(port);
        if (keyboard)
            d->processor.reset(new PKeyboardInputProcessor);
        else
            d->processor.reset(new PSerialInputProcessor);
        PInputProcessor* processor = d->processor.get();
        // A negative index sends GSKeyCode -1 to the processor.
        const int gsIndex = parameters.value(PString("GSSymbolKey"), PVariant(getGSKeyCodeIndex(248))).toInt();
        processor->setParameter(PString("Prefix"), PVariant(prefixText));
        processor->setParameter(PString("Suffix"), PVariant(suffixText));
        // These values go to the processor unchanged.
        for (const char* key : {"OutputDataType", "EquipmentType", "DevId", "EventName"})
            processor->setParameter(PString(key), parameters.value(PString(key)));
        processor->setParameter(PString("IgnoreKeyboardState"), PVariant(true));
        processor->setParameter(PString("MessageRegenerationMode"), PVariant(true));
        processor->setParameter(PString("COMEncoding"), parameters.value(PString("COMEncoding"), PVariant("UTF-8")));
        processor->setParameter(PString("GSKeyCode"),
                                PVariant(gsIndex < 0 ? -1 : getGSKeyCodeForIndex(static_cast<unsigned>(gsIndex))));
        // The caller's sinks receive the processor's output; the device feeds only the processor.
        processor->setCallback(dataCallback);
        processor->setErrorCallback(errorCallback);

        const std::string portText = port.toStdString();
        // Every kind except the keyboard opens read-only.
        int openFlags = PIODevice::ReadOnly;
        if (keyboard) {
            d->log("Keyboard mode");
            std::unique_ptr<PKeyboard> device(new PKeyboard);
            device->setParameter(PString("timeout"),
                                 PVariant(parameters.value(PString("Timeout"), PVariant(kDefaultKeyboardTimeout)).toInt()));
            device->setParameter(PString("ignore_state"), PVariant(true));
            device->setParameter(PString("HID"), PVariant(parameters.value(PString("KeyboardDevice"), PVariant("")).toPString()));
            setBuildKeyboardParameters(*device, parameters);
            openFlags = kKeyboardOpenFlags;
            if (parameters.value(PString("AppType")).toInt() == kBrowserHostAppType)
                openFlags |= kBrowserHostKeyboardFlag;
            d->device = std::move(device);
        } else if (port == PString("BROADCAST")) {
            d->log("Android broadcast mode");
            // The broadcast device gets the prefix and suffix texts directly.
            d->device = createBroadcastDevice(parameters, prefixText, suffixText);
        } else if (isBTAddress(portText)) {
            d->log("Bluetooth mode");
            d->device = createBluetoothAddressDevice(port, parameters);
        } else {
            // A port number at or above kFirstBluetoothPort selects a numbered Bluetooth port,
            // with index number - kFirstBluetoothPort.
            const int number = PVariant(port).toInt();
            if (number >= kFirstBluetoothPort) {
                d->device = createBluetoothDevice(static_cast<unsigned>(number - kFirstBluetoothPort), parameters);
            } else {
                d->log("Serial mode");
                PString name;
                PString alias;
                // A Unix device name is used as it is, as both name and alias.
                if (isUnixSerialDev(portText)) {
                    name = port;
                    alias = port;
                } else {
                    // The port number is matched against the listed indexes. No match leaves name
                    // and alias empty.
                    for (const SerialPortInfo& info : getAvailibleSerialPorts()) {
                        if (info.index == number) {
                            name = info.name;
                            alias = info.description;
                            break;
                        }
                    }
                }
                std::unique_ptr<PSerialPort> serial(new PSerialPort);
                serial->setPortID(name.toStdString());
                // Refused as the port refuses a setting it cannot apply.
                if (!setSerialPortSettings(*serial, parameters))
                    throw failedToOpenDevice(__LINE__);
                serial->setParameter(PString("alias"), PVariant(alias));
                d->device = std::move(serial);
            }
        }

        // Guards the branches that may produce no device.
        if (!d->device || !d->processor)
            throw deviceError(2, "SID_EXC_ERROR_FAILEDTOCREATEDEVICE", "Failed to create device",
                              u"Не удалось создать устройство", __LINE__);

        // The callbacks hold a raw processor pointer. It stays valid because every teardown closes
        // the device before resetting the processor.
        d->device->setCallback([processor](PEvent* event) { processor->deviceInput(event); });
        d->device->setErrorCallback([processor](const PError& e) { processor->deviceError(e); });
        if (d->logHandler) {
            d->device->setDebugMessageHandler(d->logHandler);
            processor->setDebugMessageHandler(d->logHandler);
        }

        // An open refused with InUseError is reported as already opened. Any other refusal is a
        // general failure to open.
        if (!d->device->open(openFlags)) {
            // Held elsewhere, as by another process that captures the keyboard.
            if (d->device->getLastError().code() == PIODevice::InUseError)
                throw alreadyOpened(__LINE__);
            throw failedToOpenDevice(__LINE__);
        }

        d->log("Device succesefully opened");
        return true;
    } catch (const PError& e) {
        error = e;
    } catch (const std::exception& e) {
        error = PError(2, PString(e.what()), PString(kDeviceModule), PString("open"), __LINE__);
    } catch (...) {
        error = PError(2, PString("Unexpected error"), PString(kDeviceModule), PString("open"), __LINE__);
    }

    // A caught PError with code 0 becomes code 2, so a failed open never reports success.
    if (error.code() == 0)
        error.setError(2, PString("Unexpected error"));
    setLastError(error);
    // The device first: its threads call into the processor until it is closed.
    if (d->device)
        d->device->close();
    d->device.reset();
    d->processor.reset();
    // Logging stops only after the error has been logged by setLastError.
    d->dropLog();
    return false;
}

bool Device::isOpened() const
{
    // Both parts must exist. A failed open resets both.
    return d->device && d->processor;
}

// A second call finds nothing to close and still answers true.
bool Device::close()
{
    if (d->device) {
        d->device->close();
        d->device.reset();
    }
    d->processor.reset();
    d->dropLog();
    return true;
}

PError Device::getLastError() const
{
    return d->lastError;
}

void Device::setLastError(const PError& error)
{
    // Logged before it is stored, and only while a handler exists.
    d->log(error.toString().toStdString());
    d->lastError = error;
}

void Device::initDebug(const PPropertyBag& parameters)
{
    d->dropLog();
    const DeviceLogSettings settings = readDeviceLogSettings(parameters);
    // Only the file and system-log types turn logging on. If the system log cannot be opened,
    // logging stays off.
    if (settings.type == DeviceLogToFile) {
        prepareLogFile(settings);
        d->logHandler = makeFileLogWriter(settings.name, settings.path);
    } else if (settings.type == DeviceLogToSysLog) {
        d->sysLog = openDeviceSysLog();
        if (d->sysLog)
            d->logHandler = makeSysLogWriter(settings.name, d->sysLog);
    }
}

PDebugMessageHandler Device::debugMessageHandler() const
{
    return d->logHandler;
}

// These pointers are owned by the Device and become invalid after close or a failed open.
PIODevice* Device::ioDevice() const
{
    return d->device.get();
}

PInputProcessor* Device::processor() const
{
    return d->processor.get();
}
