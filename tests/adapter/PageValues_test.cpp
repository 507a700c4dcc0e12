// Page values, the text conversions and the argument readers.

#include "ArgReaders.h"
#include "CNPVariant.h"
#include "Utils.h"
#include "lib_exception.h"

#include "FrameStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Parses text into a JSON value and records a non-fatal failure naming the text when it does not
// parse, so a mistyped table entry shows up instead of quietly testing a null value.
Json::Value json(const std::string& text)
{
    Json::Value v;
    EXPECT_TRUE(parseJson(text, v)) << text;
    return v;
}

// Runs f and returns the text of the lib_exception it throws, or an empty string when it returns
// normally; other exception types are not caught here and fail the test.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const lib_exception& e) {
        return e.what();
    }
    return "";
}

// Reading by index: absent, present with a value, or "Invalid arguments".
TEST(ArgReaders, ByIndex)
{
    // One reader applied to one slot of one parameter list, with the outcome the reader must give.
    struct Case
    {
        const char* params;
        unsigned index;
        const char* reader;
        const char* expected; // "absent", "error", or the value read as JSON
    };
    // Worked outcomes: the int reader cuts toward zero (3.9 gives 3, -3.9 gives -3, 2147483647.9
    // gives 2147483647) and refuses 3e9, -3e9, strings and booleans. A missing slot or null reads
    // as absent for string and variant, while the array reader refuses null. The bool reader takes
    // an empty array or object as absent but refuses 0. An object of parameters read by index
    // finds nothing.
    const Case cases[] = {
        {"[3.9]", 0, "int", "3"},
        {"[-3.9]", 0, "int", "-3"},
        {"[\"3\"]", 0, "int", "error"},
        {"[2.5]", 0, "int", "2"},
        {"[3e9]", 0, "int", "error"},
        {"[-3e9]", 0, "int", "error"},
        {"[2147483647.9]", 0, "int", "2147483647"},
        {"[true]", 0, "int", "error"},
        {"[2.5]", 0, "double", "2.5"},
        {"[7]", 0, "double", "7.0"},
        {"[\"a\"]", 1, "string", "absent"},
        {"[\"a\",null]", 1, "string", "absent"},
        {"[\"a\",\"\"]", 1, "string", "\"\""},
        {"[\"a\",1]", 1, "string", "error"},
        {"[[]]", 0, "bool", "absent"},
        {"[{}]", 0, "bool", "absent"},
        {"[0]", 0, "bool", "error"},
        {"[false]", 0, "bool", "false"},
        {"[{\"k\":1}]", 0, "variant", "{\"k\":1}"},
        {"[null]", 0, "variant", "absent"},
        {"[null]", 0, "array", "error"},
        {"[[]]", 0, "array", "[]"},
        {"[[1,[2]]]", 0, "array", "[1,[2]]"},
        {"[]", 0, "array", "absent"},
        {"{\"0\":1}", 0, "int", "absent"},
    };
    for (const Case& c : cases) {
        // Labels each failure with reader, index and parameters, for example "int 0 of [3.9]".
        SCOPED_TRACE(std::string(c.reader) + " " + std::to_string(c.index) + " of " + c.params);
        const Json::Value params = json(c.params);
        Json::Value read;
        bool present = false;
        // The lambda may throw from init or from the conversion; error then holds the exception
        // text and read keeps its null value.
        const std::string error = errorOf([&] {
            const std::string r = c.reader;
            if (r == "int") {
                IntArg a;
                a.init(params, c.index);
                // The double parentheses assign and test in one step; when init throws, the
                // assignment is never reached and present stays false.
                if ((present = a.isPresent()))
                    read = static_cast<int>(a);
            } else if (r == "double") {
                DoubleArg a;
                a.init(params, c.index);
                if ((present = a.isPresent()))
                    read = a.get();
            } else if (r == "string") {
                StringArg a;
                a.init(params, c.index);
                if ((present = a.isPresent()))
                    read = a.utf8();
            } else if (r == "bool") {
                BoolArg a;
                a.init(params, c.index);
                if ((present = a.isPresent()))
                    read = a.get();
            } else if (r == "variant") {
                VariantArg a;
                a.init(params, c.index);
                if ((present = a.isPresent()))
                    read = a.get().value();
            } else {
                // Any reader name not matched above uses ArrayArg, so the "array" cases land here.
                ArrayArg a;
                a.init(params, c.index);
                if ((present = a.isPresent()))
                    read = a.get().value();
            }
        });
        const std::string expected = c.expected;
        // "error" means the reader threw with exactly this text, not just any exception.
        if (expected == "error") {
            EXPECT_EQ(error, "Invalid arguments");
        } else if (expected == "absent") {
            EXPECT_EQ(error, "");
            EXPECT_FALSE(present);
        } else {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(present);
            // The expected text is parsed as JSON, so "7.0" for the double reader compares as a
            // real number and "\"\"" as an empty string.
            EXPECT_EQ(read, json(c.expected));
        }
    }
}

