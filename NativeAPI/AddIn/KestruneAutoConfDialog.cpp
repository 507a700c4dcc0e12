/*
 * A modal window that finds a scanner's settings from one scan of a shown verification barcode.
 * exec opens every configured keyboard behind a preview processor and every listed serial port
 * behind a test processor, all owned by the private part until exec returns. The first keyboard or
 * serial reading goes to onKeyboardEvent or onRawInput. They work out Port, KeyboardDevice,
 * GSSymbolKey, Prefix, Suffix and any Warning, then store them under the lock and set done. The
 * next setupUI frame sees done and throws to close the window. result() then gives those values
 * merged onto the parameters exec received.
 */
#include "KestruneAutoConfDialog.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <unordered_map>

#include "KestruneDialogs.h"
#include "PDebug.h"
#include "PError.h"
#include "PEvent.h"
#include "PIODeviceEvent.h"
#include "PKeyboard.h"
#include "PLocale.h"
#include "PPreviewKeyboardInputProcessor.h"
#include "PPropertyBag.h"
#include "PSerialPort.h"
#include "PTestSerialInputProcessor.h"
#include "SerialPortInfo.h"
#include "devicelog.h"
#include "gskeycodes.h"
#include "pkeynames.h"
#include "verificationcode.h"
#include "ByteText.h"
#include "DriverConstants.h"

namespace {

const char* const kKestruneAutoConfDialogModule = "NativeAPI/AddIn/KestruneAutoConfDialog";
// The window's size, used both to centre it on the monitor and as the nuklear window rectangle.
const int kWidth = 400;
const int kHeight = 300;
const int kPictureSize = 108;
// The page's "auto CRLF": a scanner ending its items with CR or LF.
const int kCrLfSuffix = 3338;
// std::regex recurses about once per character of the path it tries, and a path may run through
// the whole preview: some 320 bytes of stack per character, 420 in the Windows build. A preview
// longer than this (the code with any key names is far shorter) is refused unsearched, so that
// the search takes less than a quarter of the 1 MiB stack of a Windows thread.
const std::size_t kLongestPreview = 512;

// Control-character names as the preview spells them inside apostrophes, mapped to their byte
// codes; 'STX' gives 2 and 'CR' gives 13.
const std::unordered_map<std::string, int> kControlChars = {
    {"NUL", 0},  {"SOH", 1},  {"STX", 2},  {"ETX", 3},  {"EOT", 4},    {"ENQ", 5},  {"ACK", 6},
    {"BEL", 7},  {"BS", 8},   {"TAB", 9},  {"LF", 10},  {"VT", 11},    {"FF", 12},  {"CR", 13},
    {"SO", 14},  {"SI", 15},  {"DLE", 16}, {"DC1", 17}, {"DC2", 18},   {"DC3", 19}, {"DC4", 20},
    {"NAK", 21}, {"SYN", 22}, {"ETB", 23}, {"CAN", 24}, {"EM", 25},    {"SUB", 26}, {"ESC", 27},
    {"FS", 28},  {"GS", 29},  {"RS", 30},  {"US", 31},  {"SPACE", 32}, {"DEL", 127},
};

// The handlers' texts follow the default language; the localization table has none of them.
PString languageText(const char* english, const char16_t* russian)
{
    // Any default language other than Russian gets the English text.
    return PLocale::getDefaultLocaleId() == PLocale::Russian ? PString(russian) : PString(english);
}

// Errors thrown by the handlers, tagged with this module's path and the throwing function and
// line.
PError handlerError(int code, const char* english, const char16_t* russian, const char* function, int line)
{
    return PError(code, languageText(english, russian), PString(kKestruneAutoConfDialogModule), PString(function), line);
}

// Stored under "Warning" when nothing follows the code, so no suffix could be found.
PVariant noSuffixWarning()
{
    return PVariant(languageText("Suffix not specified on scaner", u"Суффикс не настроен на сканере"));
}

// Prefix bytes are stored signed: a byte of 200 gives -56.
int signedByte(char c)
{
    return static_cast<signed char>(c);
}

// Suffix bytes are stored unsigned, 0 to 255: a byte of 200 stays 200.
int byteValue(char c)
{
    return static_cast<unsigned char>(c);
}

// A key name as the preview writes it ('F8'), bare and in upper case.
std::string bareName(const std::string& quoted)
{
    // Every apostrophe is dropped and the rest upper-cased: "'f8'" becomes "F8".
    std::string name;
    for (char c : quoted)
        if (c != '\'')
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// The verification code as the keyboard preview shows it: each group separator may appear as a
// key name in apostrophes, caught by the three groups.
const std::regex& codeExpression()
{
    // Built once, on the first call, from the verification code's parts between its first three
    // group separators.
    static const std::regex expression([] {
        const std::string& code = verificationCode();
        const std::size_t first = code.find(kGroupSeparator);
        const std::size_t second = code.find(kGroupSeparator, first + 1);
        const std::size_t third = code.find(kGroupSeparator, second + 1);
        // The characters between the first and second separator.
        const std::string digits = code.substr(first + 1, second - first - 1);
        std::string address;
        // The part between the second and third separator, with a backslash put before each slash
        // or backslash so that they match literally: "a/b" becomes "a\/b".
        for (char c : code.substr(second + 1, third - second - 1)) {
            if (c == '\\' || c == '/')
                address += '\\';
            address += c;
        }
        // An optional key name in apostrophes, such as 'F8'; an absent name leaves its group
        // unmatched.
        const std::string name = "(\\'\\w+\\'){0,1}";
        // Groups 1, 2 and 3 catch the name before the digits, between digits and address, and
        // after the address.
        return name + digits + name + address + name;
    }());
    return expression;
}

const std::regex& prefixNameExpression()
{
    // Word characters, then a quoted name caught as group 1: in "x'STX'" group 1 is 'STX'.
    static const std::regex expression("\\w{0,}(\\'\\w+\\')");
    return expression;
}

const std::regex& suffixNameExpression()
{
    // A quoted name caught as group 1, then any word characters: "'CR'ab" gives 'CR'.
    static const std::regex expression("(\\'\\w+\\')\\w{0,}");
    return expression;
}

} // namespace

class KestruneAutoConfDialogPrivate
{
public:
    // The handler may be empty; log then writes nothing.
    explicit KestruneAutoConfDialogPrivate(const PDebugMessageHandler& handler) : handler(handler) {}

