/*
 * Runs the scanner test window. startTest opens the keyboard (one, or each by name) and every
 * serial port the machine lists, each feeding a test input processor. Those processors call
 * onInputEvent or onUnprocessedInput on device threads, which append a text line, plus a verdict
 * line when the raw bytes judge as a scan of the verification code, to a numbered map under the
 * dialog's lock and wake the window. setupUI draws one frame at a time on the window's thread: the
 * lines, the help popup, the view combo that sets every processor's PreviewMode, copy, clear and
 * close. Every device is closed and deleted before startTest returns.
 */
#include "KestruneTestDialog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Device.h"
#include "KestruneDialogs.h"
#include "PDebug.h"
#include "PError.h"
#include "PEvent.h"
#include "PIODeviceEvent.h"
#include "PKeyboard.h"
#include "PMarkedSequence.h"
#include "PPropertyBag.h"
#include "PSerialPort.h"
#include "PTestKeyboardInputProcessor.h"
#include "PTestSerialInputProcessor.h"
#include "PTimer.h"
#include "SerialPortInfo.h"
#include "clip/clip.h"
#include "devicelog.h"
#include "gskeycodes.h"
#include "verificationcode.h"
#include "ByteText.h"
#include "DriverConstants.h"

namespace {

// Module name carried by the PError that the Close button throws.
const char* const kKestruneTestDialogModule = "NativeAPI/AddIn/KestruneTestDialog";
// Under a browser host a window whose loop sleeps until a message comes is woken this often (ms).
const int kRedrawInterval = 25;

// The help popup and the chosen view are the process's, not one window's: a later test window
// opens in the view chosen last.
std::atomic<bool> g_helpShown{false};
// Index into the view combo (0 test, 1 work, 2 keyboard debug); setupUI passes it to setMode each
// frame.
std::atomic<int> g_viewSelection{0};

// "PreviewMode" of the keyboard and the serial processors per view.
const int kKeyboardPreviewModes[] = {0, 16, 1};
// Indexed like the view combo; in keyboard debug the serial processors keep the test view's value.
const int kSerialPreviewModes[] = {0, 16, 0};

// One help entry: the localization id plus the built-in texts dialogText falls back to; helpText
// numbers them from 1.
struct HelpItem
{
    const char* sid;
    const char* english;
    const char16_t* russian;
};

// The built-in texts are those of the localization table.
const HelpItem kHelpItems[] = {
    {"SID_EXC_UI_SID_TEST_MODE_DESCRIPTION",
     "In 'Test mode', printable characters of the received message unlimited as usual, non-printable unlimited as symbol names or keys if the message was received from the keyboard. For example : 1234567'GS'89'CR ' or Hello'F12'World!",
     u"В 'Тестовом режиме' печатные символы полученного сообщения отображаются как обычно, непечатные - как имена символов или клавиш, если сообщение получено с клавиатуры. Например : 1234567'GS'89'CR ' или Hello'F12'World!"},
    {"SID_EXC_UI_SID_WORK_MODE_DESCRIPTION",
     "In 'Work mode', messages are displayed as if they were sent to the configuration. Accordingly, if the message should not get in the configuration, it will not be displayed in the 'Work mode'. ",
     u"В 'Рабочем режиме' сообщения отображаются так, как если бы они передавались в конфигурацию. Соответственно, если сообщение не должно попасть в конфигурацию, то в 'Рабочем режиме' оно не отобразится. "},
    {"SID_EXC_UI_SID_KEYEVENTS_MODE_DESCRIPTION",
     "In keyboard debug mode, all keyboard messages are displayed how they were passed from the keyboard as KEY/key if pressed/released system key and symbol_/_symbol if a printable key was pressed / released. 'F12''f12''1_''_1''2_''_2''3_''_3''4_''_4''5_''_5''6_''_6''7_''_7' '8_''_8''9_''_9''F12''f12 ''h_''_h''t_''_t''t_''_t''p_''_p'':_''_:''\\_''_\\''/_''_/''k_''_k''._''_.''t_''_t''e_''_e''s_''_s''t_''_t''F12''f12''ENTER''enter'",
     u"В режиме отладки клавиатуры все сообщения клавиатуры отображаются так, как они были переданы с клавиатуры: KEY/key при нажатии/отпускании системной клавиши и symbol_/_symbol при нажатии/отпускании печатной клавиши. 'F12''f12''1_''_1''2_''_2''3_''_3''4_''_4''5_''_5''6_''_6''7_''_7' '8_''_8''9_''_9''F12''f12 ''h_''_h''t_''_t''t_''_t''p_''_p'':_''_:''\\_''_\\''/_''_/''k_''_k''._''_.''t_''_t''e_''_e''s_''_s''t_''_t''F12''f12''ENTER''enter'"},
    {"SID_EXC_UI_SID_TEST_MODE_NAME",
     "Test mode",
     u"Тестовый режим"},
    {"SID_EXC_UI_SID_WORK_MODE_NAME",
     "Work mode",
     u"Рабочий режим"},
    {"SID_EXC_UI_SID_KEYEVENTS_MODE_NAME",
     "Keyboard debug",
     u"Отладка клавиатуры"},
    {"SID_EXC_UI_SID_HELP_INTRO",
     "Test window for testing scanning equipment. When the Test window opens, the eye tries to connect all available equipment. (Keyboard and equipment connected to COM ports) with the settings specified in settings. The Test window allows you to display the form received from the equipment in several modes presented below. More about the driver and how it works can be found in the manufacturer's support information. To check the scanner settings, you can scan the verification code in 'Test Mode', if the scanner matches the value of the verification code, then the vasher is configured correctly. ",
     u"Окно для проверки сканирующего оборудования. При открытии окна производится попытка подключить всё доступное оборудование (клавиатуру и оборудование, подключенное к COM портам) с параметрами, указанными в настройках. Окно позволяет отображать данные, полученные от оборудования, в нескольких режимах, описанных ниже. \nПодробнее о драйвере и его работе можно узнать в информации службы поддержки производителя. Для проверки настроек сканера отсканируйте проверочный код в 'Тестовом режиме': если значение, считанное сканером, совпадает с проверочным кодом, то ваш сканер настроен правильно. "},
};

// A line as the toolkit and the clipboard get it: up to its first zero byte.
std::string shownText(const PByteArray& bytes)
{
    const std::string all = bytesText(bytes);
    // strlen stops at the first zero byte, so a serial line stored as "COM1:123" plus a zero byte
    // shows as "COM1:123".
    return all.substr(0, std::min(all.size(), std::strlen(all.c_str())));
}

// Levenshtein distance kept in a single row: after pass i, row[j] is the number of edits between
// the first i bytes of a and the first j of b. For example, "abc" against "abd" gives 1.
std::size_t editDistance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous pass's row[j-1], the value the substitution step needs before this
        // pass overwrites it.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // Deletion, insertion or substitution, whichever costs least.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool startsWith(const std::string& text, const std::string& head)
{
    return text.size() >= head.size() && text.compare(0, head.size(), head) == 0;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    // An empty tail matches any text.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// How a check ends: code 0 a positive verdict, 100 a wrong setting, anything else no verdict.
struct Verdict
{
    int code;
    PString message;
};

// A verdict whose message comes from the localization table or the built-in text.
Verdict verdict(int code, const char* sid, const char* english, const char16_t* russian)
{
    return {code, dialogText(sid, english, russian)};
}

// Compares the received bytes with prefix + verification code + suffix and names the first setting
// that explains a difference.
Verdict judge(const std::string& bytes, const std::string& prefix, const std::string& suffix)
{
    const std::string& code = verificationCode();
    const std::string expected = prefix + code + suffix;
    // Too short or too long to be a scan of the code: no verdict, no message. With a 30-byte code,
    // prefix 1 and suffix 2, only 27 to 33 bytes go on.
    if (bytes.size() < code.size() - 3 || bytes.size() > code.size() + prefix.size() + suffix.size())
        return {1, PString()};

    std::string received = bytes;
    // Only when the suffix is exactly CR LF; any other suffix is compared byte for byte.
    if (suffix == "\r\n") {
        // Any line ending counts as the suffix CR LF.
        const PMarkedText marked = markSequenceBy(bytes.data(), static_cast<unsigned long>(bytes.size()), "\r\n", 2, 1);
        const auto& marks = marked.marks();
        // Walks the marks from the last one back and keeps the bytes before the last kind-1 mark,
        // then appends CR LF, so whatever follows that mark is dropped.
        for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
            if (it->kind() == 1) {
                received = std::string(bytes.data(), it->begin()) + "\r\n";
                break;
            }
        }
    }
    // Exact match: positive verdict.
    if (received == expected)
        return verdict(0, "SID_EXC_ERROR_YOURSCANERCONFIGUREDRIGHT", "Your scaner configured correctly",
                       u"Ваш сканер настроен правильно");
    // Too many edits for the prefix and suffix to explain (over 5 with an empty prefix and CR LF
    // suffix): code 1, so checkIsTestData reports no verdict.
    if (editDistance(received, expected) > prefix.size() + suffix.size() + 3)
        return verdict(1, "SID_EXC_ERROR_POSSIBLEWRONGORABSENTGS", "Possible wrong or absent GS",
                       u"Возможно символ GS отсутствует или задан неверно");
    // The prefix and suffix checks apply only to settings that are not empty.
    if (!prefix.empty() && !startsWith(received, prefix))
        return verdict(100, "SID_EXC_ERROR_WRONGPREFIX", "Prefix configured wrong", u"Неверно настроен префикс");
    if (!suffix.empty() && !endsWith(received, suffix))
        return verdict(100, "SID_EXC_ERROR_WRONGSUFFIX", "Suffix configured wrong", u"Неверно настроен суффикс");
    // Exactly three group separators in the received bytes still count as a positive, partial
    // verdict.
    if (std::count(received.begin(), received.end(), kGroupSeparator) == 3)
        return verdict(0, "SID_EXC_ERROR_PARTIALLYCORRECTSCANERSETTINGS",
                       "The data correspond to the verification partly.", u"Данные соответствуют проверочным частично.");
    // Right length, prefix and suffix, but not the expected separators: the GS setting is blamed.
    return verdict(100, "SID_EXC_ERROR_WRONGGS", "GS symbol configured wrong", u"Неверно настроен символ GS");
}

} // namespace

