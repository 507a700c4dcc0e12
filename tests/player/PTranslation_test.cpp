/*
 * Checks PTranslation, a table of texts keyed by locale and string identifier. The built-in XML
 * from getUTF8XmlLocalization must load with every identifier in both languages, in table order
 * and with exact texts. Lookups through tr fall back to the caller's default, setTr and load merge
 * into the table, and clear empties it. Failed loads report code 100 and leave the table as it
 * was, and loadTrForLocale reads single-locale patterns. The global instance from getTranslation
 * and the free tr follow PLocale's process-wide default locale, and lookups must hold up while
 * loads and clears run on another thread.
 */
#include "PTranslation.h"
#include "PXmlNodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <thread>

namespace {

// The identifiers of the built-in table, in table order.
const std::vector<std::string> kBuiltInSids = {
    "SID_EXC_PARAMETER_EXCTCOMPTNAME",
    "SID_EXC_PARAMETER_EXTCOMPTDESCRIPTION",
    "SID_EXC_PARAMETER_EQUIPMENTTYPE",
    "SID_EXC_ERROR_DEVICEALREADYOPENED",
    "SID_EXC_MESSAGE_TESTSUCCESS",
    "SID_EXC_ERR_FAIL_AUTOCONF",
    "SID_EXC_ERROR_EXTENSIONNAMENOTSPECIFIED",
    "SID_EXC_CANTCREATEDEVICEID",
    "SID_EXC_WRONGID",
    "SID_EXC_USEKEYBOARDWITHOUTSUFFICSISNOTALLOWED",
    "SID_EXC_PAGE_PARAMETERS",
    "SID_EXC_GROUP_GENERAL",
    "SID_EXC_PARAMETER_KEYBOARD",
    "SID_EXC_PARAMETER_PORT",
    "SID_EXC_PARAMETER_KEYBOARD9",
    "SID_EXC_PARAMETER_BROADCAST",
    "SID_EXC_PARAMETER_BLUETOOTHDEVICE",
    "SID_EXC_PARAMETER_PREFIX",
    "SID_EXC_PARAMETER_SUFFIX",
    "SID_EXC_PARAMETER_OUTPUTDATATYPE",
    "SID_EXC_GROUP_KEYBOARD",
    "SID_EXC_PARAMETER_HIDDEVICE",
    "SID_EXC_PARAMETER_SIMBOLGS",
    "SID_EXC_PARAMETER_KEYBOARDTIMEOUT",
    "SID_EXC_PROCESS_KEY_EVENTS_TYPES",
    "SID_EXC_PARAMETER_IGNOREKEYBOARDSTATE",
    "SID_EXC_GROUP_COMPORT",
    "SID_EXC_PARAMETER_DATABITS",
    "SID_EXC_PARAMETER_STOPBITS",
    "SID_EXC_PARAMETER_PARITY",
    "SID_EXC_PARAMETER_SPEED",
    "SID_EXC_PARAMETER_COMTIMEOUT",
    "SID_EXC_COMPORTENCODING",
    "SID_EXC_PARAMETER_MESSAGEREGENERATION",
    "SID_EXC_DESCRIPTION_MESSAGEREGENERATION",
    "SID_EXC_GROUP_BROADCAST",
    "SID_EXC_DESCRIPTION_STANDARDACTIONS",
    "SID_EXC_DESCRIPTION_STARDARDCATEGORY",
    "SID_EXC_DESCRIPTION_STANDARDEXTRA",
    "SID_EXC_DESCRIPTION_EXTRA",
    "SID_EXC_PARAMETER_DATATYPE",
    "SID_EXC_DESCRIPTION_EXTRATYPE",
    "SID_EXC_PARAMETER_USERINTENTACTION",
    "SID_EXC_DESCRIPTION_USERINTENTACtIONID",
    "SID_EXC_PARAMETER_USERINTENTCATEGORY",
    "SID_EXC_GROUP_LOG",
    "SID_EXC_PARAMETER_VALUE_TOFILE",
    "SID_EXC_PARAMETER_VALUE_TOSYSLOG",
    "SID_EXC_PARAMETER_VALUE_TONETWORK",
    "SID_EXC_PARAMETER_LOGTYPE",
    "SID_EXC_DESCRIPTION_LOGTYPE",
    "SID_EXC_PARAMETER_LOGFILEPATH",
    "SID_EXC_DESCRIPTION_LOGFILEPATH",
    "SID_EXC_PARAMETER_AUTOCLEANUP",
    "SID_EXC_DESCRIPTION_AUTOCLEANUP",
    "SID_EXC_PARAMETER_LOGIPPORT",
    "SID_EXC_DESCRIPTION_LOGIPPORT",
    "SID_EXC_ERROR_CALLBACKFUNCTIONNOTSET",
    "SID_EXC_ERROR_WRONGDEVICEID",
    "SID_EXC_ERROR_INTENTACTIONNOTSET",
    "SID_EXC_INTENTEXTRANOTSET",
    "SID_EXC_ERROR_FAILEDTOCREATEDEVICE",
    "SID_EXC_FAILEDTOOPENDEVICE",
    "SID_EXC_VALUE_SCAN_BARCODE_WELCOME",
    "SID_EXC_MESSAGE_KEYBOARD",
    "SID_EXC_ERROR_YOURSCANERCONFIGUREDRIGHT",
    "SID_EXC_ERROR_POSSIBLEWRONGORABSENTGS",
    "SID_EXC_ERROR_WRONGPREFIX",
    "SID_EXC_ERROR_WRONGSUFFIX",
    "SID_EXC_ERROR_WRONGGS",
    "SID_EXC_ERROR_PARTIALLYCORRECTSCANERSETTINGS",
    "SID_EXC_UI_SID_TEST_MODE_DESCRIPTION",
    "SID_EXC_UI_SID_WORK_MODE_DESCRIPTION",
    "SID_EXC_UI_SID_KEYEVENTS_MODE_DESCRIPTION",
    "SID_EXC_UI_SID_HELP_INTRO",
    "SID_EXC_UI_SID_TEST_MODE_NAME",
    "SID_EXC_UI_SID_WORK_MODE_NAME",
    "SID_EXC_UI_SID_KEYEVENTS_MODE_NAME",
    "SID_EXC_EVENT_KEYBOARD",
    "SID_EXC_UIEL_HELP",
    "SID_EXC_UIEL_CLOSE",
    "SID_EXC_UIEL_CLEAR",
    "SID_EXC_UIEL_COPY",
    "SID_EXC_UIEL_TESTBARCODE",
    "SID_EXC_UIEL_KEYBOARDTIMEOUT"
};

// getSIDs is compared without regard to order by sorting both sides; this overload also turns each
// PString into a std::string.
std::vector<std::string> sorted(std::vector<PString> list)
{
    std::vector<std::string> out;
    for (const PString& s : list)
        out.push_back(s.toStdString());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// The built-in XML names its locales "us" and "ru", which the load must map to these two ids.
const PLocale::LocaleID US = PLocale::English;
const PLocale::LocaleID RU = PLocale::Russian;

// The default "<default>" is not empty, so a missing text cannot be mistaken for a stored empty
// one.
std::string text(const PTranslation& t, const char* sid, PLocale::LocaleID locale, const char* def = "<default>")
{
    return t.tr(PString(sid), PString(def), locale).toStdString();
}

class BuiltInTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The error starts with code 7 and a message, so the check below proves that a successful
        // load resets it to code 0.
        PError error(7, PString("untouched"));
        ASSERT_TRUE(table.load(getUTF8XmlLocalization(), &error));
        EXPECT_EQ(error.code(), 0);
    }

