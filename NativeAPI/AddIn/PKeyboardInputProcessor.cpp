/*
 * Turns batches of keyboard records into scanned data items. processInput appends every non-empty
 * batch to a locked store and marks the event accepted. The scan ends on a batch without keys, or
 * early when the platform allows it and the event names a HID keyboard and a stored record types
 * the suffix. finishScan then translates the taken records to text, cuts it into parts with the
 * prefix, suffix and output type, and sends each part as a new device event through the base
 * processInput. The free functions do the translation: Alt with digits gives a byte code, Ctrl
 * with a key gives a control character, the GS key gives a group separator, and other keys go to
 * the translators the settings name.
 */
#include "PKeyboardInputProcessor.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "PByteArray.h"
#include "PIODeviceEvent.h"
#include "PMarkedSequence.h"
#include "pbase64.h"
#include "pkeynames.h"
#include "pkeytranslate.h"
#include "DriverConstants.h"

namespace {

// Keycodes of the record: A to Z equal ASCII capitals, and KeyNum0 to KeyNum9 are the keypad
// digits.
enum KeyCode : unsigned {
    KeyAt = 64,
    KeyA = 65,
    KeyZ = 90,
    KeyLeftBracket = 91,
    KeyBackslash = 92,
    KeyRightBracket = 93,
    KeyCaret = 94,
    KeyMinus = 45,
    Key0 = 48,
    Key9 = 57,
    KeyEnter = 13,
    KeyAltL = 128,
    KeyAltR = 129,
    KeyCtrlL = 130,
    KeyCtrlR = 131,
    KeyShiftL = 132,
    KeyShiftR = 133,
    KeyNum0 = 176,
    KeyNum9 = 185,
};

// Used both for the early suffix check and for the finished scan, so both read the records the
// same way.
TranslateSettings workModeSettings(int gsKeyCode)
{
    TranslateSettings settings;
    settings.flags = platformModeFlags();
    settings.gsKeyCode = gsKeyCode;
    settings.outputDataType = 0;
    settings.printableTranslator = keyMsgsTranslatePrintableWorkMode;
    settings.nonPrintableTranslator = keyMsgsTranslateNonPrintableWorkMode;
    return settings;
}

// A keyboard chosen by name need not wait for the end of its scan: among the newest records
// (at most twice the suffix's length), the newest one that alone types a delimiter ends the
// scan. Answers the records up to it, taken out of the store; empty when none qualifies.
std::vector<PKeyMSG> takeScanEndingWithSuffix(std::vector<PKeyMSG>& stored, int gsKeyCode, const std::string& suffix)
{
    const TranslateSettings settings = workModeSettings(gsKeyCode);
    const int mode = suffix == "\r\n" ? 1 : 0;
    // Example: the suffix CR LF has 2 bytes, so at most the 4 newest records are examined; with
    // only 3 stored, all 3 are examined.
    const std::size_t examined = std::min(stored.size(), 2 * suffix.size());
    for (std::size_t back = 0; back < examined; ++back) {
        const auto record = stored.end() - 1 - std::ptrdiff_t(back);
        const std::string text = translate2Preview(record, record + 1, settings);
        const PMarkedText marked = markSequenceBy(text.data(), text.size(), suffix.data(), suffix.size(), mode);
        // A record qualifies only if its own text begins with a mark of kind 1. Otherwise the next
        // older record is tried.
        if (marked.marks().empty() || marked.firstMark().isEmpty() || marked.firstMark().kind() != 1
            || marked.firstMark().begin() != text.data())
            continue;
        // The scan runs from the oldest stored record through the qualifying one. Records newer
        // than it stay in the store and begin the next scan.
        std::vector<PKeyMSG> scan(stored.begin(), record + 1);
        stored.erase(stored.begin(), record + 1);
        return scan;
    }
    return {};
}

bool isAlt(unsigned key) { return key == KeyAltL || key == KeyAltR; }
bool isCtrl(unsigned key) { return key == KeyCtrlL || key == KeyCtrlR; }
bool isShift(unsigned key) { return key == KeyShiftL || key == KeyShiftR; }

PVariant bytesValue(const std::string& bytes)
{
    return PVariant(PByteArray(reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<unsigned long>(bytes.size())));
}

} // namespace

class PKeyboardInputProcessor::Store
{
public:
    std::mutex lock;
    std::vector<PKeyMSG> msgs;
};

PKeyboardInputProcessor::PKeyboardInputProcessor() : store(new Store) {}

PKeyboardInputProcessor::~PKeyboardInputProcessor()
{
    delete store;
}