// State shared by the window thread and the device threads; lock guards lines and widestLine.
class KestruneTestDialogPrivate
{
public:
    explicit KestruneTestDialogPrivate(const PDebugMessageHandler& handler) : handler(handler) {}

    void log(const std::string& text) const
    {
        if (handler)
            PDebug::getInstance(handler) << text;
    }

    mutable std::mutex lock;
    // Keyed by arrival order; a key is the map's size when the line was added, so numbering starts
    // again at 0 after a clear.
    std::map<std::uint64_t, OutputLine> lines;
    // The parameters of the last startTest; checkReceivedData reads prefix and suffix from them
    // again.
    PPropertyBag settings;
    // Closed and deleted before startTest returns, whichever way it leaves.
    DialogDevices owned;
    // Serves the keyboard only when dialogKeyboardsByName gives no list of names.
    PTestKeyboardInputProcessor keyboardProcessor;
    PTestSerialInputProcessor serialProcessor;
    // Replaced by "Timeout" in startTest; given to each keyboard and shown in the window.
    int keyboardTimeout = 75;
    int mode = 0;
    // Replaced in startTest by the key code for the configured GSSymbolKey index.
    int gsKeyCode = 248;
    // Length in bytes of the longest line since the last clear; setupUI widens the list by 8 per
    // byte.
    int widestLine = 0;
    // The verification code image, loaded by the constructor and freed by the destructor.
    struct nk_image picture{};
    // Runs only under a browser host whose loop sleeps until a message comes.
    PTimer redrawTimer;
    bool browserHost = false;
    DialogWakeup wakeup;
    PDebugMessageHandler handler;
};