    PTranslation table;
};

TEST_F(BuiltInTable, HoldsEveryIdentifierInBothLanguagesOnly)
{
    EXPECT_EQ(sorted(table.getSIDs(US)), sorted(kBuiltInSids));
    EXPECT_EQ(sorted(table.getSIDs(RU)), sorted(kBuiltInSids));
    // Only the two named locales are filled; Custom stays empty after the built-in load.
    EXPECT_TRUE(table.getSIDs(PLocale::Custom).empty());
    for (const std::string& sid : kBuiltInSids) {
        // Presence is proved above, so this only requires that each stored text is not empty.
        EXPECT_NE(text(table, sid.c_str(), US), "") << sid;
        EXPECT_NE(text(table, sid.c_str(), RU), "") << sid;
    }
}

TEST(BuiltInXml, ListsTheIdentifiersInTableOrder)
{
    PXmlDocument doc;
    ASSERT_TRUE(doc.setContent(getUTF8XmlLocalization()));
    std::vector<std::string> listed;
    // Takes the StringId elements under Settings/Strings in document order; the list must equal
    // kBuiltInSids entry by entry.
    for (PXmlElement e = doc.getElement(PString("Settings/Strings")).firstChildElement(PString("StringId"));
         e.isValid(); e = e.nextSiblingElement())
        listed.push_back(e.text().toStdString());
    EXPECT_EQ(listed, kBuiltInSids);

    // each locale lists its strings in the same order, "us" first
    std::vector<std::string> locales;
    // Each child of Settings/Locales is a locale named by its id attribute, and its children give
    // identifiers through their own id attributes.
    for (PXmlElement l = doc.getElement(PString("Settings/Locales")).firstChildElement(); l.isValid();
         l = l.nextSiblingElement()) {
        locales.push_back(l.attribute(PString("id")).toStdString());
        std::vector<std::string> ids;
        for (PXmlElement s = l.firstChildElement(); s.isValid(); s = s.nextSiblingElement())
            ids.push_back(s.attribute(PString("id")).toStdString());
        EXPECT_EQ(ids, kBuiltInSids);
    }
    EXPECT_EQ(locales, (std::vector<std::string>{"us", "ru"}));
    // No XML declaration may appear anywhere in the built-in text.
    EXPECT_EQ(getUTF8XmlLocalization().find("<?xml"), std::string::npos); // no declaration
}