TEST(ArgReaders, ByName)
{
    // One object holds a string, a null, a non-empty array, a number and an empty array, so each
    // reader meets a present, null, missing and wrong-typed member.
    const Json::Value message = json(R"({"s":"x","n":null,"a":[1,2],"b":5,"e":[]})");
    StringArg s, missing, null;
    s.init(message, "s");
    missing.init(message, "zz");
    null.init(message, "n");
    EXPECT_EQ(s.get(), u"x");
    // operator-> points at the same held wide string that get returns.
    EXPECT_EQ(*s.operator->(), u"x");
    EXPECT_FALSE(missing.isPresent());
    EXPECT_FALSE(null.isPresent());
    // isPresent only reports absence; get on an absent reader throws "Invalid arguments".
    EXPECT_EQ(errorOf([&] { missing.get(); }), "Invalid arguments");

    ArrayArg a, empty, notArray, nullArray;
    a.init(message, "a");
    empty.init(message, "e");
    EXPECT_EQ(a.get().value(), json("[1,2]"));
    EXPECT_TRUE(empty.isPresent());
    // Unlike StringArg, ArrayArg refuses a present member that is no array, null included, and it
    // does so in init rather than on reading.
    EXPECT_EQ(errorOf([&] { notArray.init(message, "b"); }), "Invalid arguments");
    EXPECT_EQ(errorOf([&] { nullArray.init(message, "n"); }), "Invalid arguments");

    // Readers by name on a parameter array find nothing.
    IntArg onArray;
    // A name lookup on an array finds no member, so the reader is absent and converting it to int
    // throws.
    onArray.init(json("[1]"), "0");
    EXPECT_FALSE(onArray.isPresent());
    EXPECT_EQ(errorOf([&] { (void)static_cast<int>(onArray); }), "Invalid arguments");
}

TEST(ArgReaders, StringThatIsNoTextRaisesTheConversionError)
{
    StringArg a;
    // The bytes are placed in a std::string so the JSON value holds them unchanged and the reader
    // alone decides on them.
    const Json::Value params(std::string("\xED\xB0\x80"));
    Json::Value array(Json::arrayValue);
    array.append(params);
    // The text is converted during init, so the conversion library's own message escapes instead
    // of "Invalid arguments", and the reader stays absent.
    EXPECT_EQ(errorOf([&] { a.init(array, 0u); }), "Invalid code point");
    EXPECT_FALSE(a.isPresent());
}

TEST(PageValues, ArrayAppendsWhateverTheIndex)
{
    // set ignores its index and appends: set(5) then set(0) give two elements, with true at index
    // 1.
    CJSArray array;
    array.set(5, CNPVariant(1));
    array.set(0, CNPVariant(true));
    EXPECT_EQ(array.length(), 2u);
    // out starts as 7 so that the null read past the end shows get overwrote it.
    CNPVariant out(7);
    array.get(1, out);
    EXPECT_EQ(out.value(), Json::Value(true));
    array.get(9, out);
    EXPECT_TRUE(out.value().isNull());
}