KestruneTestDialog::KestruneTestDialog(const PDebugMessageHandler& handler)
    : PGuiFrame(0), d(new KestruneTestDialogPrivate(handler))
{
    d->log(dialogLogName("KestruneTestDialog", "KestruneTestDialog"));
    addImage(d->picture, verificationCodePng(), verificationCodePngSize(), 0, 0, 0);
    setFont(dialogFont(12), 12);
}

// Devices go first so that no device thread calls into d after it is deleted; the timer stops
// before d goes since its callback uses d->wakeup.
KestruneTestDialog::~KestruneTestDialog()
{
    d->owned.release();
    d->redrawTimer.stop();
    freeImage(d->picture);
    delete d;
}

// Opens the devices, runs the window modally, and returns showModal's result once the window ends.
bool KestruneTestDialog::startTest(const PPropertyBag& parameters)
{
    // Closes and deletes every device and processor on each way out, an exception from showModal
    // included.
    const DialogDevices::ReleaseOnExit release{d->owned};

    if (d->handler) {
        d->log(dialogLogName("KestruneTestDialog", "startTest"));
        d->log(formatParameterDump(parameters));
    }
    d->settings = parameters;
    d->keyboardTimeout = parameters.value(PString("Timeout"), PVariant(75)).toInt();
    // GSSymbolKey is an index; when it is absent the default is the index getGSKeyCodeIndex gives
    // for 248, turned back into a key code here.
    d->gsKeyCode = getGSKeyCodeForIndex(static_cast<unsigned>(
        parameters.value(PString("GSSymbolKey"), PVariant(getGSKeyCodeIndex(248))).toInt()));
    // Read as the device reads them, so that the window judges the set-up the device would use.
    const PString prefix = devicePrefixText(parameters.value(PString("Prefix")));
    const PString suffix = deviceSuffixText(parameters.value(PString("Suffix")));

    // A keyboard read for the browser host also asks the capture for its flag 0x1000.
    d->browserHost = parameters.value(PString("AppType")).toInt() == kBrowserHostAppType;
    const int keyboardFlags = d->browserHost ? 0x1001 : PIODevice::ReadOnly;
    // An empty name when the parameters name no keyboard.
    const PString configured = parameters.value(PString("KeyboardDevice"), PVariant("")).toPString();
    const PString keyboardLabel = dialogText("SID_EXC_MESSAGE_KEYBOARD", "Keyboard", u"Клавиатура");
    // The same settings for the member processor and for each per-name one.
    const auto setUpProcessor = [&](PTestKeyboardInputProcessor& keys) {
        // Starts at 0 to match d->mode; the first frame's setMode switches to the view held in
        // g_viewSelection if that differs.
        keys.setParameter(PString("PreviewMode"), PVariant(0));
        keys.setParameter(PString("GSKeyCode"), PVariant(d->gsKeyCode));
        keys.setParameter(PString("OutputDataType"), parameters.value(PString("OutputDataType")));
        keys.setParameter(PString("IgnoreKeyboardState"), PVariant(true));
        keys.setParameter(PString("Prefix"), PVariant(prefix));
        keys.setParameter(PString("Suffix"), PVariant(suffix));
        keys.setParameter(PString("EquipmentType"), parameters.value(PString("EquipmentType")));
        keys.setParameter(PString("MessageRegenerationMode"), PVariant(true));
        // These run on the keyboard's thread, through the processor.
        keys.setCallback([this](PEvent* event) { onInputEvent(event); });
        keys.setErrorCallback([this](const PError& error) { onKeyboardError(error); });
        keys.setDebugMessageHandler(d->handler);
    };
    // Lists "<label>:ok" or "<label>:<error>"; the dialog owns the keyboard once it is open.
    const auto openKeyboard = [&](PTestKeyboardInputProcessor& keys, const PString& hid, const PString& label) {
        // Deleted on return when open fails, so only an opened keyboard joins owned.devices.
        std::unique_ptr<PKeyboard> keyboard(new PKeyboard);
        // The processor is captured by reference and must outlive the keyboard; release deletes
        // devices before processors.
        keyboard->setCallback([&keys](PEvent* event) { keys.deviceInput(event); });
        keyboard->setErrorCallback([&keys](const PError& error) { keys.deviceError(error); });
        keyboard->setParameter(PString("timeout"), PVariant(d->keyboardTimeout));
        keyboard->setParameter(PString("ignore_state"), parameters.value(PString("IgnoreKeyboardState"), PVariant(true)));
        keyboard->setParameter(PString("HID"), PVariant(hid));
        keyboard->setDebugMessageHandler(d->handler);
        if (keyboard->open(keyboardFlags)) {
            d->owned.devices.push_back(keyboard.release());
            appendOutput(bytesOf((label + PString(":ok")).toStdString()));
        } else {
            appendOutput(bytesOf((label + PString(":") + keyboard->getLastError().message()).toStdString()));
        }
    };

    setUpProcessor(d->keyboardProcessor);
    // On Windows a configured name yields every keyboard of the machine; elsewhere no list, and
    // the single keyboard below is opened.
    if (const std::optional<std::vector<PString>> names = dialogKeyboardsByName(configured)) {
        // Each keyboard with a processor of its own; the member one then serves none.
        for (const PString& name : *names) {
            // Owned before the keyboard opens, so it is deleted even when opening fails.
            PTestKeyboardInputProcessor* keys = new PTestKeyboardInputProcessor;
            d->owned.processors.push_back(keys);
            setUpProcessor(*keys);
            openKeyboard(*keys, name, keyboardLabel + PString(":") + name);
        }
    } else {
        // The member processor, with the configured name, which may be empty.
        openKeyboard(d->keyboardProcessor, configured, keyboardLabel);
    }

    for (const SerialPortInfo& port : getAvailibleSerialPorts()) {
        PTestSerialInputProcessor* processor = new PTestSerialInputProcessor;
        // Owned at once, so a port that cannot be set up or opened still leaves its processor to
        // be released.
        d->owned.processors.push_back(processor);
        processor->setParameter(PString("OutputDataType"), parameters.value(PString("OutputDataType")));
        processor->setParameter(PString("Prefix"), PVariant(prefix));
        processor->setParameter(PString("Suffix"), PVariant(suffix));
        processor->setParameter(PString("EquipmentType"), parameters.value(PString("EquipmentType")));
        // Serial processors take their regeneration mode from DirectDeviceMessageRegenerationMode,
        // default true.
        processor->setParameter(PString("MessageRegenerationMode"),
                                parameters.value(PString("DirectDeviceMessageRegenerationMode"), PVariant(true)));
        processor->setCallback([this](PEvent* event) { onUnprocessedInput(event); });
        processor->setErrorCallback([this](const PError& error) { onSerialError(error); });
        processor->setDebugMessageHandler(d->handler);

        // Null for stop bits or parity the port does not know; a port that fails to open is
        // deleted here. Either way nothing is listed, unlike a keyboard, whose error is.
        std::unique_ptr<PSerialPort> serial(newDialogSerialPort(port, parameters, processor, d->handler));
        if (serial && serial->open(PIODevice::ReadOnly)) {
            d->owned.devices.push_back(serial.release());
            appendOutput(bytesOf((port.description + PString(": ok")).toStdString()));
        }
    }

    g_helpShown = false; // each window starts without its help, also after one that failed
    // Blocks until the window ends; the Close button ends it by throwing from setupUI.
    const bool shown = showModal();
    // Stopped here so the timer does not post to a window that has gone.
    d->redrawTimer.stop();
    return shown;
}

