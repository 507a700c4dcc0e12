// The auto-configuration window in this process: its handlers evaluated over made-up events
// without a window, and, on a private X server, its frames, its place on the screen and the
// devices exec opens. exec and the serial handler see every listed port: the test has a /dev of
// its own where it can.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KestruneAutoConfDialog.h"
#include "PError.h"
#include "PIOCustomDevice.h"
#include "PIODeviceEvent.h"
#include "PInputProcessor.h"
#include "PLocale.h"
#include "PPropertyBag.h"
#include "PSerialPort.h"
#include "PTranslation.h"
#include "SerialPortInfo.h"
#include "verificationcode.h"

#include "../support/PrivateDev.h"
#include "../support/PseudoTerminal.h"
#include "../support/XvfbFixture.h"
#include "support/FrameCommands.h"

namespace {

const char* const kScanner = "Scanner XTEST keyboard";

class Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Before any server or thread, which would keep the machine's /dev.
        ports.reset(new OwnSerialListing);
        // No display: the handler suites evaluate events without any window, and only the Window
        // suite works with a server of its own.
        unsetenv("DISPLAY");
        // Locale variables are cleared and LANG is pinned, so texts and byte handling do not
        // depend on the machine the run is on.
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        setenv("LANG", "C.UTF-8", 1);
        // Made after the own listing exists, so this pty, named like a ttyUSB port, appears in it;
        // tests check ready() before relying on it.
        serial.reset(new PseudoTerminal("ttyUSB"));
    }
    void TearDown() override
    {
        // The pty goes before the listing it is linked into, the reverse of SetUp.
        serial.reset();
        ports.reset();
    }

    // The run's own serial listing; whySkip() gives a reason when it cannot exist, and the tests
    // that open ports then skip.
    std::unique_ptr<OwnSerialListing> ports;
    std::unique_ptr<PseudoTerminal> serial;
};

// gtest owns the environment; the returned pointer is cast back so tests can reach ports and
// serial.
Environment* g_env = static_cast<Environment*>(::testing::AddGlobalTestEnvironment(new Environment));

PByteArray bytes(const std::string& text)
{
    // Built from the string's exact size, so zero bytes inside the text are kept.
    return PByteArray(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned long>(text.size()));
}

using Entries = std::map<std::string, std::string>;

// The bag's values as texts.
Entries entries(const PPropertyBag& bag)
{
    // A std::map compares regardless of insertion order, so whole bags can be checked with
    // EXPECT_EQ, and any extra or missing key fails.
    Entries out;
    for (const PString& key : bag.keys())
        out[key.toStdString()] = bag.value(key).toPString().toStdString();
    return out;
}

class Handlers : public ::testing::Test
{
protected:
    // Every test starts and ends in English with an empty translation table, so a test that
    // switches to Russian leaks nothing into the next.
    Handlers() { PLocale::setDefaultLocaleId(PLocale::English); }
    ~Handlers() override
    {
        PLocale::setDefaultLocaleId(PLocale::English);
        getTranslation()->clear();
    }

    static PIODeviceEvent keyboardEvent(const std::string& preview, const std::string& hid)
    {
        // The preview text goes under "input" and the device name under "dev_hid", which is set
        // even when it is empty.
        PIODeviceEvent event;
        event.setValue(PString("input"), PVariant(bytes(preview)));
        event.setValue(PString("dev_hid"), PVariant(hid));
        return event;
    }

    static PIODeviceEvent serialEvent(const std::string& data, const std::string& alias)
    {
        PIODeviceEvent event;
        event.setValue(PString("input"), PVariant(bytes(data)));
        // An empty alias leaves dev_alias out entirely rather than setting it empty; the NoAlias
        // case relies on this.
        if (!alias.empty())
            event.setValue(PString("dev_alias"), PVariant(alias));
        return event;
    }