    void log(const std::string& text) const
    {
        if (handler)
            PDebug::getInstance(handler) << text;
    }

    // Every evaluation ends the window, whatever it found.
    void finish(PPropertyBag& bag, const PError& error)
    {
        // On success these hold the empty message and code 0.
        bag.addValue(PString("Error"), PVariant(error.message()));
        bag.addValue(PString("ErrorCode"), PVariant(error.code()));
        {
            // Callbacks write the result while result() may read it from another thread, so both
            // take the lock.
            std::lock_guard<std::mutex> guard(lock);
            result = bag;
        }
        setDone();
    }

    // The next frame closes the window.
    void setDone()
    {
        done = true;
        wakeup.wake();
    }

    // Guards result only; done is atomic on its own.
    mutable std::mutex lock;
    // The parameters exec received, the base that result() merges the found values onto.
    PPropertyBag settings;
    // Empty until a handler finishes; result() returns an empty bag until then.
    PPropertyBag result;
    // Closed and deleted before exec returns, whichever way it leaves.
    DialogDevices owned;
    // Placeholders: exec sets both timeouts from the parameters before any device opens.
    int keyboardTimeout = 75;
    int serialTimeout = 5;
    // Handed to each keyboard preview processor as its "GSKeyCode".
    int gsKeyCode = 248;
    // Loaded in the constructor and freed in the destructor; each frame rewrites its region[0] to
    // centre it.
    struct nk_image picture{};
    // Written by device callbacks and read by setupUI on the window's thread.
    std::atomic<bool> done{false};
    DialogWakeup wakeup;
    PDebugMessageHandler handler;
    // Only entry 1, the scan prompt, is set and drawn.
    std::unordered_map<int, std::string> statusTexts;
};

KestruneAutoConfDialog::KestruneAutoConfDialog(const PDebugMessageHandler& handler)
    : PGuiFrame(0), d(new KestruneAutoConfDialogPrivate(handler))
{
    // The Russian text begins with a Latin C.
    d->statusTexts[1] =
        dialogText("SID_EXC_VALUE_SCAN_BARCODE_WELCOME", "Scan barcode ", u"C" u"канируйте штрихкод ").toStdString();
    d->log(dialogLogName("KestruneAutoConfDialog", "KestruneAutoConfDialog"));
    // The barcode picture the user is asked to scan.
    addImage(d->picture, verificationCodePng(), verificationCodePngSize(), 0, 0, 0);
    setFont(dialogFont(16), 16);

    // Centred on the first monitor, or on the screen when there is no monitor list.
    const std::vector<PMonitorInfo> list = monitors();
    // For a monitor at left 0 that is 1920 wide, x is (1920 - 400) / 2 = 760.
    const PMonitorRect area = list.empty() ? screenSize() : list.front().rect();
    setGeometry(area.left + (area.width - kWidth) / 2, area.top + (area.height - kHeight) / 2, kWidth, kHeight);
    setTitle(PString("Kestrune Autoconfig ") + PString(kVersion));
}

KestruneAutoConfDialog::~KestruneAutoConfDialog()
{
    // Closes and deletes any devices still owned before the private part is deleted.
    d->owned.release();
    freeImage(d->picture);
    delete d;
}

void KestruneAutoConfDialog::exec(const PPropertyBag& parameters)
{
    // Releases the owned devices when exec returns or throws.
    const DialogDevices::ReleaseOnExit release{d->owned};

    if (d->handler) {
        d->log(dialogLogName("KestruneAutoConfDialog", "exec"));
        d->log(formatParameterDump(parameters));
    }
    // Reset so that a second exec shows the window again.
    d->done = false;
    d->settings = parameters;
    // Each timeout is 50 times its parameter: a "Timeout" of 75 gives 3750; a missing one gives
    // 2500.
    d->keyboardTimeout = 50 * parameters.value(PString("Timeout"), PVariant(50)).toInt();
    d->serialTimeout = 50 * parameters.value(PString("TimeoutCOM"), PVariant(50)).toInt();

    const PString keyboardLabel = dialogText("SID_EXC_MESSAGE_KEYBOARD", "Keyboard", u"Клавиатура");
    const PString configured = parameters.value(PString("KeyboardDevice"), PVariant("")).toPString();
    // Where no keyboards are found by that name, the configured name alone is tried, possibly
    // empty.
    const std::vector<PString> names = dialogKeyboardsByName(configured).value_or(std::vector<PString>{configured});
    for (const PString& name : names) {
        std::unique_ptr<PPreviewKeyboardInputProcessor> processor(new PPreviewKeyboardInputProcessor);
        processor->setParameter(PString("GSKeyCode"), PVariant(d->gsKeyCode));
        processor->setParameter(PString("OutputDataType"), parameters.value(PString("OutputDataType")));
        processor->setParameter(PString("IgnoreKeyboardState"), PVariant(true));
        // Empty prefix and suffix leave the scanned data whole, so the handler can see what the
        // scanner adds around the code.
        processor->setParameter(PString("Prefix"), PVariant(PString()));
        processor->setParameter(PString("Suffix"), PVariant(PString()));
        processor->setParameter(PString("EquipmentType"), parameters.value(PString("EquipmentType")));
        processor->setParameter(PString("MessageRegenerationMode"), PVariant(true));
        processor->setParameter(PString("InputTimeout"), PVariant(d->keyboardTimeout));
        processor->setCallback([this](PEvent* event) { onKeyboardEvent(event); });
        processor->setErrorCallback([this](const PError& error) { onKeyboardError(error); });
        processor->setDebugMessageHandler(d->handler);

        // The keyboard's callbacks hold this raw pointer; it stays valid because the processor and
        // keyboard are kept or deleted together below.
        PInputProcessor* keys = processor.get();
        std::unique_ptr<PKeyboard> keyboard(new PKeyboard);
        keyboard->setCallback([keys](PEvent* event) { keys->deviceInput(event); });
        keyboard->setErrorCallback([keys](const PError& error) { keys->deviceError(error); });
        keyboard->setParameter(PString("timeout"), PVariant(d->keyboardTimeout));
        keyboard->setParameter(PString("ignore_state"), PVariant(true));
        // With no name, no "HID" is set.
        if (name.size())
            keyboard->setParameter(PString("HID"), PVariant(name));
        keyboard->setDebugMessageHandler(d->handler);
        // A keyboard read for the browser host also asks the capture for its flag 0x1000.
        const int flags = parameters.value(PString("AppType")).toInt() == kBrowserHostAppType ? 0x1001
                                                                                               : PIODevice::ReadOnly;
        const std::string label = (keyboardLabel + PString(":") + name + PString(":")).toStdString();
        // A keyboard that fails to open is logged and deleted with its processor; the others still
        // open.
        if (keyboard->open(flags)) {
            d->owned.devices.push_back(keyboard.release());
            d->owned.processors.push_back(processor.release());
            d->log(label + "ok");
        } else {
            d->log(label + keyboard->getLastError().message().toStdString());
        }
    }

    // Every listed port is tried read-only; a port that newDialogSerialPort does not create or
    // that fails to open is dropped silently.
    for (const SerialPortInfo& port : getAvailibleSerialPorts()) {
        std::unique_ptr<PTestSerialInputProcessor> processor(new PTestSerialInputProcessor);
        processor->setParameter(PString("PreviewMode"), PVariant(16));
        processor->setParameter(PString("OutputDataType"), parameters.value(PString("OutputDataType")));
        processor->setParameter(PString("Prefix"), PVariant(PString()));
        processor->setParameter(PString("Suffix"), PVariant(PString()));
        processor->setParameter(PString("EquipmentType"), parameters.value(PString("EquipmentType")));
        // Taken from "DirectDeviceMessageRegenerationMode", true when absent.
        processor->setParameter(PString("MessageRegenerationMode"),
                                parameters.value(PString("DirectDeviceMessageRegenerationMode"), PVariant(true)));
        processor->setParameter(PString("InputTimeout"), PVariant(d->serialTimeout));
        processor->setCallback([this](PEvent* event) { onRawInput(event); });
        processor->setErrorCallback([this](const PError& error) { onRawError(error); });
        processor->setDebugMessageHandler(d->handler);

        std::unique_ptr<PSerialPort> serial(newDialogSerialPort(port, parameters, processor.get(), d->handler));
        if (serial && serial->open(PIODevice::ReadOnly)) {
            d->owned.devices.push_back(serial.release());
            d->owned.processors.push_back(processor.release());
        }
    }

    showModal();
}

PPropertyBag KestruneAutoConfDialog::result() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    // No scan finished: an empty bag, not the unchanged settings, so a caller can tell.
    if (d->result.size() == 0)
        return PPropertyBag();
    PPropertyBag merged(d->settings);
    merged.merge(d->result);
    return merged;
}