// Runs on a keyboard thread. Lists the input as received, labelled with the keyboard's name when
// the capture gives one, then judges the raw bytes.
void KestruneTestDialog::onInputEvent(PEvent* event)
{
    if (!event || event->type() != PIODeviceEvent::Type)
        return;
    const PByteArray input = event->value(PString("input")).toByteArray();
    if (input.size() == 0)
        return;
    const PString label = dialogText("SID_EXC_EVENT_KEYBOARD", "Keyboard", u"Клавиатура");
    const PVariant data(PString(bytesText(input)));
    // A capture that names the keyboard of each item (the Windows one does) says which it was.
    const PString hid = event->value(PString("dev_hid")).toPString();
    // "Keyboard:<hid>:<data>" when the capture names the keyboard, else "Keyboard:<data>".
    const PString line = hid.size() ? PString("%1:%2:%3").format({PVariant(label), PVariant(hid), data})
                                    : PString("%1:%2").format({PVariant(label), data});
    appendOutput(bytesOf(line.toStdString()));
    PString result;
    // Judged on the unprocessed bytes, so the verdict does not depend on the chosen view.
    checkReceivedData(event->value(PString("unprocessed_input")).toByteArray(), result);
    if (result.size() > 0)
        appendOutput(bytesOf(PString("%1:%2").format({PVariant(label), PVariant(result)}).toStdString()));
}

