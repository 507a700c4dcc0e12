/*
 * Tests the translation of raw key messages into bytes and the keyboard processor built on top of
 * it. One half drives translate2Preview with the work-mode translators over scripted key
 * sequences, covering Alt numpad codes, Ctrl codes and the group-separator key. It also covers
 * translate2Chars by mode and flags, the per-key tables of the translators and the text dump of
 * messages. The other half feeds a PKeyboardInputProcessor batches of raw PKeyMSG records under
 * "keyboard_input". Each non-empty batch is stored, and an empty batch ends the scan, which is
 * then translated, split at the suffix, stripped of its prefix, optionally Base64-encoded and
 * emitted one event per part, while "acceptStatus" is written back on the event.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PIODeviceEvent.h"
#include "PKeyboardInputProcessor.h"
#include "pkeytranslate.h"
#include "support/KeyMessages.h"

namespace {

// Flags are 0, so shift is not tracked; only the group-separator key differs between the cases.
TranslateSettings workSettings(int gsKeyCode)
{
    TranslateSettings s;
    s.flags = 0;
    s.gsKeyCode = gsKeyCode;
    s.printableTranslator = keyMsgsTranslatePrintableWorkMode;
    s.nonPrintableTranslator = keyMsgsTranslateNonPrintableWorkMode;
    return s;
}

struct TranslationCase
{
    const char* name;
    Keys keys;
    int gsKeyCode;
    std::string bytes;
};

// Lets gtest print a failing parameter by its case name instead of its raw bytes.
void PrintTo(const TranslationCase& c, std::ostream* os)
{
    *os << c.name;
}

// Alt codes are decimal digits taken modulo 256: 029 gives 0x1d and 256 gives 0. Eleven nines give
// 255, because 10^11 is a multiple of 256 and the number is 10^11 − 1. Under Ctrl, '@' through '-'
// map to 0x00 and 0x1b through 0x1f, and 'A' maps to 0x01.
const TranslationCase kTranslations[] = {
    {"DigitsAndEnter", typed("123\r"), 248, "123\r"},
    {"GroupSeparatorKey", typed("12") + tap(F8) + typed("3\r"), 248, "12\x1d" "3\r"},
    {"F8KeepsItsTableCodeBesideGsKeyF9", typed("1") + tap(F8) + tap(F9), 249, "1\x1d\x1d"},
    {"F9ByTableWhenNotTheGsKey", tap(F9), 248, "\x1e"},
    {"AltNumpad029", down(ALTL) + num(0) + num(2) + num(9) + up(ALTL), 248, "\x1d"},
    {"AltNumpad256WrapsToZero",
     down(ALTL) + down(NUM0 + 2, '2') + down(NUM0 + 5, '5') + down(NUM0 + 6, '6') + up(ALTL), 248,
     std::string(1, '\0')},
    {"AltMainBlockDigitsByCharacter", down(ALTR) + typed("65") + up(ALTR), 248, "A"},
    {"AltWithoutDigitsGivesNothing", down(ALTL) + up(ALTL), 248, ""},
    {"AltWithoutDigitsAfterAnAltCode",
     down(ALTL) + num(6) + num(5) + up(ALTL) + down(ALTL) + up(ALTL), 248, "A"},
    {"AltIgnoresOtherKeys", down(ALTL) + typed("X") + tap(F8) + num(6) + num(6) + up(ALTL), 248, "B"},
    {"AltHeldAtTheEndDropsTheCode", down(ALTL) + num(6) + num(5), 248, ""},
    {"AltLongDigitRunKeepsCodeModulo256",
     down(ALTL) + num(9) + num(9) + num(9) + num(9) + num(9) + num(9) + num(9) + num(9) + num(9) + num(9) +
         num(9) + up(ALTL),
     248, "\xff"},
    {"CtrlMIsCarriageReturn", down(CTRLL) + tap('M', '\r') + up(CTRLL), 248, "\r"},
    {"CtrlSignsAndLetters",
     down(CTRLR) + tap('@') + tap('[') + tap('\\') + tap(']') + tap('^') + tap('-') + tap('A') + tap('1', '1') +
         up(CTRLR),
     248, std::string("\0\x1b\x1c\x1d\x1e\x1f\x01", 7)},
    {"CtrlInsideAltChangesNothing",
     down(ALTL) + down(CTRLL) + num(6) + num(5) + up(CTRLL) + up(ALTL) + typed("1"), 248, "A1"},
    {"ShiftKeysAreNotTracked", down(SHIFTL) + tap('A', 'A') + up(SHIFTL), 248, "A"},
    {"ReleasesAndUnnamedKeysGiveNothing", up('X', 'x') + down(200) + tap(F12, 0), 248, "\x15"},
    {"OrdinaryTyping", typed("AB"), 248, "AB"},
};

class TranslationTable : public ::testing::TestWithParam<TranslationCase>
{
};

TEST_P(TranslationTable, Preview)
{
    const TranslationCase& c = GetParam();
    // The container overload and the iterator-range overload must give the same bytes.
    EXPECT_EQ(translate2Preview(c.keys, workSettings(c.gsKeyCode)), c.bytes);
    EXPECT_EQ(translate2Preview(c.keys.begin(), c.keys.end(), workSettings(c.gsKeyCode)), c.bytes);
}

// The case name becomes the test name, so each name must stay a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(WorkMode, TranslationTable, ::testing::ValuesIn(kTranslations),
                         [](const ::testing::TestParamInfo<TranslationCase>& info) { return std::string(info.param.name); });

TEST(Translation, WithoutTranslatorsOnlyModifierCodesAndGroupSeparatorRemain)
{
    TranslateSettings none;
    none.gsKeyCode = F8;
    const Keys keys = typed("1") + tap(F8) + tap(F1) + down(CTRLL) + tap('C') + up(CTRLL);
    // Without translators the digit and F1 give nothing; only the group-separator key (0x1d) and
    // Ctrl+C (0x03) produce bytes.
    EXPECT_EQ(translate2Preview(keys, none), "\x1d\x03");
}

TEST(Translation, ShiftTrackingMarksTheSettingsWhileShiftIsDown)
{
    std::vector<int> seen;
    TranslateSettings s;
    s.flags = TranslateSettings::TrackShift;
    s.printableTranslator = [&](const PKeyMSG&, const TranslateSettings* t) {
        // Records the ShiftHeld bit that the translator sees; it is set to 0x8000 only while left
        // Shift is down.
        seen.push_back(t->flags & TranslateSettings::ShiftHeld);
        return std::string("x");
    };
    const Keys keys = down(SHIFTL) + tap('A', 'A') + up(SHIFTL) + tap('A', 'a');
    EXPECT_EQ(translate2Preview(keys, s), "xx");
    EXPECT_EQ(seen, (std::vector<int>{0x8000, 0}));
}

struct CharsCase
{
    int mode;
    unsigned char keycode;
    char ch;
    std::uint32_t flags;
    std::string bytes;
};

// Flag bit 0 marks a press, so flags 2 yields nothing in mode 0. In mode 1 the case comes from bit
// 1 rather than the character, so 'A' with flags 1 gives "a".
TEST(Translation, CharsByModeFlags)
{
    const CharsCase cases[] = {
        {0, 'A', 'A', 3, "A"},   // the character as produced
        {0, 'A', 'A', 2, ""},    // released
        {0, F8, 0, 1, ""},       // no character
        {1, 'A', 'A', 1, "a"},   // case from the shift flag, not the character
        {1, 'A', 'a', 3, "A"},
        {1, '1', '1', 1, "1"},
        {1, F8, 0, 1, ""},
        {1, 'A', 'A', 0, ""},
        {2, 'A', 'A', 1, ""},    // without bit 0 nothing
#ifndef _WIN32
        {3, 'A', 'A', 1, ""},    // would re-translate through a layout: none on this build
#endif
        {3, 'A', 'A', 0, ""},
    };
    for (const CharsCase& c : cases) {
        PKeyMSG m = msg(c.keycode, c.ch, false);
        m.flags = c.flags;
        EXPECT_EQ(translate2Chars(m, c.mode), c.bytes)
            << "mode " << c.mode << " key " << int(c.keycode) << " flags " << c.flags;
    }
}

TEST(Translation, NonPrintableWorkModeTable)
{
    // Each keycode is paired with the single byte that the non-printable work-mode translator must
    // return for a press.
    const std::pair<unsigned char, char> table[] = {
        {DEL, 12}, {INSERT, 14}, {HOME, 17}, {ARROWDN, 10}, {241, 22}, {242, 23}, {243, 24}, {244, 25},
        {245, 26}, {246, 27},   {247, 28},  {248, 29},     {249, 30}, {250, 31}, {251, 16}, {252, 21},
    };
    for (const auto& entry : table)
        EXPECT_EQ(keyMsgsTranslateNonPrintableWorkMode(msg(entry.first, 0, true), nullptr),
                  std::string(1, entry.second))
            << int(entry.first);
    // Keycodes outside the table, including 0 and 255, must give an empty string.
    for (unsigned char other : {0, 8, 9, 27, 128, 162, 176, 240, 253, 255})
        EXPECT_EQ(keyMsgsTranslateNonPrintableWorkMode(msg(other, 0, true), nullptr), "") << int(other);
}

TEST(Translation, PrintableTranslatorsTurnEnterIntoCarriageReturn)
{
    // Enter yields "\r" even when released and whatever its character is, while other keys give
    // output only on a press.
    for (auto translator : {keyMsgsTranslatePrintableWorkMode, keyMsgsTranslatePrintableTestMode}) {
        EXPECT_EQ(translator(msg(ENTER, '\n', true), nullptr), "\r");
        EXPECT_EQ(translator(msg(ENTER, '\r', false), nullptr), "\r");
        EXPECT_EQ(translator(msg('Q', 'q', true), nullptr), "q");
        EXPECT_EQ(translator(msg('Q', 'q', false), nullptr), "");
    }
}

TEST(Translation, NonPrintableTestModeNamesTheKey)
{
    TranslateSettings base64;
    base64.outputDataType = 1;
    TranslateSettings text;
    EXPECT_EQ(keyMsgsTranslateNonPrintableTestMode(msg(F8, 0, true), nullptr), "'F8'");
    EXPECT_EQ(keyMsgsTranslateNonPrintableTestMode(msg(F8, 0, true), &text), "'F8'");
    // Base64 output (type 1) suppresses the key name; with no settings or text settings it is
    // kept.
    EXPECT_EQ(keyMsgsTranslateNonPrintableTestMode(msg(F8, 0, true), &base64), "");
    EXPECT_EQ(keyMsgsTranslateNonPrintableTestMode(msg(SHIFTL, 0, true), nullptr), "");
    // A keycode without a name still gives the quotes, with nothing between them.
    EXPECT_EQ(keyMsgsTranslateNonPrintableTestMode(msg(200, 0, true), nullptr), "''");
}

TEST(KeyboardMsgs2String, DumpsEachMessage)
{
    PKeyMSG a = msg('A', 'a', true);
    a.scancode = -1;
    a.timestamp = 1234567890123ULL;
    PKeyMSG b = msg(ENTER, '\xe9', false);
    const PKeyMSG msgs[] = {a, b};
    // The character is printed as a signed char, so '\xe9' (233) appears as -23, and the press of
    // 'A' is named "A_".
    EXPECT_EQ(keyboardMsgs2string(msgs, 2),
              "(keycode = 65;scancode = -1;ch = 97;flags = 1;timestamp = 1234567890123;key_name = 'A_';):"
              "(keycode = 13;scancode = 0;ch = -23;flags = 0;timestamp = 0;key_name = 'enter';):");
    EXPECT_EQ(keyboardMsgs2string(msgs, 0), "");
    // A count of 0 or a null array gives an empty string.
    EXPECT_EQ(keyboardMsgs2string(nullptr, 3), "");
}

// ---- the processor ----

struct Emitted
{
    // The fields of one emitted event, read back as strings and an int.
    std::string input, unprocessed, devId, devHid, eventName;
    int outputDataType;
};

class KeyboardProcessorTest : public ::testing::Test
{
protected:
    // Returned by deliver when the processor left no "acceptStatus" on the event.
    static constexpr int kUnset = -1;

    PKeyboardInputProcessor processor;
    std::string devHid; // the keyboard's name: empty for the keyboard without one
    std::vector<Emitted> emitted;
    std::vector<std::string> logLines;

    void SetUp() override
    {
        // The "DevId" parameter is set, but the emitted "dev_id" is expected to come from the
        // event ("keyboard").
        processor.setParameter(PString("EventName"), PVariant("Barcode"));
        processor.setParameter(PString("DevId"), PVariant("InputDevice#1"));
        processor.setCallback([this](PEvent* e) {
            emitted.push_back({e->value(PString("input")).toStdString(),
                               e->value(PString("unprocessed_input")).toStdString(),
                               e->value(PString("dev_id")).toStdString(), e->value(PString("dev_hid")).toStdString(),
                               e->value(PString("EventName")).toStdString(),
                               e->value(PString("OutputDataType")).toInt()});
        });
    }

    void logToList()
    {
        processor.setDebugMessageHandler(
            [this](const DebugMessageContext&, const std::string& line) { logLines.push_back(line); });
    }

    // Hands one batch over as the keyboard does; answers "acceptStatus" (kUnset when unset).
    int deliver(const Keys& keys, std::size_t extraBytes = 0)
    {
        // Raw records copied byte for byte, sizeof(PKeyMSG) bytes each, as the processor reads
        // them.
        std::string bytes(reinterpret_cast<const char*>(keys.data()), keys.size() * sizeof(PKeyMSG));
        // Extra 0x01 bytes make a trailing partial record.
        bytes.append(extraBytes, '\x01');
        PIODeviceEvent event;
        event.setValue(PString("keyboard_input"),
                       PVariant(PByteArray(reinterpret_cast<const unsigned char*>(bytes.data()),
                                           static_cast<unsigned long>(bytes.size()))));
        event.setValue(PString("dev_id"), PVariant("keyboard"));
        event.setValue(PString("dev_hid"), PVariant(devHid));
        processor.processInput(&event);
        // The processor writes its verdict back onto the incoming event.
        const PVariant status = event.value(PString("acceptStatus"));
        return status.isValid() ? status.toInt() : kUnset;
    }

    std::vector<std::string> inputs() const
    {
        std::vector<std::string> result;
        for (const Emitted& e : emitted)
            result.push_back(e.input);
        return result;
    }
};

TEST_F(KeyboardProcessorTest, ScanOfDigitsAndEnterGivesOnePart)
{
    // Status 1 means the batch was stored; nothing is emitted until an empty batch arrives.
    EXPECT_EQ(deliver(typed("12")), 1);
    EXPECT_EQ(deliver(typed("3")), 1);
    EXPECT_EQ(deliver(typed("\r")), 1);
    EXPECT_TRUE(emitted.empty());
    // The empty batch ends the scan; "123\r" splits at the default suffix into one part, and
    // status 3 follows the emission.
    EXPECT_EQ(deliver({}), 3);

    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].input, "123");
    EXPECT_EQ(emitted[0].unprocessed, "123\r");
    EXPECT_EQ(emitted[0].devId, "keyboard");
    EXPECT_EQ(emitted[0].eventName, "Barcode");

    EXPECT_EQ(deliver({}), kUnset); // the store was emptied
    EXPECT_EQ(emitted.size(), 1u);
}

TEST_F(KeyboardProcessorTest, KeyboardChosenByNameMayEndItsScanAtTheSuffixKey)
{
    devHid = "Scanner 1";
    EXPECT_EQ(deliver(typed("12")), 1);
    // The suffix key's press is among the newest four records (twice CR LF).
    const int status = deliver(typed("3\r4"));
    // kPlatformEndsScanAtSuffix decides whether a named keyboard ends its scan as soon as a suffix
    // key is pressed.
    if (kPlatformEndsScanAtSuffix) {
        EXPECT_EQ(status, 3);
        EXPECT_EQ(inputs(), std::vector<std::string>{"123"});
        EXPECT_EQ(emitted.at(0).devHid, "Scanner 1");
        // The "4" after the suffix is discarded instead of starting a new part.
        EXPECT_EQ(deliver({}), kUnset); // what followed the suffix forms no part
    } else {
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(emitted.empty());
        EXPECT_EQ(deliver({}), 3);
        EXPECT_EQ(inputs(), std::vector<std::string>{"123"});
    }

    // Further back than that, the scan waits for its end on every build.
    emitted.clear();
    // "6\r789" has ten records, and the CR press is the third, outside the newest four, so the
    // batch is only stored; "789" lacks a suffix and forms no part.
    EXPECT_EQ(deliver(typed("6\r789")), 1);
    EXPECT_TRUE(emitted.empty());
    EXPECT_EQ(deliver({}), 3);
    EXPECT_EQ(inputs(), std::vector<std::string>{"6"});

    // A keyboard without a name always waits.
    emitted.clear();
    devHid.clear();
    // With an empty devHid the suffix never ends the scan early.
    EXPECT_EQ(deliver(typed("5\r")), 1);
    EXPECT_TRUE(emitted.empty());
    EXPECT_EQ(deliver({}), 3);
}

TEST_F(KeyboardProcessorTest, GroupSeparatorStaysInsideThePart)
{
    deliver(typed("12") + tap(F8) + typed("3\r"));
    EXPECT_EQ(deliver({}), 3);
    // The group-separator byte 0x1d stays inside the part instead of splitting it.
    EXPECT_EQ(inputs(), std::vector<std::string>{"12\x1d" "3"});
}

TEST_F(KeyboardProcessorTest, GsKeyCodeParameterChoosesTheKey)
{
    // With "GSKeyCode" set to 249, F9 becomes the separator.
    processor.setParameter(PString("GSKeyCode"), PVariant(249));
    deliver(typed("1") + tap(F9) + typed("2\r"));
    deliver({});
    EXPECT_EQ(inputs(), std::vector<std::string>{"1\x1d" "2"});
}

TEST_F(KeyboardProcessorTest, CtrlMEndsAPartLikeEnter)
{
    deliver(typed("77") + down(CTRLL) + tap('M') + up(CTRLL) + typed("88\r"));
    EXPECT_EQ(deliver({}), 3);
    // Ctrl+M translates to CR, so it splits the text just as Enter does.
    EXPECT_EQ(inputs(), (std::vector<std::string>{"77", "88"}));
}

TEST_F(KeyboardProcessorTest, OrdinaryTypingLeavesNoStatus)
{
    // Text without a suffix yields no parts, so the empty batch leaves no status and the store is
    // still cleared.
    EXPECT_EQ(deliver(typed("HELLO")), 1);
    EXPECT_EQ(deliver({}), kUnset);
    EXPECT_TRUE(emitted.empty());
    EXPECT_EQ(deliver({}), kUnset);
}

TEST_F(KeyboardProcessorTest, PrefixSuffixAndBase64)
{
    processor.setParameter(PString("Prefix"), PVariant("%"));
    processor.setParameter(PString("Suffix"), PVariant("\r"));
    processor.setParameter(PString("OutputDataType"), PVariant(1));
    // The parts "%12", "34", "%" and "%5" keep only "12" and "5"; the bare prefix and the part
    // without it are dropped. In Base64 these become "MTI=" and "NQ==".
    deliver(typed("%12\r34\r%\r%5\r"));
    EXPECT_EQ(deliver({}), 3);
    EXPECT_EQ(inputs(), (std::vector<std::string>{"MTI=", "NQ=="}));
    EXPECT_EQ(emitted[0].outputDataType, 1);
    // The unprocessed text keeps the prefixes and suffixes as typed.
    EXPECT_EQ(emitted[0].unprocessed, "%12\r34\r%\r%5\r");
}

TEST_F(KeyboardProcessorTest, PartialRecordsAreIgnored)
{
    // Half a record is padded onto two whole ones; only whole records are stored.
    EXPECT_EQ(deliver(typed("5"), sizeof(PKeyMSG) / 2), 1);   // one and a half records
    EXPECT_EQ(deliver(typed("\r"), 3), 1);
    // A batch shorter than one record counts as empty and ends the scan.
    EXPECT_EQ(deliver({}, sizeof(PKeyMSG) - 1), 3);           // shorter than a record: end of scan
    EXPECT_EQ(inputs(), std::vector<std::string>{"5"});
}

TEST_F(KeyboardProcessorTest, OtherEventsAreIgnored)
{
    deliver(typed("1\r"));
    // A null event and a non-keyboard event leave the stored "1\r" in place for the next empty
    // batch.
    processor.processInput(nullptr);
    PEvent other(5);
    processor.processInput(&other);
    EXPECT_FALSE(other.value(PString("acceptStatus")).isValid());
    EXPECT_TRUE(emitted.empty());
    EXPECT_EQ(deliver({}), 3);
}

TEST_F(KeyboardProcessorTest, EndOfScanWithNothingStoredLogsNothing)
{
    logToList();
    EXPECT_EQ(deliver({}), kUnset);
    EXPECT_TRUE(logLines.empty());
    EXPECT_TRUE(emitted.empty());
}

TEST_F(KeyboardProcessorTest, LogsTheBatchAndTheScan)
{
    logToList();
    deliver(tap('1', '1'));
    deliver({});
    // One line for the batch and four for the scan: the start, the preview, the settings and the
    // part count.
    ASSERT_EQ(logLines.size(), 5u);
    EXPECT_EQ(logLines[0],
              "PKeyboardInputProcessor::processInput:msgs count = 2 => store data\n"
              "(keycode = 49;scancode = 0;ch = 49;flags = 1;timestamp = 0;key_name = '1_';):"
              "(keycode = 49;scancode = 0;ch = 49;flags = 0;timestamp = 0;key_name = '_1';):");
    EXPECT_EQ(logLines[1],
              "PKeyboardInputProcessor::processInput:  Input finished => processing data.  Stored messages size = 2");
    EXPECT_EQ(logLines[2], "PKeyboardInputProcessor::processInput: result preview = 1");
    // Prefix and suffix are logged as hex; the default suffix is CR LF and the output type is 0.
    EXPECT_EQ(logLines[3], "PKeyboardInputProcessor::processInput:\nprefix = \nsuffix = 0x0D 0x0A \n"
                           "output data type = 0\n");
    // "1" has no suffix, so no part is found.
    EXPECT_EQ(logLines[4], "PKeyboardInputProcessor::processInput: detected parts count = 0");
}

TEST_F(KeyboardProcessorTest, ErrorsGoToTheErrorCallback)
{
    int code = 0;
    processor.setErrorCallback([&](const PError& e) { code = e.code(); });
    processor.processError(PError(200, PString("gone")));
    EXPECT_EQ(code, 200);
}

} // namespace