    // The pty of this run as the listing shows it.
    static SerialPortInfo ourPort()
    {
        // Matches the pty's id within each listed name and takes the first match; when nothing
        // matches, index -1 comes back, which callers stop on with ASSERT_GE.
        for (const SerialPortInfo& port : getAvailibleSerialPorts())
            if (port.name.toStdString().find(g_env->serial->portId()) != std::string::npos)
                return port;
        return SerialPortInfo{-1, PString(), PString()};
    }
};

// The code as the preview shows it, each group separator as the given key name.
std::string preview(const std::string& gs1, const std::string& gs2, const std::string& gs3)
{
    // For example, preview("'F8'", "'F8'", "'F8'") gives 'F8'123456789'F8'http:\/k.test'F8', which
    // is kF8Code.
    return gs1 + "123456789" + gs2 + "http:\\/k.test" + gs3;
}

const std::string kF8Code = preview("'F8'", "'F8'", "'F8'");

struct KeyboardCase
{
    const char* name;
    std::string preview;
    std::string hid;
    Entries expected;
};

// gtest prints a case by its name alone instead of its bytes, which for OverlongWordRun run past
// 100000 characters.
void PrintTo(const KeyboardCase& c, std::ostream* os)
{
    *os << c.name;
}

Entries ok(Entries found)
{
    // Success bags carry an empty Error and ErrorCode 0 besides the values found.
    found["Error"] = "";
    found["ErrorCode"] = "0";
    return found;
}