// Runs on a serial port's thread; unlike the keyboard handler it does not check the event type.
void KestruneTestDialog::onUnprocessedInput(PEvent* event)
{
    if (!event)
        return;
    const PByteArray input = event->value(PString("input")).toByteArray();
    if (input.size() == 0)
        return;
    const std::string alias = event->value(PString("dev_alias")).toStdString();
    // The stored line keeps a zero byte after the data; it is not shown.
    appendOutput(bytesOf(alias + ":" + bytesText(input) + std::string(1, '\0')));
    PString result;
    checkReceivedData(event->value(PString("unprocessed_input")).toByteArray(), result);
    if (result.size() > 0)
        appendOutput(bytesOf(alias + ":" + result.toStdString()));
}

// Device errors are dropped; the window lists nothing for them.
void KestruneTestDialog::onKeyboardError(const PError&) {}

void KestruneTestDialog::onSerialError(const PError&) {}

// Called from device threads and from startTest. The log line is written before the lock is taken.
void KestruneTestDialog::appendOutput(const PByteArray& bytes)
{
    d->log(shownText(bytes));
    std::lock_guard<std::mutex> guard(d->lock);
    const std::uint64_t number = d->lines.size();
    d->lines[number] = OutputLine{bytes, 0};
    // Counted in bytes, a serial line's trailing zero byte included.
    d->widestLine = std::max(d->widestLine, static_cast<int>(bytes.size()));
    // A loop that sleeps until a message comes would show the line only at the next one.
    d->wakeup.wake();
}