// A device error closes the window with no result, since finish is not called.
void KestruneAutoConfDialog::onKeyboardError(const PError&)
{
    d->setDone();
}

void KestruneAutoConfDialog::onRawError(const PError&)
{
    d->setDone();
}

void KestruneAutoConfDialog::onKeyboardEvent(PEvent* event)
{
    // Events of other types are ignored and the window keeps waiting.
    if (!event || event->type() != PIODeviceEvent::Type)
        return;
    const std::string text = bytesText(event->value(PString("input")).toByteArray());
    // Empty input is ignored as well.
    if (text.empty())
        return;
    PPropertyBag bag;
    // Code 0 with an empty message unless a throw below replaces it.
    PError error(0, PString());
    // Port 0 is the keyboard choice of the parameter page.
    bag.addValue(PString("Port"), PVariant(0));
    const PString hid = event->value(PString("dev_hid")).toPString();
    if (hid.size())
        bag.addValue(PString("KeyboardDevice"), PVariant(hid));
    d->log(dialogLogName("KestruneAutoConfDialog", "onKeyboardEvent") + ":" + text);

    try {
        std::smatch code;
        // A preview longer than kLongestPreview is reported as a wrong barcode without being
        // searched.
        if (text.size() > kLongestPreview || !std::regex_search(text, code, codeExpression()))
            throw handlerError(100, "Read wrong barcode", u"Считан неверные штрихкод", "onKeyboardEvent", __LINE__);
        // All three separator names must agree; three absent names count as equal.
        if (code.str(1) != code.str(2) || code.str(2) != code.str(3))
            throw handlerError(100, "Wrong barcode data. GS sybbols differ",
                               u"Неверные данные штрихкода. Символы GS различны", "onKeyboardEvent", __LINE__);

        const std::string gsName = bareName(code.str(1));
        // The name GS itself is stored as "-1"; any other name must map to a key code.
        if (gsName == "GS") {
            bag.addValue(PString("GSSymbolKey"), PVariant(PString("-1")));
        } else {
            const unsigned key = getKeyCodeByName(PString(gsName));
            // A key code of 0 means getKeyCodeByName did not know the name.
            if (key == 0)
                throw handlerError(2, "Unknown key for GS symbol", u"Неизвестная клавиша для символа GS",
                                   "onKeyboardEvent", __LINE__);
            bag.addValue(PString("GSSymbolKey"), PVariant(getGSKeyCodeIndex(key)));
        }

        // What stands before the code: one character, or a name such as 'STX'.
        int prefix = -1;
        // The code starts at its first name where one was read, else where the match starts.
        const std::size_t start = static_cast<std::size_t>(code[1].matched ? code.position(1) : code.position(0));
        if (start > 0) {
            const std::string before = text.substr(0, start);
            std::smatch name;
            // A single character is the prefix: "x" gives 120. Text ending in an apostrophe is
            // read as a name: "'STX'" gives 2, and an unknown name gives -1. Anything else leaves
            // -1.
            if (before.size() == 1)
                prefix = signedByte(before[0]);
            else if (before.back() == '\'' && std::regex_search(before, name, prefixNameExpression()))
                prefix = controlCharCode(bareName(name.str(1)));
        }
        bag.addValue(PString("Prefix"), PVariant(prefix));

        // What follows it: one character, or a name such as 'CR'.
        int suffix = -1;
        // Just past group 3, the trailing separator name.
        const std::size_t end = static_cast<std::size_t>(code.position(3) + code.length(3));
        // With no trailing name or nothing after it, the suffix stays -1 and the warning is added.
        if (!code[3].matched || end == text.size()) {
            bag.addValue(PString("Warning"), noSuffixWarning());
        } else {
            const std::string after = text.substr(end);
            std::smatch name;
            // One character, or text not opening with an apostrophe, gives its first byte.
            if (after.size() == 1 || after[0] != '\'') {
                suffix = byteValue(after[0]);
            } else if (std::regex_search(after, name, suffixNameExpression())) {
                suffix = controlCharCode(bareName(name.str(1)));
                if (suffix == '\r' || suffix == '\n')
                    suffix = kCrLfSuffix;
            } else {
                // An apostrophe with no name after it: the apostrophe byte itself, 39.
                suffix = byteValue(after[0]);
            }
        }
        bag.addValue(PString("Suffix"), PVariant(suffix));
    } catch (...) {
        error = caughtError(PString(kKestruneAutoConfDialogModule), PString("onKeyboardEvent"), __LINE__, PString("Unexpected error"));
    }
    // Reached on every path past the opening checks, so any readable scan ends the window.
    d->finish(bag, error);
}