void PKeyboardInputProcessor::processError(const PError& error)
{
    PInputProcessor::processError(error);
}

void PKeyboardInputProcessor::processInput(PEvent* event)
{
    if (!event || event->type() != PIODeviceEvent::Type)
        return;

    const std::vector<PKeyMSG> batch = keyMessagesOf(*event);
    const unsigned long count = static_cast<unsigned long>(batch.size());
    // When the parameters lack them, the defaults are GS key 248 and suffix CR LF. Translation
    // checks the GS key first, so with the default, key 248 gives the group separator and never
    // its entry in the non-printable table.
    const int gsKeyCode = parameter(PString("GSKeyCode"), PVariant(248)).toInt();
    const std::string suffix = parameter(PString("Suffix"), PVariant("\r\n")).toStdString();
    const bool logging = bool(debugMessageHandler());

    if (count > 0) {
        if (logging)
            log("PKeyboardInputProcessor::processInput:msgs count = " + std::to_string(count) + " => store data\n" +
                keyboardMsgs2string(batch.data(), count));
        std::vector<PKeyMSG> scan;
        {
            // The store lock is held only while records go in or out. finishScan and the callbacks
            // it reaches run after the lock is released.
            std::lock_guard<std::mutex> guard(store->lock);
            store->msgs.insert(store->msgs.end(), batch.begin(), batch.end());
            if (kPlatformEndsScanAtSuffix && event->value(PString("dev_hid")).toPString().size() > 0)
                scan = takeScanEndingWithSuffix(store->msgs, gsKeyCode, suffix);
        }
        // Status 1 marks a batch that was stored. finishScan sets 3 once a part has been
        // delivered.
        event->setValue(PString("acceptStatus"), PVariant(1));
        if (!scan.empty())
            finishScan(event, scan, gsKeyCode, suffix);
        return;
    }

    // A batch without keys ends the scan.
    std::vector<PKeyMSG> msgs;
    {
        std::lock_guard<std::mutex> guard(store->lock);
        // Swapping empties the store in one locked step, so a batch that arrives at the same time
        // starts a new scan.
        msgs.swap(store->msgs);
    }
    if (msgs.empty())
        return;
    finishScan(event, msgs, gsKeyCode, suffix);
}

void PKeyboardInputProcessor::finishScan(PEvent* event, const std::vector<PKeyMSG>& msgs, int gsKeyCode,
                                         const std::string& suffix)
{
    const bool logging = bool(debugMessageHandler());
    if (logging)
        log("PKeyboardInputProcessor::processInput:  Input finished => processing data.  Stored messages size = " +
            std::to_string(msgs.size()));

    // Example: the records Shift down, G down, G up, Shift up, Enter down translate to "G\r" when
    // the translators give "G" for the letter.
    const std::string text = translate2Preview(msgs, workModeSettings(gsKeyCode));

    if (logging)
        log("PKeyboardInputProcessor::processInput: result preview = " + text);
    // A scan that yields no text, such as modifier keys alone, sends nothing and leaves the status
    // at its last value.
    if (text.empty())
        return;

    const std::string prefix = parameter(PString("Prefix"), PVariant(std::string())).toStdString();
    const int outputDataType = parameter(PString("OutputDataType"), PVariant(0)).toInt();
    if (logging)
        log("PKeyboardInputProcessor::processInput:\nprefix = " + player::string2hex(prefix, " ", "0x") +
            "\nsuffix = " + player::string2hex(suffix, " ", "0x") + "\noutput data type = " +
            std::to_string(outputDataType) + "\n");

    const std::vector<std::string> parts = prepareDataForSend(text, prefix, suffix, outputDataType);
    if (logging)
        log("PKeyboardInputProcessor::processInput: detected parts count = " + std::to_string(parts.size()));

    // Each outgoing event takes the device fields from the incoming event and the four named
    // fields from the parameters. It carries the part as input and the whole translated text as
    // unprocessed_input.
    static const char* const copiedFromDevice[] = {"dev_id", "dev_type", "dev_state", "dev_alias", "dev_hid"};
    static const char* const copiedFromParameters[] = {"OutputDataType", "EquipmentType", "DevId", "EventName"};
    for (const std::string& part : parts) {
        if (part.empty())
            continue;
        PIODeviceEvent out;
        for (const char* name : copiedFromDevice)
            out.setValue(PString(name), event->value(PString(name)));
        out.setValue(PString("input"), bytesValue(part));
        for (const char* name : copiedFromParameters)
            out.setValue(PString(name), parameter(PString(name)));
        out.setValue(PString("unprocessed_input"), bytesValue(text));
        // The qualified call skips this override, so the part is logged and handed straight to the
        // data callback without being stored again.
        PInputProcessor::processInput(&out);
        event->setValue(PString("acceptStatus"), PVariant(3));
    }
}