// Called from the Clear button on the window thread.
void KestruneTestDialog::clearOutput()
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->lines.clear();
    d->widestLine = 0;
}

// The first line marked selected, or -1 when none is; the caller must hold d->lock, as setupUI
// does.
int KestruneTestDialog::selectedLine() const
{
    for (const auto& line : d->lines)
        if (line.second.selected > 0)
            return static_cast<int>(line.first);
    return -1;
}

// Keeps one selection: every line but the one just chosen is unmarked. Called inside setupUI's
// loop, under the lock.
void KestruneTestDialog::selectOnly(std::uint64_t line)
{
    for (auto& entry : d->lines)
        if (entry.first != line)
            entry.second.selected = 0;
}

// A copy taken under the lock, so the caller can read it while devices go on adding lines.
std::vector<OutputLine> KestruneTestDialog::lines() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    std::vector<OutputLine> copy;
    for (const auto& line : d->lines)
        copy.push_back(line.second);
    return copy;
}

int KestruneTestDialog::widestLine() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->widestLine;
}

// The clipboard gets the text up to the first zero byte.
void KestruneTestDialog::copyToClipboard(const PByteArray& bytes)
{
    clip::set_text(shownText(bytes));
}

// Called every frame with the combo's index; the early return makes unchanged frames cost nothing.
void KestruneTestDialog::setMode(int mode)
{
    if (mode == d->mode)
        return;
    d->mode = mode;
    // An index outside 0..2 leaves the member processors as they are and gives every owned
    // processor 0.
    const bool known = mode >= 0 && mode <= 2;
    const int keyboardMode = known ? kKeyboardPreviewModes[mode] : 0;
    const int serialMode = known ? kSerialPreviewModes[mode] : 0;
    if (known) {
        d->keyboardProcessor.setParameter(PString("PreviewMode"), PVariant(keyboardMode));
        d->serialProcessor.setParameter(PString("PreviewMode"), PVariant(serialMode));
    }
    // The owned processors are told apart by their dynamic type.
    for (PInputProcessor* processor : d->owned.processors) {
        if (dynamic_cast<PTestKeyboardInputProcessor*>(processor))
            processor->setParameter(PString("PreviewMode"), PVariant(keyboardMode));
        else if (dynamic_cast<PTestSerialInputProcessor*>(processor))
            processor->setParameter(PString("PreviewMode"), PVariant(serialMode));
    }
}