// A separator key name gives GSSymbolKey (7 for 'F8'); real GS bytes give -1. The prefix is one
// byte or one control name before the code: "A" gives 65, 'STX' gives 2, while 'F5' or two bytes
// give -1. 0xD0 is 208, read signed as 208 - 256 = -48. 'CR' and 'LF' both give 3338, 'ETX' gives
// 3, bare "XY" gives 88 from X, and "''" gives 39, the apostrophe. KeyboardDevice appears only
// when the event named a device.
const KeyboardCase kKeyboardCases[] = {
    {"F8SeparatorsAndReturn", kF8Code + "'CR'", kScanner,
     ok({{"Port", "0"}, {"KeyboardDevice", kScanner}, {"GSSymbolKey", "7"}, {"Prefix", "-1"}, {"Suffix", "3338"}})},
    {"WithoutDeviceNameNoKeyboardDevice", kF8Code + "'CR'", "",
     ok({{"Port", "0"}, {"GSSymbolKey", "7"}, {"Prefix", "-1"}, {"Suffix", "3338"}})},
    {"RealGroupSeparators", preview("'GS'", "'GS'", "'GS'") + "'CR'", "",
     ok({{"Port", "0"}, {"GSSymbolKey", "-1"}, {"Prefix", "-1"}, {"Suffix", "3338"}})},
    {"PrintablePrefix", "A" + kF8Code + "'CR'", "",
     ok({{"Port", "0"}, {"GSSymbolKey", "7"}, {"Prefix", "65"}, {"Suffix", "3338"}})},
    {"NamedPrefix", "'STX'" + kF8Code + "'CR'", "",
     ok({{"Port", "0"}, {"GSSymbolKey", "7"}, {"Prefix", "2"}, {"Suffix", "3338"}})},
    {"PrefixNameNotAControlCharacter", "'F5'" + kF8Code + "'CR'", "",
     ok({{"Port", "0"}, {"GSSymbolKey", "7"}, {"Prefix", "-1"}, {"Suffix", "3338"}})},
    {"TwoBytesBeforeWithoutName", "AB" + kF8Code + "'CR'", "",
     ok({{"Port", "0"}, {"GSSymbolKey", "7"}, {"Prefix", "-1"}, {"Suffix", "3338"}})},
    // Kept: a prefix byte of 0x80 or more is read as a signed byte.
    {"HighPrefixByteIsSigned", "\xD0" + kF8Code + "'CR'", "",
     ok({{"Port", "0"}, {"GSSymbolKey", "7"}, {"Prefix", "-48"}, {"Suffix", "3338"}})},
    {"LineFeedSuffix", kF8Code + "'LF'", "",
     ok({{"Port", "0"}, {"GSSymbolKey", "7"}, {"Prefix", "-1"}, {"Suffix", "3338"}})},
    {"NamedSuffixOtherThanALineEnd", kF8Code + "'ETX'", "",
     ok({{"Port", "0"}, {"GSSymbolKey", "7"}, {"Prefix", "-1"}, {"Suffix", "3"}})},
    {"SuffixWithoutApostropheIsItsFirstByte", kF8Code + "XY", "",
     ok({{"Port", "0"}, {"GSSymbolKey", "7"}, {"Prefix", "-1"}, {"Suffix", "88"}})},
    {"ApostropheWithoutName", kF8Code + "''", "",
     ok({{"Port", "0"}, {"GSSymbolKey", "7"}, {"Prefix", "-1"}, {"Suffix", "39"}})},
    {"NoSuffix", kF8Code, "",
     ok({{"Port", "0"}, {"GSSymbolKey", "7"}, {"Prefix", "-1"}, {"Warning", "Suffix not specified on scaner"},
         {"Suffix", "-1"}})},
    {"SeparatorsDiffer", preview("'F8'", "'F9'", "'F10'") + "'CR'", kScanner,
     {{"Port", "0"}, {"KeyboardDevice", kScanner}, {"Error", "Wrong barcode data. GS sybbols differ"},
      {"ErrorCode", "100"}}},
    {"LongWordRunBeforeTheCode", std::string(400, 'a') + kF8Code + "'CR'", "",
     ok({{"Port", "0"}, {"GSSymbolKey", "7"}, {"Prefix", "-1"}, {"Suffix", "3338"}})},
    // Refused unsearched: the search would take more stack than a device thread has.
    {"OverlongWordRun", "'" + std::string(100000, 'a') + "'" + kF8Code + "'CR'", "",
     {{"Port", "0"}, {"Error", "Read wrong barcode"}, {"ErrorCode", "100"}}},
    {"OtherBarcode", "4601234567894'CR'", "",
     {{"Port", "0"}, {"Error", "Read wrong barcode"}, {"ErrorCode", "100"}}},
    {"NoKeyNames", preview("", "", ""), "",
     {{"Port", "0"}, {"Error", "Unknown key for GS symbol"}, {"ErrorCode", "2"}}},
    // A suffix name right after the address is read as the third separator.
    {"NoKeyNamesButSuffix", preview("", "", "") + "'CR'", "",
     {{"Port", "0"}, {"Error", "Wrong barcode data. GS sybbols differ"}, {"ErrorCode", "100"}}},
};

class KeyboardEvaluation : public Handlers, public ::testing::WithParamInterface<KeyboardCase>
{
};

TEST_P(KeyboardEvaluation, ResultBag)
{
    const KeyboardCase& c = GetParam();
    // A fresh dialog per case, so the bag holds only what this one event produced.
    KestruneAutoConfDialog dialog(nullptr);
    PIODeviceEvent event = keyboardEvent(c.preview, c.hid);
    dialog.onKeyboardEvent(&event);
    EXPECT_EQ(entries(dialog.result()), c.expected);
}

// Each test is named after its case, so case names must stay unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P(AutoConf, KeyboardEvaluation, ::testing::ValuesIn(kKeyboardCases),
                         [](const ::testing::TestParamInfo<KeyboardCase>& info) { return std::string(info.param.name); });

struct SerialCase
{
    const char* name;
    std::string data;
    // True: the alias is our pty's description from the listing, and the expected Port becomes its
    // index.
    bool ourAlias; // else the alias below
    std::string alias;
    Entries expected; // with our alias, "Port" our port's index besides
};

void PrintTo(const SerialCase& c, std::ostream* os)
{
    *os << c.name;
}

// The valid code that the serial cases wrap in prefix and suffix bytes.
const std::string kCode = verificationCode();