// A null ru skips the Russian check for that row.
struct Row
{
    const char* sid;
    const char* us;
    const char* ru;
};

// Texts that peers and stored settings know exactly, odd spellings and
// trailing blanks included.
const Row kExactRows[] = {
    {"SID_EXC_PARAMETER_EXCTCOMPTNAME", "Input device driver", "Tovik: Драйвер устройств ввода"},
    {"SID_EXC_PARAMETER_EXTCOMPTDESCRIPTION", "Driver for input devices", "Драйвер для подключения устройств ввода"},
    {"SID_EXC_PARAMETER_EQUIPMENTTYPE", "Input device", "Устройств ввода"},
    {"SID_EXC_ERROR_DEVICEALREADYOPENED", "Device with such parameters already opened",
     "Устройсво с такими параметрами уже открыто"},
    {"SID_EXC_MESSAGE_TESTSUCCESS", "Successfull connect", "Успешное подключение"},
    {"SID_EXC_ERR_FAIL_AUTOCONF", "Fail autoconf ", "Не удалось произвести автонастройку"},
    {"SID_EXC_ERROR_EXTENSIONNAMENOTSPECIFIED", "Bad extention name",
     "Отсутствует имя расширения или оно задано непарвильно"},
    {"SID_EXC_CANTCREATEDEVICEID", "Cant create device Id", "Невозможно создать Id для устройства"},
    {"SID_EXC_WRONGID", "Bad device id", "Неверный Id"},
    {"SID_EXC_USEKEYBOARDWITHOUTSUFFICSISNOTALLOWED",
     "Keyboard mode without suffix is not allowed. Set suffix in settings.",
     "Использование клавиатурного режима без суффикса не допускается. Установите суффикс."},
    {"SID_EXC_ERROR_CALLBACKFUNCTIONNOTSET", "Callback function not set", "Не задана функция оповещения"},
    {"SID_EXC_ERROR_WRONGDEVICEID", "Wrond device id", "Устройство задано не верно"},
    {"SID_EXC_ERROR_INTENTACTIONNOTSET", "Intent Action name not set", "Не задан идентификатор Intent Action"},
    {"SID_EXC_INTENTEXTRANOTSET", "Intent Extra not set", "Не задан Intent Extra"},
    {"SID_EXC_ERROR_FAILEDTOCREATEDEVICE", "Failed to create device", "Не удалось создать устройство"},
    {"SID_EXC_FAILEDTOOPENDEVICE", "Failed to open device. Check connection",
     "Не удалось открыть устройство. Проверьте связь."},
    // the Russian text starts with a Latin capital C
    {"SID_EXC_VALUE_SCAN_BARCODE_WELCOME", "Scan barcode ", "\x43канируйте штрихкод "},
    {"SID_EXC_ERROR_YOURSCANERCONFIGUREDRIGHT", "Your scaner configured correctly", "Ваш сканер настроен правильно"},
    {"SID_EXC_ERROR_POSSIBLEWRONGORABSENTGS", "Possible wrong or absent GS",
     "Возможно символ GS отсутствует или задан неверно"},
    {"SID_EXC_ERROR_WRONGPREFIX", "Prefix configured wrong", "Неверно настроен префикс"},
    {"SID_EXC_ERROR_WRONGSUFFIX", "Suffix configured wrong", "Неверно настроен суффикс"},
    {"SID_EXC_ERROR_WRONGGS", "GS symbol configured wrong", "Неверно настроен символ GS"},
    {"SID_EXC_ERROR_PARTIALLYCORRECTSCANERSETTINGS", "The data correspond to the verification partly.",
     "Данные соответствуют проверочным частично."},
    // parameter page and dialogs
    {"SID_EXC_PAGE_PARAMETERS", "Parameters", "Параметры"},
    {"SID_EXC_PARAMETER_KEYBOARDTIMEOUT", "Timeout keyboard (ms)", "Таймаут клавиатуры (мс)"},
    {"SID_EXC_COMPORTENCODING", "Serial encoding", "Кодировка COM-порта"},
    {"SID_EXC_DESCRIPTION_LOGFILEPATH", "Path to log file to trace exchange", "Пусть к файлу для логирования операций"},
    {"SID_EXC_DESCRIPTION_STARDARDCATEGORY", "Standad catigories specified in Android documentation",
     "Стандартные категории перечисленные в документации Android"},
    {"SID_EXC_DESCRIPTION_USERINTENTACtIONID", "Custom user action id", "ID произвольного действия"},
    {"SID_EXC_PARAMETER_USERINTENTCATEGORY", "Custom user category id", "ID произвольной категории"},
    {"SID_EXC_PARAMETER_BROADCAST", "Broadcast", "Broadcast"},
    {"SID_EXC_UI_SID_KEYEVENTS_MODE_NAME", "Keyboard debug", "Отладка клавиатуры"},
    {"SID_EXC_UIEL_TESTBARCODE", "Test barcode", "Проверочный код"},
    {"SID_EXC_UIEL_KEYBOARDTIMEOUT", "Timeout keyboard", "Таймаут клавиатуры"},
    {"SID_EXC_UI_SID_WORK_MODE_DESCRIPTION",
     "In 'Work mode', messages are displayed as if they were sent to the configuration. Accordingly, if the "
     "message should not get in the configuration, it will not be displayed in the 'Work mode'. ",
     nullptr},
};

