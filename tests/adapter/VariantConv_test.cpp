// Conversions between page values and the component's variant records, Base64 blobs and
// dates.

#include "Base64.h"
#include "Date.h"
#include "Utils.h"
#include "lib_exception.h"

#include "FrameStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

Json::Value pageJson(const std::string& text)
{
    Json::Value v;
    EXPECT_TRUE(parseJson(text, v)) << text;
    return v;
}

// Copied into a std::string so it can be concatenated into the page texts below.
const std::string kMarker = BinaryMarker;

std::u16string wideOf(const tVariant& v)
{
    // Builds the text from pointer and length, so it does not rely on the terminator.
    return std::u16string(v.pwstrVal, v.wstrLen);
}

TEST(PageToVariant, KindsInOrder)
{
    // Kinds in the order the conversion tries them: an object with "date" gives a date, another
    // object is accepted without touching the target, a string starting with the marker is a blob
    // but the marker alone is text, and an array is refused.
    const struct
    {
        std::string page;
        bool converted;
        TYPEVAR vt;
    } cases[] = {
        {"{}", true, VTYPE_EMPTY},
        {R"({"date":{"year":2024,"month":2,"day":29}})", true, VTYPE_TM},
        {R"({"other":1})", true, 0xFFFF}, // converted, target untouched
        {"\"" + kMarker + "AAEC\"", true, VTYPE_BLOB},
        {"\"" + kMarker + "\"", true, VTYPE_PWSTR},
        {"\"text\"", true, VTYPE_PWSTR},
        {"null", true, VTYPE_NULL},
        {"-5", true, VTYPE_I4},
        {"0.1", true, VTYPE_R8},
        {"true", true, VTYPE_BOOL},
        {"[1]", false, 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        CtVariant v;
        // A type code no case produces, so an untouched target is seen.
        v.vt = 0xFFFF;
        EXPECT_EQ(Utils::NPVariantToVariant(CNPVariant(pageJson(c.page)), &v), c.converted);
        EXPECT_EQ(v.vt, c.vt);
        // Restores a known type code before v is destroyed.
        if (v.vt == 0xFFFF)
            v.vt = VTYPE_EMPTY;
    }
}

TEST(PageToVariant, Values)
{
    CtVariant blob, marker, text, number, real, date, emptyDate;
    // "AAEC" is the Base64 form of the three bytes 0, 1 and 2.
    Utils::NPVariantToVariant(CNPVariant(pageJson("\"" + kMarker + "AAEC\"")), &blob);
    ASSERT_EQ(blob.strLen, 3u);
    EXPECT_EQ(std::memcmp(blob.pstrVal, "\x00\x01\x02", 3), 0);
    // "AAE" after the marker is no whole Base64 group: the result is still a blob, of length 0.
    Utils::NPVariantToVariant(CNPVariant(pageJson("\"" + kMarker + "AAE\"")), &marker);
    EXPECT_EQ(marker.vt, VTYPE_BLOB);
    EXPECT_EQ(marker.strLen, 0u);
    // The marker after other characters is plain text, and the wide copy is zero-terminated one
    // past its length.
    Utils::NPVariantToVariant(CNPVariant(pageJson("\"\\u044f" + kMarker + "\"")), &text);
    EXPECT_EQ(wideOf(text), u"\u044f" + std::u16string(kMarker.begin(), kMarker.end()));
    EXPECT_EQ(text.pwstrVal[text.wstrLen], 0) << "terminated";
    Utils::NPVariantToVariant(CNPVariant(pageJson("-2147483648")), &number);
    EXPECT_EQ(number.lVal, INT32_MIN);
    Utils::NPVariantToVariant(CNPVariant(pageJson("0.1")), &real);
    EXPECT_EQ(real.dblVal, 0.1);
    // 2024-02-29 becomes tm_year 124 (2024 - 1900) and tm_mon 1 (months from 0), with a zero time.
    Utils::NPVariantToVariant(CNPVariant(pageJson(R"({"date":{"year":2024,"month":2,"day":29}})")), &date);
    EXPECT_EQ(date.tmVal.tm_year, 124);
    EXPECT_EQ(date.tmVal.tm_mon, 1);
    EXPECT_EQ(date.tmVal.tm_mday, 29);
    EXPECT_EQ(date.tmVal.tm_hour + date.tmVal.tm_min + date.tmVal.tm_sec, 0);
    // Missing fields count as 0, so year 0 gives -1900, month 0 gives -1 and day stays 0.
    Utils::NPVariantToVariant(CNPVariant(pageJson(R"({"date":{}})")), &emptyDate);
    EXPECT_EQ(emptyDate.tmVal.tm_year, -1900);
    EXPECT_EQ(emptyDate.tmVal.tm_mon, -1);
    EXPECT_EQ(emptyDate.tmVal.tm_mday, 0);
}

TEST(PageToVariant, Failures)
{
    CtVariant v;
    // No 32-bit integer however the JSON library holds it: an argument error, not its own.
    for (const char* page : {"3000000000", "-2147483649", "18446744073709551615", R"({"date":{"year":3000000000}})",
                             R"({"date":{"day":"1"}})"}) {
        SCOPED_TRACE(page);
        // Numbers outside the 32-bit range, a year too large and a day given as text all throw
        // invalid_args and leave the target empty.
        EXPECT_THROW(Utils::NPVariantToVariant(CNPVariant(pageJson(page)), &v), invalid_args);
        EXPECT_EQ(v.vt, VTYPE_EMPTY);
    }
    // An unsigned integer within the range is the same number.
    ASSERT_TRUE(Utils::NPVariantToVariant(CNPVariant(Json::Value(Json::UInt(7))), &v));
    EXPECT_EQ(v.vt, VTYPE_I4);
    EXPECT_EQ(v.lVal, 7);
    v.vt = VTYPE_EMPTY;
    try {
        // Invalid UTF-8 throws the conversion library's text rather than invalid_args, and the
        // target stays empty.
        Utils::NPVariantToVariant(CNPVariant(Json::Value(std::string("\xC3\x28"))), &v);
        ADD_FAILURE() << "no error";
    } catch (const lib_exception& e) {
        EXPECT_STREQ(e.what(), "Invalid UTF-8");
    }
    EXPECT_EQ(v.vt, VTYPE_EMPTY);
}

TEST(VariantToPage, Types)
{
    // Two bytes, a zero byte, then "tail"; with strLen 8 the conversion still stops at the zero
    // and yields one character.
    char narrow[] = "\xD1\x8F\0tail";
    char bytes[] = "\x00\x01\x02";
    // With wstrLen 2 only "w" and the following character are taken; "z" is left out.
    char16_t wide[] = u"w\u044fz";
    struct tm leap
    {};
    leap.tm_year = 124;
    leap.tm_mon = 1;
    leap.tm_mday = 29;
    leap.tm_hour = 13;
    const struct
    {
        std::function<void(tVariant&)> fill;
        const char* page; // nullptr: not converted
    } cases[] = {
        {[](tVariant& v) { v.vt = VTYPE_EMPTY; }, "{}"},
        {[](tVariant& v) { v.vt = VTYPE_NULL; }, "null"},
        {[](tVariant& v) { v.vt = VTYPE_I4, v.lVal = -7; }, "-7"},
        {[](tVariant& v) { v.vt = VTYPE_INT, v.intVal = 8; }, "8"},
        {[](tVariant& v) { v.vt = VTYPE_UI4, v.ulVal = 4000000000u; }, "4000000000"},
        {[](tVariant& v) { v.vt = VTYPE_UINT, v.uintVal = 9; }, "9"},
        {[](tVariant& v) { v.vt = VTYPE_R4, v.fltVal = 0.5f; }, "0.5"},
        {[](tVariant& v) { v.vt = VTYPE_R8, v.dblVal = 0.1; }, "0.1"},
        {[&](tVariant& v) { v.vt = VTYPE_TM, v.tmVal = leap; },
         R"({"date":{"year":2024,"month":2,"day":29,"hour":13,"minute":0,"second":0}})"},
        {[&](tVariant& v) { v.vt = VTYPE_PSTR, v.pstrVal = narrow, v.strLen = 8; }, "\"\\u044f\""},
        {[](tVariant& v) { v.vt = VTYPE_BOOL, v.bVal = true; }, "true"},
        {[&](tVariant& v) { v.vt = VTYPE_PWSTR, v.pwstrVal = wide, v.wstrLen = 2; }, "\"w\\u044f\""},
        {[&](tVariant& v) { v.vt = VTYPE_BLOB, v.pstrVal = bytes, v.strLen = 3; },
         "\"6B765706-BAA6-4262-9A0D-985DB1774C92AAEC\""},
        {[](tVariant& v) { v.vt = VTYPE_I2, v.shortVal = 1; }, nullptr},
        {[](tVariant& v) { v.vt = VTYPE_DATE; }, nullptr},
        {[](tVariant& v) { v.vt = VTYPE_I1; }, nullptr},
        {[](tVariant& v) { v.vt = VTYPE_UI1; }, nullptr},
        {[](tVariant& v) { v.vt = VTYPE_UI2; }, nullptr},
        {[](tVariant& v) { v.vt = VTYPE_I8; }, nullptr},
        {[](tVariant& v) { v.vt = VTYPE_UI8; }, nullptr},
        {[](tVariant& v) { v.vt = VTYPE_HRESULT; }, nullptr},
        {[](tVariant& v) { v.vt = VTYPE_VARIANT; }, nullptr},
    };
    for (const auto& c : cases) {
        tVariant v{};
        c.fill(v);
        SCOPED_TRACE(v.vt);
        // Preset so that an unconverted type shows the page value is left as "before".
        CNPVariant page(Json::Value("before"));
        EXPECT_EQ(Utils::VariantToNPVariant(&v, page), c.page != nullptr);
        // Compared as text: the JSON library tells signed from unsigned integers apart.
        EXPECT_EQ(page.value().toStyledString(), pageJson(c.page ? c.page : "\"before\"").toStyledString());
        // Unsigned types must give unsigned JSON integers, which the text comparison above alone
        // does not prove.
        if (v.vt == VTYPE_UI4 || v.vt == VTYPE_UINT) {
            EXPECT_EQ(page.value().type(), Json::uintValue);
        }
    }
}

TEST(VariantArrays, ElementsByIndex)
{
    std::vector<CtVariant> two(2);
    // The array element [1] is not converted, so its slot stays empty.
    Utils::jsArrayTotVariantArray(CJSArray(pageJson(R"(["a",[1],5])")), two);
    EXPECT_EQ(two[0].vt, VTYPE_PWSTR);
    EXPECT_EQ(two[1].vt, VTYPE_EMPTY) << "an array is not converted";

    std::vector<CtVariant> three(3);
    three[0].vt = VTYPE_I4;
    three[0].lVal = 1;
    three[1].vt = VTYPE_I8;
    three[2].vt = VTYPE_NULL;
    CJSArray page;
    // An I8 element has no page form and is written as null, so later elements keep their
    // positions.
    Utils::tVariantArrayTojsArray(three, page);
    EXPECT_EQ(page.value(), pageJson("[1,null,null]"));
}

TEST(CtVariant, ClearFreesBuffersOnce)
{
    CtVariant text;
    Utils::NPVariantToVariant(CNPVariant(Json::Value("abc")), &text);
    // clear frees the wide buffer and nulls the pointer but keeps vt; calling clear a second time
    // must not free it again.
    text.clear();
    EXPECT_EQ(text.vt, VTYPE_PWSTR) << "the type code stays";
    EXPECT_EQ(text.pwstrVal, nullptr);
    text.clear();

    CtVariant inner;
    Utils::NPVariantToVariant(CNPVariant(Json::Value("xyz")), &inner);
    CtVariant ref;
    ref.vt = VTYPE_VARIANT;
    ref.pvarVal = &inner;
    // Clearing a VARIANT reference clears the record it points to.
    ref.clear();
    EXPECT_EQ(inner.pwstrVal, nullptr);

    std::vector<CtVariant> moved;
    moved.push_back(std::move(inner));
    // The moved record is filled again and then moved once more when emplace_back grows the
    // vector; its buffer must survive both.
    Utils::NPVariantToVariant(CNPVariant(Json::Value("again")), &moved[0]);
    moved.emplace_back();
    EXPECT_EQ(wideOf(moved[0]), u"again");
}

TEST(Base64, Decode)
{
    // Line breaks are skipped (QU\r\nJD gives ABC); a stray character after whole groups ends
    // decoding with what was read (QUJD! gives ABC), while one inside an unfinished group, leading
    // padding or data after full padding gives an empty result.
    const struct
    {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"QQ==", "A"},        {"QUI=", "AB"}, {"Q===", ""},  {"QQ==QUJD", ""},     {"QUJD!", "ABC"}, {"QUJDQ!", ""},
        {"QU\r\nJD", "ABC"},  {"", ""},       {"=QUJD", ""}, {"QUJD=QUJD", "ABC"}, {"QQ=A", ""},     {"QUJ\xC3", ""},
        {"QUJDRA==", "ABCD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_base64(c.text, std::strlen(c.text)), c.bytes) << c.text;
}

TEST(Base64, EncodeBreaksLongTextIntoLines)
{
    // 48 bytes give one 64-character line without a break; longer output breaks after every 64
    // characters, so 96 bytes end with a break and 770 bytes give 16 breaks plus 4 characters.
    const struct
    {
        std::size_t bytes;
        std::size_t characters;
        std::size_t lineBreaks;
        bool endsWithBreak;
    } cases[] = {
        {48, 64, 0, false}, {49, 68, 1, false}, {96, 128, 2, true}, {768, 1024, 16, true}, {770, 1028, 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string input(c.bytes, '\0');
        for (std::size_t i = 0; i < c.bytes; ++i)
            input[i] = static_cast<char>(i * 7);
        const std::string text = encode_base64(reinterpret_cast<const unsigned char*>(input.data()), input.size());
        EXPECT_EQ(text.size(), c.characters + 2 * c.lineBreaks);
        std::size_t breaks = 0;
        for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
            // Each earlier line takes 64 characters plus 2 for CRLF, so break k must sit at 64 +
            // 66 * k.
            EXPECT_EQ((at - 66 * breaks), 64u) << "line length";
            ++breaks;
        }
        EXPECT_EQ(breaks, c.lineBreaks);
        EXPECT_EQ(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0, c.endsWithBreak);
        // Decoding skips the line breaks and gives back the input.
        EXPECT_EQ(decode_base64(text.data(), text.size()), input);
    }
    EXPECT_EQ(encode_base64(reinterpret_cast<const unsigned char*>("\x00\x01\x02"), 3), "AAEC");
    EXPECT_EQ(encode_base64(reinterpret_cast<const unsigned char*>("\xFF"), 1), "/w==");
}

TEST(Date, Forms)
{
    const Date d = Date::fromJSON(pageJson(R"({"year":2024,"month":2,"day":29,"second":5})"));
    const struct tm t = d.to_struct_tm();
    // Year 2024 is held as 124 and February as 1; absent fields such as hour are zero.
    EXPECT_EQ(t.tm_year, 124);
    EXPECT_EQ(t.tm_mon, 1);
    EXPECT_EQ(t.tm_sec, 5);
    // Fields the date does not fill are zero; tm_gmtoff and tm_zone are platform extensions of
    // struct tm.
    EXPECT_EQ(t.tm_wday + t.tm_yday + t.tm_isdst + t.tm_gmtoff, 0);
    EXPECT_EQ(t.tm_zone, nullptr);
    EXPECT_EQ(Date(t).toJson(), pageJson(R"({"date":{"year":2024,"month":2,"day":29,"hour":0,"minute":0,"second":5}})"));
    // The caller owns the Date that create returns.
    std::unique_ptr<Date> made(Date::create(_D{1999, 12, 31, 23, 59, 58}));
    EXPECT_EQ(made->toJson()["date"]["minute"], 59);
    EXPECT_EQ(Date().toJson(), pageJson(R"({"date":{"year":0,"month":0,"day":0,"hour":0,"minute":0,"second":0}})"));
}

// The record's year counts from 1900 and its month from 0: a page date whose year or month
// has no such form is refused as an argument, at the edges of the 32-bit range.
TEST(Date, FieldsBeyondTheRecordAreRefused)
{
    const struct
    {
        // tm_year is the year minus 1900 and tm_mon the month minus 1, both as int: year
        // -2147481748 gives exactly -2147483648 and passes, one less overflows and is refused;
        // month -2147483648 cannot lose 1. A missing month gives -1 and a missing year gives
        // -1900.
        const char* date;
        bool refused;
        int tmYear;
        int tmMon;
    } cases[] = {
        {R"({"year":-2147483648})", true, 0, 0},
        {R"({"year":-2147481749})", true, 0, 0},
        {R"({"year":-2147481748})", false, -2147483647 - 1, -1},
        {R"({"year":2147483647,"month":2147483647})", false, 2147481747, 2147483646},
        {R"({"month":-2147483648})", true, 0, 0},
        {R"({"month":-2147483647})", false, -1900, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        CtVariant v;
        const CNPVariant page(pageJson(std::string(R"({"date":)") + c.date + "}"));
        if (c.refused) {
            // A refused date throws invalid_args and leaves the target empty.
            EXPECT_THROW(Utils::NPVariantToVariant(page, &v), invalid_args);
            EXPECT_EQ(v.vt, VTYPE_EMPTY);
            continue;
        }
        ASSERT_TRUE(Utils::NPVariantToVariant(page, &v));
        EXPECT_EQ(v.tmVal.tm_year, c.tmYear);
        EXPECT_EQ(v.tmVal.tm_mon, c.tmMon);
    }
}

} // namespace