PTestKeyboardInputProcessor& KestruneTestDialog::keyboardProcessor()
{
    return d->keyboardProcessor;
}

PTestSerialInputProcessor& KestruneTestDialog::serialProcessor()
{
    return d->serialProcessor;
}

// 1 to 3 are the view descriptions, 4 to 6 the view names, 7 the intro; any other number gives
// "UI_ERR".
std::string KestruneTestDialog::helpText(unsigned number)
{
    if (number < 1 || number > sizeof(kHelpItems) / sizeof(kHelpItems[0]))
        return "UI_ERR";
    const HelpItem& item = kHelpItems[number - 1];
    return dialogText(item.sid, item.english, item.russian).toStdString();
}

// Prefix and suffix are read from the stored parameters the same way startTest reads them.
int KestruneTestDialog::checkReceivedData(const PByteArray& bytes, PString& result) const
{
    return checkIsTestData(bytes, devicePrefixText(d->settings.value(PString("Prefix"))),
                           deviceSuffixText(d->settings.value(PString("Suffix"))), &result);
}

// 1 for a positive verdict, 0 for a wrong setting, -1 for none; message is set only in the first
// two cases.
int KestruneTestDialog::checkIsTestData(const PByteArray& bytes, const PString& prefix, const PString& suffix,
                                        PString* message)
{
    Verdict outcome{1, PString()};
    try {
        outcome = judge(bytesText(bytes), prefix.toStdString(), suffix.toStdString());
    } catch (const std::exception& e) {
        // An exception from judge becomes code 2, which yields -1 below.
        outcome = {2, PString(e.what())};
    } catch (...) {
        outcome = {2, PString("Unexpected error")};
    }
    if (outcome.code != 0 && outcome.code != 100)
        return -1;
    if (message)
        *message = outcome.message;
    return outcome.code == 0 ? 1 : 0;
}