int platformModeFlags()
{
    return kPlatformModeFlags;
}

// Trailing bytes that do not fill a whole record are dropped: with a record of N bytes, 2N+3 bytes
// give 2 records.
std::vector<PKeyMSG> keyMessagesOf(const PEvent& event)
{
    const PByteArray input = event.value(PString("keyboard_input")).toByteArray();
    // The bytes need not be aligned for the record: copy them out.
    std::vector<PKeyMSG> msgs(input.size() / sizeof(PKeyMSG));
    if (!msgs.empty())
        std::memcpy(msgs.data(), input.constData(), msgs.size() * sizeof(PKeyMSG));
    return msgs;
}

std::string translate2Preview(const std::vector<PKeyMSG>& msgs, const TranslateSettings& settings)
{
    return translate2Preview(msgs.begin(), msgs.end(), settings);
}

// Settings are taken by value because the walk toggles ShiftHeld in them, and that state must not
// leak back to the caller.
std::string translate2Preview(std::vector<PKeyMSG>::const_iterator first,
                              std::vector<PKeyMSG>::const_iterator last, TranslateSettings settings)
{
    enum Mode { Normal, AltCode, CtrlCode };
    std::string result;
    Mode mode = Normal;
    // Only the code modulo 256 is emitted, so unsigned wrap-around keeps long digit runs exact.
    std::uint32_t code = 0;
    bool digits = false;

    for (auto it = first; it != last; ++it) {
        const PKeyMSG& msg = *it;
        const unsigned key = msg.keycode;
        const bool down = (msg.flags & PKeyMSG::KeyDown) != 0;

        // Alt and Ctrl start their modes only from Normal. A Ctrl press inside Alt mode falls
        // through to the Alt digit handling, where it adds nothing.
        if (down && isAlt(key) && mode == Normal) {
            mode = AltCode;
            code = 0;
            digits = false;
            continue;
        }
        if (down && isCtrl(key) && mode == Normal) {
            mode = CtrlCode;
            continue;
        }
        // Example: Alt down, Num6, Num5, Alt up builds the code 65 and emits 'A'. A code of 321
        // also emits 'A', because 321 % 256 = 65. Releasing Alt with no digits typed emits
        // nothing.
        if (!down && isAlt(key) && mode == AltCode) {
            mode = Normal;
            if (digits)
                result.push_back(static_cast<char>(code % 256));
            code = 0;
            continue;
        }
        if (!down && isCtrl(key) && mode == CtrlCode) {
            mode = Normal;
            continue;
        }

        const bool trackShift = (settings.flags & TranslateSettings::TrackShift) != 0;
        if (trackShift && down && isShift(key)) {
            settings.flags |= TranslateSettings::ShiftHeld;
            continue;
        }
        // Releases produce no output; they matter only for ending the Alt or Ctrl mode and for
        // clearing ShiftHeld.
        if (!down) {
            if (trackShift && isShift(key))
                settings.flags &= ~TranslateSettings::ShiftHeld;
            continue;
        }

        switch (mode) {
        case AltCode:
            // Top-row digits count through their character and keypad digits through their
            // keycode; any other key in Alt mode is ignored.
            if (msg.ch != 0 && key >= Key0 && key <= Key9) {
                code = code * 10 + static_cast<std::uint32_t>(msg.ch - '0');
                digits = true;
            } else if (key >= KeyNum0 && key <= KeyNum9) {
                code = code * 10 + (key - KeyNum0);
                digits = true;
            }
            break;
        case CtrlCode:
            // Letters map to their position in the alphabet: Ctrl+A gives 1 and Ctrl+Z gives 26.
            // Keys without an entry here give nothing.
            if (key >= KeyA && key <= KeyZ)
                result.push_back(static_cast<char>(key - 64));
            else if (key == KeyAt)
                result.push_back('\0');
            else if (key == KeyLeftBracket)
                result.push_back(27);
            else if (key == KeyBackslash)
                result.push_back(28);
            else if (key == KeyRightBracket)
                result.push_back(29);
            else if (key == KeyCaret)
                result.push_back(30);
            else if (key == KeyMinus)
                result.push_back(31);
            break;
        case Normal:
            if (static_cast<int>(key) == settings.gsKeyCode)
                result.push_back(kGroupSeparator);
            else if (msg.ch == 0) {
                if (settings.nonPrintableTranslator)
                    result += settings.nonPrintableTranslator(msg, &settings);
            } else if (settings.printableTranslator) {
                result += settings.printableTranslator(msg, &settings);
            }
            break;
        }
    }
    return result;
}