// Prefix and suffix are the raw bytes next to the code: 0x02 gives Prefix 2, LF and CR both give
// Suffix 3338, 0x03 gives 3, and no byte gives -1. 0xF0 is 240, read signed as 240 - 256 = -16.
// ZeroBytesAroundTheCode uses the length-taking string constructor, because a "\0" literal alone
// would make an empty string; the zero bytes then give Prefix and Suffix 0. Cases with a foreign
// alias expect no Port.
const SerialCase kSerialCases[] = {
    {"PrefixAndLineFeed", "\x02" + kCode + "\n", true, "", ok({{"Prefix", "2"}, {"Suffix", "3338"}})},
    {"CarriageReturn", kCode + "\r", true, "", ok({{"Prefix", "-1"}, {"Suffix", "3338"}})},
    {"CodeAlone", kCode, true, "",
     ok({{"Prefix", "-1"}, {"Warning", "Suffix not specified on scaner"}, {"Suffix", "-1"}})},
    {"ZeroBytesAroundTheCode", std::string("ab\0", 3) + kCode + std::string("\0", 1), true, "",
     ok({{"Prefix", "0"}, {"Suffix", "0"}})},
    {"HighPrefixByteIsSigned", "\xF0" + kCode + "\x03", true, "", ok({{"Prefix", "-16"}, {"Suffix", "3"}})},
    {"NoCode", "4601234567894\r", true, "",
     {{"Error", "Wrong barcode data or unrecognized sybmol GS"}, {"ErrorCode", "2"}}},
    {"EmptyInput", "", true, "", {{"Error", "Wrong barcode data or unrecognized sybmol GS"}, {"ErrorCode", "2"}}},
    {"NoAlias", kCode + "\r", false, "", {{"Error", "Message arrived from unknown device"}, {"ErrorCode", "2"}}},
    {"AliasOfNoPort", kCode + "\r", false, "No such port",
     {{"Error", "Failed to get device index"}, {"ErrorCode", "2"}}},
};

class SerialEvaluation : public Handlers, public ::testing::WithParamInterface<SerialCase>
{
};

