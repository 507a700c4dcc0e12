// The test window in this process: the verification check, the output list and its handlers,
// views and help texts, and single frames under a private X server with the toolkit's command
// list read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "KestruneTestDialog.h"
#include "PError.h"
#include "PIODeviceEvent.h"
#include "PLocale.h"
#include "PTestKeyboardInputProcessor.h"
#include "PTestSerialInputProcessor.h"
#include "PTranslation.h"
#include "verificationcode.h"

#include "../support/XvfbFixture.h"
#include "support/FrameCommands.h"

namespace {

// Only the frames need a display; the other checks run without one.
class Environment : public ::testing::Environment
{
public:
    // Runs once before any test. Without DISPLAY, the checks outside Frames run with no display.
    // Removing LC_ALL and LC_CTYPE and setting LANG to C.UTF-8 gives every run the same UTF-8
    // locale, whatever the shell exported.
    void SetUp() override
    {
        unsetenv("DISPLAY");
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        setenv("LANG", "C.UTF-8", 1);
    }
};

// The namespace-scope initializer registers the environment before RUN_ALL_TESTS; googletest owns
// and deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

PByteArray bytes(const std::string& text)
{
    // Copies size() bytes rather than stopping at a zero, so strings built with an embedded "\0"
    // reach the dialog whole.
    return PByteArray(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned long>(text.size()));
}

std::string text(const PByteArray& bytes)
{
    // Keeps every byte, zeros included, so the handler test can compare the serial line with its
    // trailing zero byte.
    return std::string(reinterpret_cast<const char*>(bytes.constData()), bytes.size());
}

std::vector<std::string> texts(const std::vector<OutputLine>& lines)
{
    std::vector<std::string> result;
    for (const OutputLine& line : lines)
        result.push_back(text(line.bytes));
    return result;
}

// Texts without the localization table, in English unless a test says otherwise.
class Dialog : public ::testing::Test
{
protected:
    // Verdicts and help texts depend on the default locale, so each test starts in English.
    Dialog() { PLocale::setDefaultLocaleId(PLocale::English); }
    // Restores English and empties the translation table, so a test that loads the localization or
    // switches to Russian does not change the texts of the next test.
    ~Dialog() override
    {
        PLocale::setDefaultLocaleId(PLocale::English);
        getTranslation()->clear();
    }
};

// Computed once at static initialization; it is 25 bytes and begins and ends with a group
// separator (0x1d).
const std::string kCode = verificationCode();
const char* const kUntouched = "untouched";

struct CheckCase
{
    const char* name;
    std::string data;
    std::string prefix;
    std::string suffix;
    int answer;
    // Left as kUntouched when checkIsTestData must not write the message, that is, when the answer
    // is -1.
    std::string message; // kUntouched: no verdict
};

// Lets googletest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

// Swaps the first 'k' (in "k.test") for 'q'. The length stays 25, so the check sees a near match:
// answer 1 with the "partly" verdict.
std::string changedLetter()
{
    std::string code = kCode;
    code[code.find('k')] = 'q';
    return code;
}

// Answer 1 means the verification data matched, 0 means it matched but prefix, suffix or
// separators are wrong, and -1 means it is not the verification data at all. A sole "\r", or
// "\n\n", passes where "\r\n" is expected.
const CheckCase kChecks[] = {
    {"ExactCodeWithoutPrefixOrSuffix", kCode, "", "", 1, "Your scaner configured correctly"},
    {"CarriageReturnCountsAsCrLf", kCode + "\r", "", "\r\n", 1, "Your scaner configured correctly"},
    {"AnyLineEndingCountsAsCrLf", kCode + "\n\n", "", "\r\n", 1, "Your scaner configured correctly"},
    {"PrefixAndSuffix", "%" + kCode + "\r", "%", "\r", 1, "Your scaner configured correctly"},
    {"OtherCharacterInPlaceOfPrefix", "A" + kCode + "\r", "B", "\r", 0, "Prefix configured wrong"},
    {"SuffixMissing", kCode, "", "\r", 0, "Suffix configured wrong"},
    {"CrLfMissing", kCode, "", "\r\n", 0, "Suffix configured wrong"},
    {"NoGroupSeparators", "123456789http:\\/k.test", "", "", 0, "GS symbol configured wrong"},
    {"OneLetterChanged", changedLetter(), "", "", 1, "The data correspond to the verification partly."},
    {"TooShort", "12345", "", "", -1, kUntouched},
    {"TooLongForCrLf", kCode + "\r\n\r", "", "\r\n", -1, kUntouched},
    {"TooDifferent", std::string(25, 'x'), "", "", -1, kUntouched},
    {"OrdinaryBarcode", "4601234567893", "", "\r", -1, kUntouched},
};

class VerificationCheck : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(VerificationCheck, AnswerAndVerdict)
{
    PLocale::setDefaultLocaleId(PLocale::English);
    const CheckCase& c = GetParam();
    // Preset so that a case expecting no verdict notices any write.
    PString message(kUntouched);
    EXPECT_EQ(KestruneTestDialog::checkIsTestData(bytes(c.data), PString(c.prefix), PString(c.suffix), &message),
              c.answer);
    EXPECT_EQ(message.toStdString(), c.message);
    // The same data with no message pointer must give the same answer.
    EXPECT_EQ(KestruneTestDialog::checkIsTestData(bytes(c.data), PString(c.prefix), PString(c.suffix), nullptr),
              c.answer);
}

// Names each instance after its case, e.g.
// Dialog/VerificationCheck.AnswerAndVerdict/SuffixMissing.
INSTANTIATE_TEST_SUITE_P(Dialog, VerificationCheck, ::testing::ValuesIn(kChecks),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST_F(Dialog, VerificationCodeAndItsForms)
{
    // The literal is split after "\x1d" so the hex escape does not swallow the digits that follow.
    EXPECT_EQ(kCode, std::string("\x1d" "123456789\x1dhttp:\\/k.test\x1d"));
    EXPECT_EQ(kCode.size(), 25u);
    // The readable form writes each group separator as 'GS'.
    EXPECT_EQ(verificationCodeReadable(), "'GS'123456789'GS'http:\\/k.test'GS'");
    ASSERT_EQ(verificationCodePngSize(), 694u);
    // A PNG signature holds "PNG" in bytes 1 to 3, after the 0x89 in byte 0.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(verificationCodePng()) + 1, 3), "PNG");
}

TEST_F(Dialog, VerdictsFollowTheLanguage)
{
    // No table is loaded: the Russian verdict comes from the built-in texts, chosen by the default
    // locale alone.
    PLocale::setDefaultLocaleId(PLocale::Russian);
    PString message;
    EXPECT_EQ(KestruneTestDialog::checkIsTestData(bytes(kCode), PString(), PString(), &message), 1);
    EXPECT_EQ(message.toStdString(), "Ваш сканер настроен правильно");
}

TEST_F(Dialog, HelpTextsAreTheTablesInBothLanguages)
{
    for (PLocale::LocaleID locale : {PLocale::English, PLocale::Russian}) {
        PLocale::setDefaultLocaleId(locale);
        // Texts gathered with an empty table are the built-in ones; after the load each must
        // match, so the table and the built-in texts agree for both locales.
        getTranslation()->clear();
        std::vector<std::string> builtIn;
        for (unsigned n = 0; n <= 8; ++n)
            builtIn.push_back(KestruneTestDialog::helpText(n));
        ASSERT_TRUE(getTranslation()->load(getUTF8XmlLocalization()));
        for (unsigned n = 0; n <= 8; ++n)
            EXPECT_EQ(KestruneTestDialog::helpText(n), builtIn[n]) << "item " << n << ", locale " << locale;
        // Items 0 and 8 lie outside the help items and give "UI_ERR".
        EXPECT_EQ(builtIn[0], "UI_ERR");
        EXPECT_EQ(builtIn[8], "UI_ERR");
        EXPECT_EQ(builtIn[4], locale == PLocale::Russian ? "Тестовый режим" : "Test mode");
        EXPECT_NE(builtIn[3].find("'k_''_k''._''_.''t_''_t''e_''_e''s_''_s''t_''_t''F12'"), std::string::npos);
    }
}

TEST_F(Dialog, ViewsSetThePreviewModes)
{
    KestruneTestDialog dialog(nullptr);
    // Reads the PreviewMode parameter of both member processors as a (keyboard, serial) pair.
    const auto modes = [&dialog] {
        return std::make_pair(dialog.keyboardProcessor().parameter(PString("PreviewMode")).toInt(),
                              dialog.serialProcessor().parameter(PString("PreviewMode")).toInt());
    };
    dialog.setMode(1);
    EXPECT_EQ(modes(), std::make_pair(16, 16));
    dialog.setMode(2);
    EXPECT_EQ(modes(), std::make_pair(1, 0));
    // An unknown view leaves the previous pair (1, 0) in place.
    dialog.setMode(7);
    EXPECT_EQ(modes(), std::make_pair(1, 0)) << "an unknown view leaves the member processors";
    dialog.setMode(0);
    EXPECT_EQ(modes(), std::make_pair(0, 0));
}

TEST_F(Dialog, OutputListClearsAndTracksItsWidestLine)
{
    KestruneTestDialog dialog(nullptr);
    // widestLine follows the longest line: "abc" then "abcdef" gives 6. Clearing resets it to 0,
    // and "xy" then gives 2. No line is selected.
    dialog.appendOutput(bytes("abc"));
    dialog.appendOutput(bytes("abcdef"));
    EXPECT_EQ(texts(dialog.lines()), (std::vector<std::string>{"abc", "abcdef"}));
    EXPECT_EQ(dialog.widestLine(), 6);
    dialog.clearOutput();
    EXPECT_TRUE(dialog.lines().empty());
    EXPECT_EQ(dialog.widestLine(), 0);
    dialog.appendOutput(bytes("xy"));
    EXPECT_EQ(texts(dialog.lines()), (std::vector<std::string>{"xy"}));
    EXPECT_EQ(dialog.widestLine(), 2);
    EXPECT_EQ(dialog.selectedLine(), -1);
}

// Builds the bag the handlers read: input is the display form, unprocessed_input holds the raw
// bytes that are checked, and dev_alias names the source.
PIODeviceEvent deviceEvent(const std::string& input, const std::string& unprocessed)
{
    PIODeviceEvent event;
    event.setValue(PString("input"), PVariant(bytes(input)));
    event.setValue(PString("unprocessed_input"), PVariant(bytes(unprocessed)));
    event.setValue(PString("dev_alias"), PVariant("USB COM1"));
    return event;
}

TEST_F(Dialog, HandlersAppendDataAndVerdictLines)
{
    KestruneTestDialog dialog(nullptr);
    // Keyboard data with a CR: a data line and then a verdict, because the bag has no prefix or
    // suffix and CR is taken as the suffix.
    PIODeviceEvent scan = deviceEvent("'GS'123456789'GS'http:\\/k.test'GS''CR'", kCode + "\r");
    dialog.onInputEvent(&scan);
    // A capture that names the keyboard of each item (the Windows one does).
    PIODeviceEvent named = deviceEvent("4601234567894", "4601234567894");
    // With dev_hid set, the line's prefix carries the HID path. An ordinary barcode gets no
    // verdict line.
    named.setValue(PString("dev_hid"), PVariant("\\\\?\\HID#VID_1234"));
    dialog.onInputEvent(&named);
    // A serial line is 9 + 11 bytes plus a trailing zero, 21 in all. The code without its CR
    // yields "Suffix configured wrong".
    PIODeviceEvent serial = deviceEvent("'GS'123'CR'", kCode);
    dialog.onUnprocessedInput(&serial);
    // Empty input adds no line from either handler, nor does a null event or a foreign event of
    // type 3.
    PIODeviceEvent empty = deviceEvent("", kCode + "\r");
    dialog.onInputEvent(&empty);
    dialog.onUnprocessedInput(&empty);
    dialog.onInputEvent(nullptr);
    PEvent foreign(3);
    foreign.setValue(PString("input"), PVariant(bytes("x")));
    dialog.onInputEvent(&foreign);

    // A bag without prefix and suffix is read as a device reads it: no prefix, suffix CR.
    EXPECT_EQ(texts(dialog.lines()), (std::vector<std::string>{
                                         "Keyboard:'GS'123456789'GS'http:\\/k.test'GS''CR'",
                                         "Keyboard:Your scaner configured correctly",
                                         "Keyboard:\\\\?\\HID#VID_1234:4601234567894",
                                         std::string("USB COM1:'GS'123'CR'\0", 21),
                                         "USB COM1:Suffix configured wrong",
                                     }));
}

// Single frames of the window on a private X server, input fed straight into the toolkit.
class Frames : public Dialog
{
protected:
    using Drawn = FrameCommands::Drawn;

    // One frame with an optional click; answers whether the frame asked to close.
    bool frame(const std::vector<FrameCommands::Click>& clicks = {})
    {
        // Copies the drawn commands so tests can inspect this frame after the next one replaces
        // them in commands.
        const bool closing = commands.frame(*dialog, clicks) == "close request";
        drawn = commands.drawn;
        return closing;
    }

    bool shows(const std::string& s) const { return commands.shows(s); }

    // Clicks the middle of a text.
    bool clickText(const std::string& s)
    {
        // Empty when the text was not drawn in the last frame. The test then fails and no frame
        // runs.
        const std::vector<FrameCommands::Click> click = commands.at(s);
        EXPECT_FALSE(click.empty()) << s;
        if (click.empty())
            return false;
        return frame(click);
    }

    // One X server serves the whole suite. On teardown DISPLAY is removed again, so later suites
    // still run without a display.
    static void SetUpTestSuite() { s_server = new xvfb::Server; }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        unsetenv("DISPLAY");
    }

    void SetUp() override
    {
        // A new dialog per test. The first frame lays the window out so that shows() and
        // clickText() have drawn text to work on.
        dialog.reset(new KestruneTestDialog(nullptr));
        ASSERT_TRUE(dialog->createWindow());
        frame();
    }

    static xvfb::Server* s_server;
    std::unique_ptr<KestruneTestDialog> dialog;
    FrameCommands commands;
    std::vector<Drawn> drawn;
};

xvfb::Server* Frames::s_server = nullptr;

TEST_F(Frames, ControlsCodeAndPicture)
{
    for (const char* label : {"Help", "Close", "Clear", "Copy", "Test mode", "Timeout keyboard: 75", "Test barcode",
                              "'GS'123456789'GS'http:\\/k.test'GS'"})
        EXPECT_TRUE(shows(label)) << label;
    // Exactly one image is drawn, 108 by 108.
    int pictures = 0;
    for (const Drawn& d : drawn)
        if (d.type == NK_COMMAND_IMAGE) {
            ++pictures;
            EXPECT_EQ(d.rect.w, 108);
            EXPECT_EQ(d.rect.h, 108);
        }
    EXPECT_EQ(pictures, 1);
}

TEST_F(Frames, LinesAreShownUpToTheirFirstZeroByte)
{
    // The line is 20 bytes, of which only the part before the zero byte is drawn.
    dialog->appendOutput(bytes(std::string("USB COM1:12'CR'\0tail", 20)));
    frame();
    EXPECT_TRUE(shows("USB COM1:12'CR'"));
}

TEST_F(Frames, SelectingALineDeselectsTheOther)
{
    dialog->appendOutput(bytes("first"));
    dialog->appendOutput(bytes("second"));
    frame();
    clickText("second");
    EXPECT_EQ(dialog->selectedLine(), 1);
    clickText("first");
    EXPECT_EQ(dialog->selectedLine(), 0);
    EXPECT_EQ(dialog->lines()[1].selected, 0);

    // After Clear the numbers start again at 0.
    clickText("Clear");
    EXPECT_TRUE(dialog->lines().empty());
    dialog->appendOutput(bytes("third"));
    frame();
    clickText("third");
    EXPECT_EQ(dialog->selectedLine(), 0);
}

TEST_F(Frames, CloseButtonEndsTheLoopWithCloseRequest)
{
    EXPECT_FALSE(frame());
    // Clicking Close makes that frame answer with a close request.
    EXPECT_TRUE(clickText("Close"));
}

TEST_F(Frames, HelpPopupShowsItsTextsUntilItsCloseMark)
{
    // The popup's texts are absent until Help is clicked.
    EXPECT_FALSE(shows("Keyboard debug"));
    clickText("Help");
    frame();
    const std::string intro = KestruneTestDialog::helpText(7);
    bool introShown = false;
    // The intro may be split across several text commands, so any non-empty drawn text that begins
    // the intro counts.
    for (const Drawn& d : drawn)
        introShown |= d.type == NK_COMMAND_TEXT && intro.compare(0, d.text.size(), d.text) == 0 && !d.text.empty();
    EXPECT_TRUE(introShown);
    EXPECT_TRUE(shows("Work mode"));
    EXPECT_TRUE(shows("Keyboard debug"));

    // The close mark: a cross at the right end of the popup's title bar, which lies inside
    // (100, 75, 600, 450) in the 800 x 600 window.
    const Drawn* cross = nullptr;
    // Takes the first line command that starts inside the title bar's right end (x 600 to 700, y
    // 75 to 110), which is the cross.
    for (const Drawn& d : drawn)
        if (!cross && d.type == NK_COMMAND_LINE && d.from.x > 600 && d.from.x < 700 && d.from.y > 75 && d.from.y < 110)
            cross = &d;
    ASSERT_NE(cross, nullptr);
    // Clicks the midpoint of the cross's line. The check then reads the frame that follows the
    // click.
    frame({{(cross->from.x + cross->to.x) / 2, (cross->from.y + cross->to.y) / 2}});
    frame();
    EXPECT_FALSE(shows("Keyboard debug"));
    EXPECT_FALSE(shows("Work mode"));
}

} // namespace