// One frame on the window's thread. attach comes first so device threads can wake the window from
// this frame on.
int KestruneTestDialog::setupUI()
{
    d->wakeup.attach(*this);
    // The timer starts once (isRunning) and wakes the window every 25 ms for as long as the window
    // runs.
    if (d->browserHost && dialogWaitsForMessages() && !d->redrawTimer.isRunning()) {
        d->redrawTimer.setCallback([this] { d->wakeup.wake(); });
        d->redrawTimer.start(kRedrawInterval, 0, -1);
    }
    nk_context* ctx = context();
    // Without a context the frame draws nothing and still returns 1.
    if (!ctx)
        return 1;
    ctx->style.window.header.align = NK_HEADER_RIGHT;

    const std::string help = dialogText("SID_EXC_UIEL_HELP", "Help", u"Справка").toStdString();
    const std::string close = dialogText("SID_EXC_UIEL_CLOSE", "Close", u"Закрыть").toStdString();
    const std::string clear = dialogText("SID_EXC_UIEL_CLEAR", "Clear", u"Очистить").toStdString();
    const std::string copy = dialogText("SID_EXC_UIEL_COPY", "Copy", u"Копировать").toStdString();
    const std::string testBarcode = dialogText("SID_EXC_UIEL_TESTBARCODE", "Test barcode", u"Проверочный код").toStdString();
    const std::string timeout =
        PString("%1: %2")
            .format({PVariant(dialogText("SID_EXC_UIEL_KEYBOARDTIMEOUT", "Timeout keyboard", u"Таймаут клавиатуры")),
                     PVariant(d->keyboardTimeout)})
            .toStdString();
    // In the combo's order, so an index picks the matching PreviewMode entry.
    const std::string viewNames[] = {helpText(4), helpText(5), helpText(6)};

    if (nk_begin(ctx, "KestruneTest", nk_rect(0, 0, 800, 600),
                 NK_WINDOW_BORDER | NK_WINDOW_SCALABLE | NK_WINDOW_NO_SCROLLBAR | NK_WINDOW_SCALE_LEFT)) {
        float W = nk_window_get_width(ctx);
        const float H = nk_window_get_height(ctx);
        // When the user closes the popup, nk_popup_begin returns false and the flag is cleared.
        if (g_helpShown) {
            const struct nk_rect bounds = nk_rect(std::floor(W / 8), std::floor(H / 8), std::floor(6 * W / 8),
                                                  std::floor(6 * H / 8));
            if (!nk_popup_begin(ctx, NK_POPUP_STATIC, help.c_str(), NK_WINDOW_CLOSABLE, bounds)) {
                g_helpShown = false;
            } else {
                // Read again so that the rows fit the popup rather than the main window.
                W = nk_window_get_width(ctx);
                nk_layout_row_begin(ctx, NK_STATIC, 150, 1);
                nk_layout_row_push(ctx, 6 * W / 8 - 30);
                nk_label_wrap(ctx, helpText(7).c_str());
                nk_layout_row_end(ctx);
                for (unsigned m = 0; m < 3; ++m) {
                    nk_layout_row_begin(ctx, NK_STATIC, 120, 2);
                    nk_layout_row_push(ctx, 150);
                    nk_button_label(ctx, viewNames[m].c_str());
                    nk_layout_row_push(ctx, std::max(200.f, 6 * W / 8 - 200));
                    nk_label_wrap(ctx, helpText(m + 1).c_str());
                    nk_layout_row_end(ctx);
                }
                nk_popup_end(ctx);
            }
        }

        // Two columns, the line list and the controls, each 0.65 of the window's width.
        nk_layout_row_static(ctx, std::floor(0.98f * H), static_cast<int>(0.65f * W), 2);
        if (nk_group_begin(ctx, "Group", NK_WINDOW_BORDER | NK_WINDOW_SCROLL_AUTO_HIDE)) {
            // Held while the lines are drawn, so device threads wait until the list has been
            // drawn.
            std::lock_guard<std::mutex> guard(d->lock);
            // At least 0.75 of the window, or 8 per byte of the widest line: with W 800 and a
            // 120-byte line, max(600, 960) is 960.
            const int itemWidth = std::max(static_cast<int>(0.75f * W), 8 * d->widestLine);
            for (auto& line : d->lines) {
                nk_layout_row_static(ctx, 18, itemWidth, 1);
                const int before = line.second.selected;
                nk_selectable_label(ctx, shownText(line.second.bytes).c_str(), NK_TEXT_LEFT, &line.second.selected);
                // A line that has just become selected unmarks every other one; unselecting it
                // leaves none marked.
                if (before == 0 && line.second.selected > 0)
                    selectOnly(line.first);
            }
            nk_group_end(ctx);
        }

        if (nk_group_begin(ctx, "Group_With_Border", NK_WINDOW_BORDER)) {
            nk_layout_row_static(ctx, 30, static_cast<int>(0.3f * W), 1);
            if (nk_button_label(ctx, help.c_str()))
                g_helpShown = true;
            // Throwing is how the modal loop ends.
            if (nk_button_label(ctx, close.c_str()))
                throw PError(0, PString("close request"), PString(kKestruneTestDialogModule), PString("setupUI"), __LINE__);
            if (nk_button_label(ctx, clear.c_str()))
                clearOutput();
            if (nk_button_label(ctx, copy.c_str())) {
                // selectedLine and the map read both need the lock.
                std::lock_guard<std::mutex> guard(d->lock);
                const int selected = selectedLine();
                if (selected >= 0)
                    copyToClipboard(d->lines[static_cast<std::uint64_t>(selected)].bytes);
            }
            const char* items[] = {viewNames[0].c_str(), viewNames[1].c_str(), viewNames[2].c_str()};
            // The choice is process-wide, so the next test window opens in it; setMode applies it
            // to the processors.
            g_viewSelection = nk_combo(ctx, items, 3, g_viewSelection, 25, nk_vec2(200, 200));
            setMode(g_viewSelection);
            nk_label_wrap(ctx, timeout.c_str());
            nk_label_wrap(ctx, testBarcode.c_str());
            nk_label_wrap(ctx, verificationCodeReadable().c_str());
            nk_layout_row_static(ctx, 108, 108, 1);
            nk_image(ctx, d->picture);
            nk_group_end(ctx);
        }
    }
    // Called whether nk_begin returned true or not.
    nk_end(ctx);
    // Every path returns 1; the window ends only through the Close button's throw.
    return 1;
}