// With modeFlags 0, a pressed key gives its raw character. Without FoldCase, nothing is returned.
// A pressed key's flags include KeyDown, so with TrackShift every pressed key goes to
// platformRetranslate. The letter folding below serves only when TrackShift is clear: keycode 71
// gives 'g', or 'G' with the Shift flag.
std::string translate2Chars(const PKeyMSG& msg, int modeFlags)
{
    const bool down = (msg.flags & PKeyMSG::KeyDown) != 0;
    if (modeFlags == 0)
        return down && msg.ch != 0 ? std::string(1, msg.ch) : std::string();
    if ((modeFlags & TranslateSettings::FoldCase) == 0)
        return std::string();
    if (msg.flags != 0 && (modeFlags & TranslateSettings::TrackShift) != 0)
        return platformRetranslate(msg, modeFlags);
    if (!down)
        return std::string();
    if (msg.keycode >= KeyA && msg.keycode <= KeyZ) {
        const char upper = static_cast<char>(msg.keycode);
        return std::string(1, (msg.flags & PKeyMSG::Shift) ? upper : static_cast<char>(upper + ('a' - 'A')));
    }
    return msg.ch != 0 ? std::string(1, msg.ch) : std::string();
}

std::string keyboardMsgs2string(const PKeyMSG* msgs, unsigned long count)
{
    std::string result;
    if (!msgs)
        return result;
    for (unsigned long i = 0; i < count; ++i) {
        const PKeyMSG& m = msgs[i];
        result += "(keycode = " + std::to_string(unsigned(m.keycode)) + ";";
        // Scancode and character are printed as signed bytes, so values above 127 show as negative
        // numbers.
        result += "scancode = " + std::to_string(int(static_cast<signed char>(m.scancode))) + ";";
        result += "ch = " + std::to_string(int(static_cast<signed char>(m.ch))) + ";";
        result += "flags = " + std::to_string(m.flags) + ";";
        result += "timestamp = " + std::to_string(m.timestamp) + ";";
        result += "key_name = " + getKeyName(m.keycode, int(m.flags & PKeyMSG::KeyDown)).toStdString() + ";";
        result += "):";
    }
    return result;
}

std::string keyMsgsTranslatePrintableWorkMode(const PKeyMSG& msg, const TranslateSettings* settings)
{
    // Enter always gives CR, whatever the mode flags say.
    if (msg.keycode == KeyEnter)
        return std::string(1, '\r');
    return translate2Chars(msg, settings ? settings->flags : 0);
}

std::string keyMsgsTranslatePrintableTestMode(const PKeyMSG& msg, const TranslateSettings* settings)
{
    return keyMsgsTranslatePrintableWorkMode(msg, settings);
}

// Keys without a character map to single control bytes; any key not listed gives nothing.
std::string keyMsgsTranslateNonPrintableWorkMode(const PKeyMSG& msg, const TranslateSettings*)
{
    switch (msg.keycode) {
    case 127: return std::string(1, char(12));  // DEL
    case 160: return std::string(1, char(14));  // INSERT
    case 161: return std::string(1, char(17));  // HOME
    case 175: return std::string(1, char(10));  // ArrowDn
    case 241: return std::string(1, char(22));  // F1
    case 242: return std::string(1, char(23));
    case 243: return std::string(1, char(24));
    case 244: return std::string(1, char(25));
    case 245: return std::string(1, char(26));
    case 246: return std::string(1, char(27));
    case 247: return std::string(1, char(28));
    case 248: return std::string(1, char(29));
    case 249: return std::string(1, char(30));
    case 250: return std::string(1, char(31));
    case 251: return std::string(1, char(16));
    case 252: return std::string(1, char(21));  // F12
    default: return std::string();
    }
}

// Shows the key's name in quotes, for example 'Tab' for a key of that name. Nothing is shown for
// shift keys or when the output type is not 0.
std::string keyMsgsTranslateNonPrintableTestMode(const PKeyMSG& msg, const TranslateSettings* settings)
{
    if (settings && settings->outputDataType != 0)
        return std::string();
    if (isShift(msg.keycode))
        return std::string();
    return "'" + getKeyName(msg.keycode).toStdString() + "'";
}