TEST_F(BuiltInTable, KeepsQuotedTextsExactly)
{
    for (const Row& r : kExactRows) {
        EXPECT_EQ(text(table, r.sid, US), r.us) << r.sid;
        // The long work-mode row gives only its English text, so only that is compared.
        if (r.ru) {
            EXPECT_EQ(text(table, r.sid, RU), r.ru) << r.sid;
        }
    }
}

TEST_F(BuiltInTable, HelpTextsHoldTheirFixedParts)
{
    const std::string keys = text(table, "SID_EXC_UI_SID_KEYEVENTS_MODE_DESCRIPTION", US);
    // rfind with position 0 only matches at the start, so this is a starts-with check.
    EXPECT_EQ(keys.rfind("In keyboard debug mode, all keyboard messages are displayed how they were passed from the "
                         "keyboard as KEY/key if pressed/released system key and symbol_/_symbol if a printable key "
                         "was pressed / released. 'F12''f12''1_''_1'",
                         0),
              0u);
    EXPECT_NE(keys.find("'7_''_7' '8_''_8''9_''_9''F12''f12 '"), std::string::npos);
    // The quoted suffix is 24 characters: 'F12' and 'f12' have 5 each, and 'ENTER' and 'enter'
    // have 7 each.
    EXPECT_EQ(keys.substr(keys.size() - 24), "'F12''f12''ENTER''enter'");
    // The example is a run of quoted key events (a blank may stand between two): a lost quote
    // shifts every later event.
    const std::regex events("('[^']+' ?)+");
    for (PLocale::LocaleID locale : {US, RU}) {
        const std::string help = text(table, "SID_EXC_UI_SID_KEYEVENTS_MODE_DESCRIPTION", locale);
        // The match starts at the first 'F12' because the help text before it is prose.
        const std::size_t start = help.find("'F12'");
        ASSERT_NE(start, std::string::npos) << locale;
        EXPECT_TRUE(std::regex_match(help.substr(start), events)) << help.substr(start);
    }

    const std::string intro = text(table, "SID_EXC_UI_SID_HELP_INTRO", US);
    EXPECT_EQ(intro.rfind("Test window for testing scanning equipment. When the Test window opens, the eye tries", 0),
              0u);
    const std::string last = "To check the scanner settings, you can scan the verification code in 'Test Mode', if the "
                             "scanner matches the value of the verification code, then the vasher is configured "
                             "correctly. ";
    // Compares the last last.size() characters, an ends-with check.
    EXPECT_EQ(intro.substr(intro.size() - last.size()), last);

    // the one line break of the table sits in a Russian help text
    const std::string xml = getUTF8XmlLocalization();
    EXPECT_EQ(std::count(xml.begin(), xml.end(), '\n'), 1);
    EXPECT_NE(text(table, "SID_EXC_UI_SID_HELP_INTRO", RU).find('\n'), std::string::npos);
}