void KestruneAutoConfDialog::onRawInput(PEvent* event)
{
    if (!event || event->type() != PIODeviceEvent::Type)
        return;
    PPropertyBag bag;
    PError error(0, PString());
    try {
        // The port is identified by matching its alias to a listed port's description.
        const PString alias = event->value(PString("dev_alias")).toPString();
        if (alias.size() == 0)
            throw handlerError(2, "Message arrived from unknown device", u"Сообщение пришло от неизвестного устройства",
                               "onRawInput", __LINE__);
        int index = -1;
        // The listing is read again now; a port gone since exec yields the index error.
        for (const SerialPortInfo& port : getAvailibleSerialPorts()) {
            if (port.description == alias) {
                index = port.index;
                break;
            }
        }
        if (index < 0)
            throw handlerError(2, "Failed to get device index", u"Не удалось определить индекс устройства",
                               "onRawInput", __LINE__);
        bag.addValue(PString("Port"), PVariant(index));

        // Searched as bytes: zero bytes in the data are data.
        const std::string data = bytesText(event->value(PString("input")).toByteArray());
        const std::string& code = verificationCode();
        const std::size_t start = data.find(code);
        if (start == std::string::npos)
            throw handlerError(2, "Wrong barcode data or unrecognized sybmol GS",
                               u"Неверные данные штрихкода или не распознан символ GS", "onRawInput", __LINE__);
        // The byte just before the code, or -1 when the code starts the data.
        bag.addValue(PString("Prefix"), PVariant(start == 0 ? -1 : signedByte(data[start - 1])));

        int suffix = -1;
        // The first byte after the code is the suffix; CR or LF becomes kCrLfSuffix, and a code
        // ending the data gives -1 and the warning.
        const std::size_t end = start + code.size();
        if (end < data.size()) {
            suffix = byteValue(data[end]);
            if (suffix == '\r' || suffix == '\n')
                suffix = kCrLfSuffix;
        } else {
            bag.addValue(PString("Warning"), noSuffixWarning());
        }
        bag.addValue(PString("Suffix"), PVariant(suffix));
    } catch (...) {
        error = caughtError(PString(kKestruneAutoConfDialogModule), PString("onRawInput"), __LINE__, PString("Unexpected error"));
    }
    d->finish(bag, error);
}