TEST(PageValues, ConstructionFromNativeValues)
{
    EXPECT_TRUE(CNPVariant().value().isNull());
    EXPECT_EQ(CNPVariant(true).value(), Json::Value(true));
    EXPECT_EQ(CNPVariant(-4).value(), Json::Value(-4));
    EXPECT_EQ(CNPVariant(0.25).value(), Json::Value(0.25));
    // A char16_t string is held as its UTF-8 bytes.
    EXPECT_EQ(CNPVariant(u"\u044f").value(), Json::Value("\xD1\x8F"));
    // A null wide pointer gives an empty string, not a null value.
    EXPECT_EQ(CNPVariant(static_cast<const WCHAR_T*>(nullptr)).value(), Json::Value(""));
    const CNPVariant original(u"x");
    EXPECT_EQ(CNPVariant(&original).value(), Json::Value("x"));
    Json::Value copied;
    original.copy(copied);
    EXPECT_EQ(copied, Json::Value("x"));
    CNPVariant target;
    // Only the given count of code units is taken: "abc" with 2 gives "ab".
    Utils::initVariant(u"abc", 2, target);
    EXPECT_EQ(target.value(), Json::Value("ab"));
}

TEST(TextConversions, CountsBelowOneConvertNothing)
{
    std::string utf8 = "keep";
    // A count of 0 converts nothing; with append true the destination keeps "keep", with append
    // false it is emptied.
    Utils::wideToUTF8(u"abc", 0, utf8, true);
    EXPECT_EQ(utf8, "keep");
    Utils::wideToUTF8(u"abc", 0, utf8, false);
    EXPECT_EQ(utf8, "");
    std::u16string wide = u"keep";
    Utils::UTF8ToWide("abc", 0, wide, true);
    EXPECT_EQ(wide, u"keep");
    // A negative count behaves like zero.
    Utils::UTF8ToWide("abc", -1, wide, false);
    EXPECT_EQ(wide, u"");
}

// Invalid input raises the conversion library's text, UTF-8 cut short "Invalid UTF-8" wherever
// it is cut, and leaves the destination alone.
TEST(TextConversions, AreStrict)
{
    const struct
    {
        std::string utf8;
        const char* error;
    } toWide[] = {
        {"\xC3\x28", "Invalid UTF-8"},
        {"ab\xD1", "Invalid UTF-8"},
        {"\xF0\x9F\x98", "Invalid UTF-8"},
        {"\xED\xB0\x80", "Invalid code point"},
        {"\xED\xA0\x80\xED\xB0\x80", "Invalid code point"},
    };
    for (const auto& c : toWide) {
        // Each failure must leave the destination as it was, so the conversion has to finish
        // before anything is written.
        std::u16string out = u"unchanged";
        EXPECT_EQ(errorOf([&] { Utils::UTF8ToWide(c.utf8, out); }), c.error) << c.utf8;
        EXPECT_EQ(out, u"unchanged");
    }
    std::string out = "unchanged";
    const char16_t lone[] = {u'a', 0xDC00, 0};
    EXPECT_EQ(errorOf([&] { Utils::wideToUTF8(lone, out); }), "Invalid UTF-16");
    EXPECT_EQ(out, "unchanged");
}

TEST(TextConversions, RoundTripAndAppend)
{
    std::string utf8 = "<";
    // Append true keeps the "<" already there and adds the converted bytes after it.
    Utils::wideToUTF8(std::u16string(u"\u044f\U0001F600"), utf8, true);
    EXPECT_EQ(utf8, "<\xD1\x8F\xF0\x9F\x98\x80");
    std::u16string wide;
    // Converting back reproduces the wide text, including the character that needs a surrogate
    // pair.
    Utils::UTF8ToWide(utf8.c_str(), wide);
    EXPECT_EQ(wide, u"<\u044f\U0001F600");
}

// Narrow text is UTF-8 on Linux and always read up to its first zero byte.
TEST(TextConversions, NarrowTextStopsAtZero)
{
    std::string out = "x";
    // Reading stops at the first zero byte, so "ab\0cd" gives "ab", replacing the earlier "x".
    Utils::ANSIToUTF8("ab\0cd", 1, out);
    EXPECT_EQ(out, "ab");
    // The std::string form also stops at the zero byte even though the length counts 4, and with
    // append true adds only the two bytes before it.
    Utils::ANSIToUTF8(std::string("\xD1\x8F\0z", 4), out, true);
    EXPECT_EQ(out, "ab\xD1\x8F");
    // copyStr keeps the embedded zero and all 3 bytes.
    Utils::copyStr(std::string("a\0b", 3), out);
    EXPECT_EQ(out, std::string("a\0b", 3));
}

} // namespace