TEST_F(BuiltInTable, UnknownIdentifierGivesTheCallersDefault)
{
    // Every locale gives the caller's default for an unknown identifier, including one filled with
    // the table, an empty one, and a value cast from an arbitrary number.
    for (PLocale::LocaleID locale : {US, RU, PLocale::Custom, static_cast<PLocale::LocaleID>(5)})
        EXPECT_EQ(text(table, "VK_SID_SOMETHING", locale, "fallback"), "fallback");
}

TEST_F(BuiltInTable, LoadingTwiceChangesNothing)
{
    const std::vector<std::string> before = sorted(table.getSIDs(US));
    // The second load passes no error pointer and merges the same texts again, so neither the
    // identifiers nor the texts change.
    ASSERT_TRUE(table.load(getUTF8XmlLocalization()));
    EXPECT_EQ(sorted(table.getSIDs(US)), before);
    EXPECT_EQ(sorted(table.getSIDs(RU)), before);
    EXPECT_EQ(text(table, "SID_EXC_ERROR_FAILEDTOCREATEDEVICE", RU), "Не удалось создать устройство");
}

TEST(PTranslationLookup, LocaleWithoutTextsIsNotCreated)
{
    PTranslation table;
    // A lookup in a locale that has no table must answer the default without creating that locale.
    EXPECT_EQ(text(table, "SID_X", US, "d"), "d");
    EXPECT_TRUE(table.getSIDs(US).empty());
    // an empty locale left behind would make the next creation skip loading the table
    EXPECT_TRUE(table.isEmpty());
}