// -1 for a name not in kControlChars.
int KestruneAutoConfDialog::controlCharCode(const std::string& name)
{
    const auto found = kControlChars.find(name);
    return found == kControlChars.end() ? -1 : found->second;
}

// Copies of the owned pointer lists; the dialog keeps ownership and deletes them when exec
// returns.
std::vector<PIOCustomDevice*> KestruneAutoConfDialog::devices() const
{
    return d->owned.devices;
}

std::vector<PInputProcessor*> KestruneAutoConfDialog::processors() const
{
    return d->owned.processors;
}

int KestruneAutoConfDialog::setupUI()
{
    // Known to the handlers before done is read: one that finishes now either sees the window
    // and wakes it, or finishes before this frame reads done.
    d->wakeup.attach(*this);
    // A finished handler closes the window by the same "configuration done" error the OK button
    // throws.
    if (d->done)
        throw PError(0, PString("configuration done"), PString(kKestruneAutoConfDialogModule), PString("setupUI"), __LINE__);
    nk_context* ctx = context();
    // With no context nothing is drawn this frame.
    if (!ctx)
        return 1;
    ctx->style.window.header.align = NK_HEADER_RIGHT;

    if (nk_begin(ctx, "KestruneAutoConf", nk_rect(0, 0, kWidth, kHeight),
                 NK_WINDOW_SCALABLE | NK_WINDOW_NO_SCROLLBAR | NK_WINDOW_SCALE_LEFT)) {
        const float W = nk_window_get_width(ctx);
        const float H = nk_window_get_height(ctx);
        // One row holding a bordered group of 95% of the window in each direction.
        nk_layout_row_static(ctx, std::floor(0.95f * H), static_cast<int>(0.95f * W), 1);
        if (nk_group_begin(ctx, "Group_With_Border", NK_WINDOW_BORDER | NK_WINDOW_NO_SCROLLBAR)) {
            const int rowWidth = static_cast<int>(0.98f * W);
            nk_layout_row_static(ctx, 20, rowWidth, 1);
            nk_layout_row_static(ctx, 40, rowWidth, 1);
            nk_label(ctx, d->statusTexts[1].c_str(), NK_TEXT_CENTERED);

            nk_layout_row_static(ctx, kPictureSize, kPictureSize, 1);
            // The renderer shifts the picture by its first region value: centred in the row.
            d->picture.region[0] = static_cast<unsigned short>(std::max(0.f, std::floor((W - kPictureSize) / 2)));
            nk_image(ctx, d->picture);

            // Three equal columns with empty labels either side, so the OK button sits in the
            // middle.
            nk_layout_row_static(ctx, 40, rowWidth / 3, 3);
            nk_label(ctx, "", NK_TEXT_CENTERED);
            // OK closes the window; result() stays empty unless a scan finished first.
            if (nk_button_label(ctx, "OK"))
                throw PError(0, PString("configuration done"), PString(kKestruneAutoConfDialogModule), PString("setupUI"), __LINE__);
            nk_label(ctx, "", NK_TEXT_CENTERED);
            nk_group_end(ctx);
        }
    }
    nk_end(ctx);
    // 1 is returned on every path that does not throw.
    return 1;
}