TEST_P(SerialEvaluation, ResultBag)
{
    const SerialCase& c = GetParam();
    // The handler resolves the alias against the listed ports, so without the run's own listing
    // there is nothing to test against.
    if (const std::string why = g_env->ports->whySkip(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(g_env->serial->ready()) << "no pty linked in the test's own /dev";
    const SerialPortInfo port = ourPort();
    ASSERT_GE(port.index, 0);
    KestruneAutoConfDialog dialog(nullptr);
    // The alias is the listed port's description, which the handler maps back to that port's
    // index.
    PIODeviceEvent event = serialEvent(c.data, c.ourAlias ? port.description.toStdString() : c.alias);
    dialog.onRawInput(&event);
    Entries expected = c.expected;
    if (c.ourAlias)
        expected["Port"] = std::to_string(port.index);
    EXPECT_EQ(entries(dialog.result()), expected);
}

INSTANTIATE_TEST_SUITE_P(AutoConf, SerialEvaluation, ::testing::ValuesIn(kSerialCases),
                         [](const ::testing::TestParamInfo<SerialCase>& info) { return std::string(info.param.name); });

TEST_F(Handlers, EventsWithoutInputAndErrorsLeaveTheResultEmpty)
{
    KestruneAutoConfDialog dialog(nullptr);
    dialog.onKeyboardEvent(nullptr);
    dialog.onRawInput(nullptr);
    PIODeviceEvent empty = keyboardEvent("", kScanner);
    dialog.onKeyboardEvent(&empty);
    // A plain PEvent rather than a PIODeviceEvent; its valid input and alias must still be ignored
    // by both handlers.
    PEvent foreign(3);
    foreign.setValue(PString("input"), PVariant(bytes(kF8Code + "'CR'")));
    foreign.setValue(PString("dev_alias"), PVariant("USB COM1"));
    dialog.onKeyboardEvent(&foreign);
    dialog.onRawInput(&foreign);
    dialog.onKeyboardError(PError(2, PString("grab lost")));
    dialog.onRawError(PError(2, PString("port gone")));
    // Null events, empty input, the foreign event and both error callbacks together leave not a
    // single key.
    EXPECT_EQ(dialog.result().size(), 0u);
}

TEST_F(Handlers, ALaterItemReplacesTheResult)
{
    // Each evaluated item replaces the whole bag: the wrong barcode's Error is gone after the good
    // scan, and the later keyboard error does not touch it.
    KestruneAutoConfDialog dialog(nullptr);
    PIODeviceEvent first = keyboardEvent("4601234567894'CR'", "");
    dialog.onKeyboardEvent(&first);
    PIODeviceEvent second = keyboardEvent(kF8Code + "'CR'", "");
    dialog.onKeyboardEvent(&second);
    dialog.onKeyboardError(PError(2, PString("grab lost")));
    EXPECT_EQ(dialog.result().value(PString("Suffix")).toInt(), 3338);
    EXPECT_EQ(dialog.result().value(PString("Error")).toPString().toStdString(), "");
}

TEST_F(Handlers, TextsFollowTheDefaultLanguage)
{
    // Set before the dialog is built; the fixture restores English afterwards.
    PLocale::setDefaultLocaleId(PLocale::Russian);
    KestruneAutoConfDialog dialog(nullptr);
    PIODeviceEvent other = keyboardEvent("4601234567894'CR'", "");
    dialog.onKeyboardEvent(&other);
    EXPECT_EQ(dialog.result().value(PString("Error")).toPString(), PString(u"Считан неверные штрихкод"));
    PIODeviceEvent noSuffix = keyboardEvent(kF8Code, "");
    dialog.onKeyboardEvent(&noSuffix);
    EXPECT_EQ(dialog.result().value(PString("Warning")).toPString(), PString(u"Суффикс не настроен на сканере"));
}

TEST_F(Handlers, ControlCharacterNames)
{
    // Names match exactly and case-sensitively: "cr" gives -1 while "CR" gives 13; a name that is
    // no control character, such as "F8", and the empty name give -1.
    const std::pair<const char*, int> names[] = {{"NUL", 0}, {"STX", 2},    {"LF", 10},  {"CR", 13},
                                                 {"GS", 29}, {"SPACE", 32}, {"DEL", 127}, {"cr", -1},
                                                 {"F8", -1}, {"", -1}};
    for (const auto& n : names)
        EXPECT_EQ(KestruneAutoConfDialog::controlCharCode(n.first), n.second) << n.first;
}

// The window on a private X server of 1280 x 1024 with the scanner keyboard.
class Window : public Handlers
{
protected:
    static void SetUpTestSuite()
    {
        // One server for the whole suite, with the Scanner master created on it before any test
        // runs.
        s_server = new xvfb::Server;
        s_server->createMaster("Scanner");
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        // DISPLAY is also dropped, so suites that follow run without a display, as the handler
        // tests expect.
        unsetenv("DISPLAY");
    }

    // Where the window of that title is: x, y, width, height as xwininfo reports them.
    static std::vector<int> placed(const std::string& title)
    {
        // The title goes inside single quotes in the shell command; each field is read as the
        // integer after its label, and a missing label gives -1, so a window that never appeared
        // reads as four -1 values.
        const std::string info = xvfb::commandOutput("xwininfo -name '" + title + "' 2>/dev/null");
        std::vector<int> values;
        for (const char* field : {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"}) {
            const std::size_t at = info.find(field);
            values.push_back(at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(field)));
        }
        return values;
    }

    static std::vector<int> shownAt()
    {
        KestruneAutoConfDialog dialog(nullptr);
        // An empty vector when no window can be made, which then fails the caller's comparison
        // visibly; the dialog is destroyed on return, so each call measures a new window.
        if (!dialog.createWindow())
            return {};
        dialog.show();
        return placed("Kestrune Autoconfig 10.6.2.1");
    }

    static xvfb::Server* s_server;
};

xvfb::Server* Window::s_server = nullptr;

TEST_F(Window, CentredOnTheFirstMonitor)
{
    // With a 1280 x 1024 screen and a 400 x 300 window: x = (1280 - 400) / 2 = 440, y = (1024 -
    // 300) / 2 = 362.
    EXPECT_EQ(shownAt(), (std::vector<int>{440, 362, 400, 300}));

    // The server lists an added monitor first.
    ASSERT_EQ(std::system("xrandr --setmonitor small 640/1x480/1+0+0 none >/dev/null 2>&1"), 0);
    // On the 640 x 480 monitor at 0,0: (640 - 400) / 2 = 120 and (480 - 300) / 2 = 90.
    const std::vector<int> onSmall = shownAt();
    // Removed before the check, so the monitor is gone for later tests whatever the result.
    std::system("xrandr --delmonitor small >/dev/null 2>&1");
    EXPECT_EQ(onSmall, (std::vector<int>{120, 90, 400, 300}));
}

TEST_F(Window, CentredOnTheScreenWithoutMonitorList)
{
    // The suite server's display, put back once the temporary server has ended.
    const std::string saved = getenv("DISPLAY");
    std::vector<int> where;
    {
        // RANDR is disabled on a 1024 x 768 screen, so there is no monitor list and the whole
        // screen is used: (1024 - 400) / 2 = 312, (768 - 300) / 2 = 234. The block ends this
        // server before DISPLAY is restored.
        xvfb::Server plain({"-screen", "0", "1024x768x24", "-extension", "RANDR"});
        where = shownAt();
    }
    setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(where, (std::vector<int>{312, 234, 400, 300}));
}

TEST_F(Window, FrameShowsTextPictureAndOk)
{
    KestruneAutoConfDialog dialog(nullptr);
    ASSERT_TRUE(dialog.createWindow());
    FrameCommands commands;
    // An empty answer means the window stays open after this frame; the drawn commands are kept
    // for the checks below.
    EXPECT_EQ(commands.frame(dialog), "");
    EXPECT_TRUE(commands.shows("Scan barcode "));
    EXPECT_TRUE(commands.shows("OK"));
    int pictures = 0;
    for (const FrameCommands::Drawn& d : commands.drawn) {
        if (d.type != NK_COMMAND_IMAGE)
            continue;
        ++pictures;
        EXPECT_EQ(d.rect.w, 108);
        // The one picture is 108 wide; centred in the 400-wide window, its left edge is at (400 -
        // 108) / 2 = 146.
        EXPECT_EQ(d.image.region[0], (400 - 108) / 2) << "shifted to the middle of the window";
    }
    EXPECT_EQ(pictures, 1);

    // A frame with a click on the OK button closes the window while the result stays empty.
    EXPECT_EQ(commands.frame(dialog, commands.at("OK")), "configuration done");
    EXPECT_EQ(dialog.result().size(), 0u);

    // Once an item is evaluated the next frame closes the window.
    PIODeviceEvent scan = keyboardEvent(kF8Code + "'CR'", "");
    dialog.onKeyboardEvent(&scan);
    EXPECT_EQ(commands.frame(dialog), "configuration done");
}

TEST_F(Window, RussianStatusText)
{
    // Must come before construction; the fixture returns to English afterwards.
    PLocale::setDefaultLocaleId(PLocale::Russian);
    KestruneAutoConfDialog dialog(nullptr);
    ASSERT_TRUE(dialog.createWindow());
    FrameCommands commands;
    commands.frame(dialog);
    EXPECT_TRUE(commands.shows("C" "канируйте штрихкод "));
}

// Records what exec opened at its first frame, then closes the window.
class RecordingDialog : public KestruneAutoConfDialog
{
public:
    RecordingDialog() : KestruneAutoConfDialog(nullptr) {}

    // Runs with exec's devices and processors open; throwing PError ends exec right there, and
    // exec returns normally to the test, so no window needs to appear.
    int setupUI() override
    {
        for (PIOCustomDevice* device : devices()) {
            // A device without a timeout parameter reads -1, which is how serial ports show up in
            // this list.
            keyboardTimeouts.push_back(device->parameter(PString("timeout"), PVariant(-1)).toInt());
            // Only serial ports are recorded by name, so the test can count how often our pty was
            // opened.
            if (const PSerialPort* port = dynamic_cast<const PSerialPort*>(device))
                serialPorts.push_back(port->portID());
        }
        for (PInputProcessor* processor : processors())
            inputTimeouts.push_back(processor->parameter(PString("InputTimeout")).toInt());
        throw PError(0, PString("recorded"));
    }

    std::vector<int> keyboardTimeouts; // -1 for a serial port
    std::vector<int> inputTimeouts;
    std::vector<std::string> serialPorts; // their names
};

// The keyboard timeout is 50 times Timeout: "35" gives 35 * 50 = 1750, and an absent Timeout gives
// 2500, as 50 would; each serial processor gets 50 times TimeoutCOM, 3 giving 150.
TEST_F(Window, TimeoutsAreFiftyTimesTheParameters)
{
    if (const std::string why = g_env->ports->whySkip(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(g_env->serial->ready()) << "no pty linked in the test's own /dev";
    struct Case
    {
        const char* timeout; // null: absent
        int keyboard;
    } cases[] = {{nullptr, 2500}, {"35", 1750}};
    for (const Case& c : cases) {
        PPropertyBag bag;
        bag.addValue(PString("KeyboardDevice"), PVariant(kScanner));
        bag.addValue(PString("TimeoutCOM"), PVariant(3));
        bag.addValue(PString("Speed"), PVariant(9600));
        bag.addValue(PString("DataBits"), PVariant(8));
        if (c.timeout)
            bag.addValue(PString("Timeout"), PVariant(c.timeout));
        RecordingDialog dialog;
        dialog.exec(bag);
        ASSERT_GE(dialog.keyboardTimeouts.size(), 2u) << "the keyboard and our port";
        // The keyboard comes first, then the serial ports.
        EXPECT_EQ(dialog.keyboardTimeouts[0], c.keyboard);
        EXPECT_EQ(dialog.inputTimeouts[0], c.keyboard);
        for (std::size_t i = 1; i < dialog.inputTimeouts.size(); ++i)
            EXPECT_EQ(dialog.inputTimeouts[i], 150);
        // exec closes its devices and processors on return, even though setupUI threw.
        EXPECT_TRUE(dialog.devices().empty()) << "closed when exec returns";
        EXPECT_TRUE(dialog.processors().empty());
    }
}

// A speed that is no rate the port runs at, data bits or stop bits it cannot set, a setting the
// line takes without carrying it (a pty runs 8 data bits without parity, so no scan through it
// could answer another), a value beyond int of any kind (whose low 32 bits would read 9600), a
// real that is no number, stop bits or a parity that is no whole number: exec leaves the port out,
// and its line stays exactly as it was, here cooked at 50 bits per second (never B0, a hang-up).
// So does a port another process holds.
TEST_F(Window, PortsAreLeftOutWithSettingsTheyCannotApply)
{
    if (const std::string why = g_env->ports->whySkip(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(g_env->serial->ready()) << "no pty linked in the test's own /dev";
    // Our pty's listed name, counted among the opened ports below.
    const std::string ours = ourPort().name.toStdString();
    ASSERT_FALSE(ours.empty());
    // Values beyond int differ from a valid setting by 2^32 exactly: 4294976896 is 2^32 + 9600,
    // -4294957696 is 9600 - 2^32, 4294967304 is 2^32 + 8, 4294967298 is 2^32 + 2, 4294967297 is
    // 2^32 + 1, and 264 is 256 + 8, so a narrowed read would find an accepted value.
    const struct {
        const char* name;
        PVariant value; // invalid: absent
        int runsAt;     // 0: left out
        bool heldElsewhere = false; // another process holds the line under the serial tools' lock
    } cases[] = {
        {"Speed", PVariant("9600"), 9600},
        {"Speed", PVariant("0"), 0},
        {"Speed", PVariant("abc"), 0},
        {"Speed", PVariant(""), 0},
        {"Speed", PVariant("-5"), 0},
        {"Speed", PVariant("12345"), 0},
        {"Speed", PVariant("4294976896"), 0},
        {"Speed", PVariant("-4294957696"), 0},
        {"Speed", PVariant(4294976896LL), 0},
        {"Speed", PVariant(4294976896.0), 0},
        {"Speed", PVariant(4294976896ULL), 0},
        {"Speed", PVariant(115200LL), 115200},
        {"Speed", PVariant(9600.0), 9600},
        {"DataBits", PVariant(), 0},
        {"DataBits", PVariant(264), 0},
        {"DataBits", PVariant(4294967304LL), 0},
        {"StopBits", PVariant(1), 0},
        {"StopBits", PVariant("inf"), 0},
        {"StopBits", PVariant(2.0), 9600},
        {"Parity", PVariant(0.5), 0},
        {"StopBits", PVariant(4294967298LL), 0},
        {"Parity", PVariant("4294967297"), 0},
        {"DataBits", PVariant(5), 0},
        {"DataBits", PVariant(7), 0},
        {"Parity", PVariant(1), 0},
        {"Parity", PVariant(2), 0},
        {"StopBits", PVariant(std::nan("")), 0},
        {"Parity", PVariant(std::nan("")), 0},
        {"Held by another process", PVariant(), 0, true},
    };
    for (const auto& c : cases) {
        // Names repeat across cases, so the trace adds value and type to tell failures apart.
        SCOPED_TRACE(std::string(c.name) + " \"" + c.value.toStdString() + "\" of type " +
                     std::to_string(c.value.type()));
        // Every case starts from the same line, cooked at 50 bits per second, and takes a snapshot
        // of it to compare afterwards.
        ASSERT_TRUE(g_env->serial->leaveLine(50));
        const TermiosState found = g_env->serial->line();
        std::unique_ptr<PseudoTerminal::Holder> other;
        if (c.heldElsewhere) {
            // Holds the pty under the lock during exec; it is released when the case ends.
            other.reset(new PseudoTerminal::Holder(*g_env->serial));
            ASSERT_TRUE(other->held());
        }
        PPropertyBag bag;
        bag.addValue(PString("KeyboardDevice"), PVariant(kScanner));
        // The first value of a name stays: the case's, then the defaults.
        if (c.value.isValid())
            bag.addValue(PString(c.name), c.value);
        // The default DataBits 8 comes after the case's value and so yields to it; it is left out
        // only in the case of absent DataBits, so that absence is really tested.
        if (std::string(c.name) != "DataBits" || c.value.isValid())
            bag.addValue(PString("DataBits"), PVariant(8));
        // Speed 9600 follows last for the same reason, giving way to any Speed case.
        bag.addValue(PString("Speed"), PVariant(9600));
        RecordingDialog dialog;
        dialog.exec(bag);
        const std::vector<std::string>& opened = dialog.serialPorts;
        // An accepted port is opened exactly once; a refused one not at all, and its whole line,
        // rate included, must match the snapshot taken before exec.
        EXPECT_EQ(std::count(opened.begin(), opened.end(), ours), c.runsAt != 0 ? 1 : 0);
        if (c.runsAt != 0)
            EXPECT_EQ(g_env->serial->rate(), c.runsAt);
        else
            EXPECT_EQ(g_env->serial->line(), found);
    }
}

} // namespace