TEST(PTranslationLookup, StoredEmptyTextWinsOverDefault)
{
    PTranslation table;
    // E is an empty element and F a self-closing one, so both store an empty text; G keeps its
    // spaces, so texts are not trimmed.
    ASSERT_TRUE(table.load(R"(<Settings><Locales><Locale id="us"><String id="E"></String><String id="F"/>)"
                           R"(<String id="G"> a </String></Locale></Locales></Settings>)"));
    EXPECT_EQ(text(table, "E", US, "d"), "");
    EXPECT_EQ(text(table, "F", US, "d"), "");
    EXPECT_EQ(text(table, "G", US, "d"), " a ");
    EXPECT_EQ(text(table, "E", RU, "d"), "d"); // no other locale is consulted
}

TEST(PTranslationLookup, SetTrCreatesAndReplaces)
{
    PTranslation table;
    // setTr creates the locale when it is missing; a second call for the same identifier replaces
    // the text.
    table.setTr(PString("A"), RU, PString("one"));
    EXPECT_FALSE(table.isEmpty());
    EXPECT_EQ(text(table, "A", RU), "one");
    table.setTr(PString("A"), RU, PString("two"));
    EXPECT_EQ(text(table, "A", RU), "two");
    EXPECT_EQ(sorted(table.getSIDs(RU)), (std::vector<std::string>{"A"}));
}

TEST(PTranslationLookup, ClearLeavesDefaultLocale)
{
    // The default locale belongs to the whole process, so it is saved here and set back at the
    // end.
    const PLocale::LocaleID before = PLocale::getDefaultLocaleId();
    PLocale::setDefaultLocaleId(RU);
    PTranslation table;
    ASSERT_TRUE(table.load(getUTF8XmlLocalization()));
    EXPECT_TRUE(table.clear());
    EXPECT_TRUE(table.isEmpty());
    // clear empties the texts but does not touch PLocale's default.
    EXPECT_EQ(PLocale::getDefaultLocaleId(), RU);
    PLocale::setDefaultLocaleId(before);
}

TEST(PTranslationLoad, LocaleIdsByName)
{
    PTranslation table;
    // A locale named "en", or one without an id, goes to Custom, so A and B both land there;
    // "ru_RU" goes to Russian, and English stays empty.
    ASSERT_TRUE(table.load(R"(<Settings><Locales>)"
                           R"(<Locale id="en"><String id="A">en</String></Locale>)"
                           R"(<Locale><String id="B">no id</String></Locale>)"
                           R"(<Locale id="ru_RU"><String id="A">ру</String></Locale>)"
                           R"(</Locales></Settings>)"));
    EXPECT_EQ(text(table, "A", PLocale::Custom), "en");
    EXPECT_EQ(text(table, "B", PLocale::Custom), "no id");
    EXPECT_EQ(text(table, "A", RU), "ру");
    EXPECT_TRUE(table.getSIDs(US).empty());
}

TEST(PTranslationLoad, WalksSiblingsOfAnyNameAfterTheFirst)
{
    PTranslation table;
    // Other is skipped because the first locale is looked up by the name Locale, and the leading
    // Text is skipped because the first text is looked up by the name String. From there every
    // following sibling counts whatever its name, so Text B and Whatever as "ru" are read, and the
    // comment is passed over.
    ASSERT_TRUE(table.load(R"(<Settings><Locales>)"
                           R"(<Other id="us"><String id="skipped">x</String></Other>)"
                           R"(<Locale id="us"><Text id="skipped">x</Text><String id="A">a</String>)"
                           R"(<Text id="B">b</Text><!-- c --><String id="A">a2</String></Locale>)"
                           R"(<Whatever id="ru"><String id="A">ru</String></Whatever>)"
                           R"(</Locales></Settings>)"));
    EXPECT_EQ(sorted(table.getSIDs(US)), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(text(table, "A", US), "a2"); // a later text replaces an earlier one
    EXPECT_EQ(text(table, "B", US), "b");
    EXPECT_EQ(text(table, "A", RU), "ru");
}

TEST(PTranslationLoad, MergesIntoWhatIsThere)
{
    PTranslation table;
    // Set before the load, so the load must add A and keep KEEP.
    table.setTr(PString("KEEP"), US, PString("kept"));
    ASSERT_TRUE(table.load(R"(<Settings><Locales><Locale id="us"><String id="A">a</String></Locale></Locales></Settings>)"));
    EXPECT_EQ(text(table, "KEEP", US), "kept");
    EXPECT_EQ(text(table, "A", US), "a");
}

struct BadXml
{
    const char* name;
    const char* xml;
    // Matched with find, so a part of the message is enough.
    const char* message; // the error's message, or a part of it
};

class PTranslationLoadErrors : public ::testing::TestWithParam<BadXml>
{
};

TEST_P(PTranslationLoadErrors, ReportCode100AndLeaveTableUnchanged)
{
    const BadXml& c = GetParam();
    PTranslation table;
    // A is stored first so that the failed load can be seen to leave it as the only text.
    table.setTr(PString("A"), US, PString("a"));
    PError error;
    EXPECT_FALSE(table.load(c.xml, &error));
    EXPECT_EQ(error.code(), 100);
    EXPECT_NE(error.message().toStdString().find(c.message), std::string::npos) << error.toString().toStdString();
    EXPECT_EQ(error.module().toStdString(), "player/PTranslation");
    EXPECT_EQ(error.method().toStdString(), "load");
    EXPECT_EQ(sorted(table.getSIDs(US)), (std::vector<std::string>{"A"}));
    EXPECT_TRUE(table.getSIDs(RU).empty());
    // Without an error pointer, a failed load still just answers false.
    EXPECT_FALSE(table.load(c.xml)); // no error pointer: still no throw
}

// The name field gives each case its test name, so a failure names the broken input.
INSTANTIATE_TEST_SUITE_P(
    Cases, PTranslationLoadErrors,
    ::testing::Values(BadXml{"Empty", "", "[100]xml format error"},
                      BadXml{"Malformed", "<Settings><Locales>", "[100]xml format error"},
                      BadXml{"NoSettings", "<Other><Locales><Locale id=\"ru\"/></Locales></Other>",
                             "Invalid localization xml fromat"},
                      BadXml{"NoLocales", "<Settings><Locale id=\"ru\"><String id=\"A\">x</String></Locale></Settings>",
                             "Invalid localization xml fromat"}),
    [](const ::testing::TestParamInfo<BadXml>& info) { return std::string(info.param.name); });

TEST(PTranslationPattern, AcceptsAnyRootAndFirstChild)
{
    PTranslation table;
    // loadTrForLocale takes an XML declaration and any root, and reads the texts under the root's
    // first child element. Every child there with an id counts, whatever its name, while the later
    // sibling Second is ignored; the non-ASCII text comes back unchanged.
    EXPECT_EQ(table
                  .loadTrForLocale(PLocale::Custom,
                                   PString(R"(<?xml version="1.0" encoding="UTF-8"?><Root x="1"><List>)"
                                           R"(<String id="A">Ä</String><Other id="B">b</Other></List>)"
                                           R"(<Second><String id="C">c</String></Second></Root>)"))
                  .code(),
              0);
    EXPECT_EQ(sorted(table.getSIDs(PLocale::Custom)), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(text(table, "A", PLocale::Custom), "Ä");
}

TEST(PTranslationPattern, SecondPatternAddsAndOverwrites)
{
    PTranslation table;
    ASSERT_EQ(table.loadTrForLocale(PLocale::Custom, PString(R"(<a><b><String id="A">1</String><String id="B">1</String></b></a>)")).code(), 0);
    // The second pattern replaces B, adds C and leaves A.
    ASSERT_EQ(table.loadTrForLocale(PLocale::Custom, PString(R"(<a><b><String id="B">2</String><String id="C">2</String></b></a>)")).code(), 0);
    EXPECT_EQ(text(table, "A", PLocale::Custom), "1");
    EXPECT_EQ(text(table, "B", PLocale::Custom), "2");
    EXPECT_EQ(text(table, "C", PLocale::Custom), "2");
}

TEST(PTranslationPattern, Failures)
{
    struct Case
    {
        const char* pattern;
        const char* message;
    } cases[] = {
        {"", "[100]xml format error"},
        {"<a><b>", "[100]xml format error"},
        {"<a>only text</a>", "Invalid localization xml fromat"},
        {"<a/>", "Invalid localization xml fromat"},
    };
    for (const Case& c : cases) {
        PTranslation table;
        const PError e = table.loadTrForLocale(PLocale::Custom, PString(c.pattern));
        EXPECT_EQ(e.code(), 100) << c.pattern;
        EXPECT_NE(e.message().toStdString().find(c.message), std::string::npos) << e.toString().toStdString();
        EXPECT_EQ(e.method().toStdString(), "loadTrForLocale");
        // A failed pattern leaves a new table empty; no locale is created.
        EXPECT_TRUE(table.isEmpty());
    }
}

TEST(GlobalTranslation, FreeTrFollowsTheDefaultLocale)
{
    // getTranslation must return the same instance on every call; it is cleared before and after
    // so that the state of other tests does not leak in or out.
    PTranslation* global = getTranslation();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global, getTranslation());
    global->clear();
    ASSERT_TRUE(global->load(getUTF8XmlLocalization()));
    const PLocale::LocaleID before = PLocale::getDefaultLocaleId();

    PLocale::setDefaultLocaleId(US);
    EXPECT_EQ(tr(PString("SID_EXC_ERROR_FAILEDTOCREATEDEVICE"), PString("d")).toStdString(), "Failed to create device");
    PLocale::setDefaultLocaleId(RU);
    EXPECT_EQ(tr(PString("SID_EXC_ERROR_FAILEDTOCREATEDEVICE"), PString("d")).toStdString(),
              "Не удалось создать устройство");
    // a custom locale without a table: every lookup gives the caller's default
    PLocale::setDefaultLocaleId(PLocale::Custom);
    // Only "us" and "ru" were loaded, so Custom has no texts and gives the default.
    EXPECT_EQ(tr(PString("SID_EXC_ERROR_FAILEDTOCREATEDEVICE"), PString("d")).toStdString(), "d");

    PLocale::setDefaultLocaleId(before);
    global->clear();
}

TEST(GlobalTranslation, ConcurrentLookupsLoadsAndClears)
{
    PTranslation table;
    const std::string xml = getUTF8XmlLocalization();
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        // Each of the three readers must see either the full Russian text or the default, never
        // anything else, while the main thread loads, adds and clears.
        readers.emplace_back([&] {
            while (!stop) {
                const std::string t = text(table, "SID_EXC_UIEL_HELP", RU, "Help?");
                EXPECT_TRUE(t == "Справка" || t == "Help?") << t;
                (void)table.getSIDs(US);
            }
        });
    }
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(table.load(xml));
        // Also writes to a third locale during each cycle, so clear has more than the loaded
        // locales to drop.
        table.setTr(PString("X"), PLocale::Custom, PString("x"));
        EXPECT_TRUE(table.clear());
    }
    stop = true;
    // The readers are joined before table goes out of scope, as their lambdas hold references to
    // it.
    for (std::thread& t : readers)
        t.join();
}

} // namespace
