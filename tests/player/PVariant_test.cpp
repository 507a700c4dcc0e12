#include "PVariant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The order must match the names array in readerName, which is indexed by the enum value.
enum class Reader {
    Bool, Char, UChar, Short, UShort, Int, UInt, Long, ULong, LongLong, ULongLong, Float, Double
};

const char* readerName(Reader r)
{
    // Thirteen names, one per Reader enumerator and in the same order. A new reader needs its name
    // at the same position here.
    static const char* names[] = {"toBool", "toChar", "toUChar", "toShort", "toUShort", "toInt", "toUInt",
                                  "toLong", "toULong", "toLongLong", "toULongLong", "toFloat", "toDouble"};
    return names[static_cast<int>(r)];
}

// Precision 17 prints a double with enough digits to tell neighbouring values apart. For example,
// ULLONG max read as double prints 1.8446744073709552e+19. Integers print unaffected.
template <typename T>
std::string text(T v)
{
    std::ostringstream os;
    os.precision(17);
    os << v;
    return os.str();
}

// Every reader's result as text, so one table can hold all result types.
std::string read(PVariant const& v, Reader r, bool* ok)
{
    switch (r) {
    case Reader::Bool: return v.toBool(ok) ? "true" : "false";
    // Char and UChar results are widened before printing so the stream writes a number, not a
    // character. For example, int 300 read as char keeps the low byte: 300 - 256 = 44.
    case Reader::Char: return text(static_cast<int>(v.toChar(ok)));
    case Reader::UChar: return text(static_cast<unsigned>(v.toUChar(ok)));
    case Reader::Short: return text(v.toShort(ok));
    case Reader::UShort: return text(v.toUShort(ok));
    case Reader::Int: return text(v.toInt(ok));
    case Reader::UInt: return text(v.toUInt(ok));
    case Reader::Long: return text(v.toLong(ok));
    case Reader::ULong: return text(v.toULong(ok));
    case Reader::LongLong: return text(v.toLongLong(ok));
    case Reader::ULongLong: return text(v.toULongLong(ok));
    case Reader::Float: return text(v.toFloat(ok));
    case Reader::Double: return text(v.toDouble(ok));
    }
    // Reached by no listed enumerator. It only keeps every path returning a string.
    return "?";
}

PVariant bytes(std::vector<unsigned char> const& b)
{
    // Wraps the list as a ByteArray-kind PVariant. An empty list gives an empty array.
    return PVariant(PByteArray(b.data(), static_cast<unsigned long>(b.size())));
}

struct ReaderCase {
    const char* what;
    PVariant value;
    Reader reader;
    std::string expected;
    bool ok;
};

// Integer kinds keep their low bits when narrowed: 70000 - 65536 = 4464 as short. They widen by
// sign or by zeros per their own kind, so short -1 becomes 4294967295 as uint and ushort 65535
// becomes -1 as short. Reals truncate toward zero: 3.9 reads 3, -3.9 reads -3, and -2.0 as uint is
// 2^32 - 2 = 4294967294.
std::vector<ReaderCase> readerCases()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The ok flag depends on the reader. For reals it is true for int and uint and false for
    // short, char, long long and ulong, even when the value is 3. Text goes through atoi or atof,
    // so " 12abc" reads 12. Bool reads a real as above zero, so -1.0 is false. Text reads true for
    // any casing of "true" or a number above zero, so "5" is true and "yes" and "-5" are false. On
    // 64-bit long, 99999999999 keeps its low 32 bits, 99999999999 - 23 * 2^32 = 1215752191.
    return {
        // invalid and bytes read as nothing
        {"invalid", PVariant(), Reader::Int, "0", false},
        {"invalid", PVariant(), Reader::Bool, "false", false},
        {"invalid", PVariant(), Reader::Double, "0", false},
        {"invalid", PVariant(), Reader::ULong, "0", false},
        {"bytes", bytes({'5'}), Reader::Int, "0", false},
        {"bytes", bytes({1}), Reader::Bool, "false", false},
        // integers
        {"bool true", PVariant(true), Reader::Int, "1", true},
        {"bool true", PVariant(true), Reader::Bool, "true", true},
        {"int 7", PVariant(7), Reader::Double, "7", true},
        {"int 7", PVariant(7), Reader::Float, "7", true},
        {"int 300", PVariant(300), Reader::Char, "44", true},
        {"int 300", PVariant(300), Reader::UChar, "44", true},
        {"int 70000", PVariant(70000), Reader::Short, "4464", true},
        {"int 0", PVariant(0), Reader::Bool, "false", true},
        // signed kinds widen with their sign
        {"short -1", PVariant(short(-1)), Reader::Int, "-1", true},
        {"short -1", PVariant(short(-1)), Reader::Short, "-1", true},
        {"short -1", PVariant(short(-1)), Reader::UShort, "65535", true},
        {"short -1", PVariant(short(-1)), Reader::UInt, "4294967295", true},
        {"short -1", PVariant(short(-1)), Reader::Long, "-1", true},
        {"short -1", PVariant(short(-1)), Reader::ULong, "18446744073709551615", true},
        {"short -1", PVariant(short(-1)), Reader::Double, "-1", true},
        {"char -1", PVariant(char(-1)), Reader::Int, "-1", true},
        {"char -1", PVariant(char(-1)), Reader::UChar, "255", true},
        {"int -1", PVariant(-1), Reader::LongLong, "-1", true},
        {"int -1", PVariant(-1), Reader::Float, "-1", true},
        {"long -5", PVariant(-5L), Reader::LongLong, "-5", true},
        // unsigned kinds widen with zeros
        {"ushort 65535", PVariant((unsigned short)65535), Reader::Int, "65535", true},
        {"ushort 65535", PVariant((unsigned short)65535), Reader::Short, "-1", true},
        {"uint max", PVariant(4294967295u), Reader::LongLong, "4294967295", true},
        {"uint max", PVariant(4294967295u), Reader::Int, "-1", true},
        {"uint max", PVariant(4294967295u), Reader::Double, "4294967295", true},
        {"uchar 200", PVariant((unsigned char)200), Reader::Int, "200", true},
        {"ullong max", PVariant(18446744073709551615ull), Reader::ULongLong, "18446744073709551615", true},
        {"ullong max", PVariant(18446744073709551615ull), Reader::Double, "1.8446744073709552e+19", true},
        {"llong 2^40", PVariant(1099511627776ll), Reader::Int, "0", true},
        {"llong 2^40", PVariant(1099511627776ll), Reader::Double, "1099511627776", true},
        // reals
        {"double 1.0", PVariant(1.0), Reader::Bool, "true", true},
        {"double -1.0", PVariant(-1.0), Reader::Bool, "false", true},
        {"float 0.5", PVariant(0.5f), Reader::Bool, "true", true},
        {"double 3.9", PVariant(3.9), Reader::Int, "3", true},
        {"double 3.9", PVariant(3.9), Reader::Short, "3", false},
        {"double 3.9", PVariant(3.9), Reader::LongLong, "3", false},
        {"double 3.9", PVariant(3.9), Reader::UInt, "3", true},
        {"double 3.9", PVariant(3.9), Reader::ULong, "3", false},
        {"double 3.9", PVariant(3.9), Reader::Char, "0", false},
        {"double -3.9", PVariant(-3.9), Reader::Int, "-3", true},
        {"double -2.0", PVariant(-2.0), Reader::UInt, "4294967294", true},
        {"float 2.5", PVariant(2.5f), Reader::Double, "2.5", true},
        {"double 2.5", PVariant(2.5), Reader::Float, "2.5", true},
        // out of range and NaN stay defined: saturate, NaN reads 0
        {"double 1e20", PVariant(1e20), Reader::Int, "2147483647", true},
        {"double -1e20", PVariant(-1e20), Reader::Int, "-2147483648", true},
        {"double 1e30", PVariant(1e30), Reader::LongLong, "9223372036854775807", false},
        {"double 1e30", PVariant(1e30), Reader::ULong, "18446744073709551615", false},
        {"double NaN", PVariant(nan), Reader::Int, "0", true},
        {"double NaN", PVariant(nan), Reader::Bool, "false", true},
        // texts: atoi and atof over the UTF-8 text
        {"text ' 12abc'", PVariant(" 12abc"), Reader::Int, "12", true},
        {"text 'abc'", PVariant("abc"), Reader::Int, "0", true},
        {"text '-7'", PVariant("-7"), Reader::Long, "-7", false},
        {"text '-1'", PVariant("-1"), Reader::UInt, "4294967295", false},
        {"text '-1'", PVariant("-1"), Reader::ULong, "18446744073709551615", false},
        {"text '70000'", PVariant("70000"), Reader::Short, "4464", false},
        {"text '5'", PVariant("5"), Reader::Char, "0", false},
        {"text '2.5x'", PVariant("2.5x"), Reader::Double, "2.5", true},
        {"text '2.5x'", PVariant("2.5x"), Reader::Float, "2.5", true},
        {"text 'TRUE'", PVariant("TRUE"), Reader::Bool, "true", true},
        {"text 'False'", PVariant(L"False"), Reader::Bool, "false", true},
        {"text 'yes'", PVariant("yes"), Reader::Bool, "false", true},
        {"text '5'", PVariant(PString("5")), Reader::Bool, "true", true},
        {"text '-5'", PVariant("-5"), Reader::Bool, "false", true},
#if defined(_WIN32)
        // Text is read as a long, which has 32 bits here and saturates.
        {"text overflowing int", PVariant("99999999999"), Reader::Int, "2147483647", true},
#else
        {"text overflowing int", PVariant("99999999999"), Reader::Int, "1215752191", true},
#endif
    };
}

} // namespace

TEST(PVariantReaders, MatrixOfKindsAndReaders)
{
    for (auto const& c : readerCases()) {
        // ok starts opposite to the expected flag, so the check proves the reader wrote the flag
        // rather than leaving it untouched.
        bool ok = !c.ok;
        EXPECT_EQ(read(c.value, c.reader, &ok), c.expected) << c.what << " " << readerName(c.reader);
        EXPECT_EQ(ok, c.ok) << c.what << " " << readerName(c.reader) << " flag";
        // The flag pointer is optional.
        EXPECT_EQ(read(c.value, c.reader, nullptr), c.expected) << c.what << " " << readerName(c.reader);
    }
}

TEST(PVariantReaders, AliasesReadLikeTheirNamesakes)
{
    // A negative value makes any difference in sign handling between an alias and its namesake
    // show.
    PVariant v(short(-2));
    EXPECT_EQ(v.toByte(), v.toUChar());
    EXPECT_EQ(v.toWord(), v.toUShort());
    EXPECT_EQ(v.toDWord(), v.toUInt());
    EXPECT_EQ(v.toQWord(), v.toULongLong());
}

namespace {

struct TextCase {
    const char* what;
    PVariant value;
    std::string narrow;
    std::wstring wide;
    bool ok;
};

} // namespace

TEST(PVariantText, FormsOfEveryKind)
{
    // Reals print with six significant digits, so 1234567.0 gives 1.23457e+06 and 1e8f gives
    // 1e+08. Null char and wchar_t pointers give empty text with ok true, while an invalid value
    // gives ok false. For bytes, toStdString returns the raw content including the trailing FF,
    // while the wide form drops FF because it begins no UTF-8 sequence.
    const std::vector<TextCase> cases = {
        {"invalid", PVariant(), "", L"", false},
        {"bool true", PVariant(true), "true", L"true", true},
        {"bool false", PVariant(false), "false", L"false", true},
        {"char", PVariant('A'), "A", L"A", true},
        {"int -5", PVariant(-5), "-5", L"-5", true},
        {"short -1", PVariant(short(-1)), "-1", L"-1", true},
        {"int -1", PVariant(-1), "-1", L"-1", true},
        {"long", PVariant(-1234567890123L), "-1234567890123", L"-1234567890123", true},
        {"uint max", PVariant(4294967295u), "4294967295", L"4294967295", true},
        {"ullong max", PVariant(18446744073709551615ull), "18446744073709551615", L"18446744073709551615", true},
        {"float 1.5", PVariant(1.5f), "1.5", L"1.5", true},
        {"float 1e8", PVariant(100000000.0f), "1e+08", L"1e+08", true},
        {"double 0.1", PVariant(0.1), "0.1", L"0.1", true},
        {"double 1234567", PVariant(1234567.0), "1.23457e+06", L"1.23457e+06", true},
        {"narrow text", PVariant("h\xC3\xA9"), "h\xC3\xA9", L"h\u00E9", true},
        {"wide text", PVariant(L"h\u00E9"), "h\xC3\xA9", L"h\u00E9", true},
        {"PString", PVariant(PString("x y")), "x y", L"x y", true},
        {"null narrow pointer", PVariant(static_cast<char const*>(nullptr)), "", L"", true},
        {"null wide pointer", PVariant(static_cast<wchar_t const*>(nullptr)), "", L"", true},
        {"bytes as UTF-8", bytes({'h', 0xC3, 0xA9, 0xFF}), "h\xC3\xA9\xFF", L"h\u00E9", true},
    };
    for (auto const& c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(c.value.toStdString(&ok), c.narrow) << c.what;
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(c.value.toStdWString(), c.wide) << c.what;
        // toPString is skipped for bytes because it reads them as UTF-16 rather than UTF-8. That
        // case is tested separately below.
        if (c.value.type() != PVariant::ByteArray) {
            ok = !c.ok;
            EXPECT_EQ(c.value.toPString(&ok), PString(c.wide)) << c.what;
            EXPECT_EQ(ok, c.ok) << c.what;
        }
    }
}

TEST(PVariantText, BytesReadAsUtf16ForPString)
{
    // The bytes 41 00 form one UTF-16 unit, so PString gets "A" while toStdString returns both raw
    // bytes, the zero included.
    PVariant v = bytes({0x41, 0x00});
    EXPECT_EQ(v.toPString(), PString("A"));
    EXPECT_EQ(v.toStdString(), std::string("A\0", 2));
    // A final odd byte is dropped.
    EXPECT_EQ(bytes({0x41, 0x00, 0x42}).toPString(), PString("A"));
    // No bytes give an empty PString.
    EXPECT_EQ(bytes({}).toPString(), PString());
}

TEST(PVariantText, TextKindsShareTheStoredString)
{
    PString s("shared");
    PVariant v(s);
    // Only a PString value gives PStringType. Narrow literals and std::string give String, wide
    // ones give WString, and pvariant_cast reads the stored PString back.
    EXPECT_EQ(v.type(), PVariant::PStringType);
    EXPECT_EQ(v.toPString(), s);
    EXPECT_EQ(pvariant_cast<PString>(v), s);
    EXPECT_EQ(PVariant("a").type(), PVariant::String);
    EXPECT_EQ(PVariant(std::string("a")).type(), PVariant::String);
    EXPECT_EQ(PVariant(L"a").type(), PVariant::WString);
    EXPECT_EQ(PVariant(std::wstring(L"a")).type(), PVariant::WString);
}

namespace {

std::vector<unsigned char> content(PByteArray const& b)
{
    return std::vector<unsigned char>(b.constData(), b.constData() + b.size());
}

// Builds expected bytes in host byte order, so the byte table holds on either endianness.
template <typename T>
std::vector<unsigned char> bytesOf(T v)
{
    std::vector<unsigned char> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

} // namespace

TEST(PVariantBytes, ByteFormOfEveryKind)
{
    struct Case {
        const char* what;
        PVariant value;
        std::vector<unsigned char> expected;
    };
    // Numeric kinds give their in-memory bytes, and bool gives the single byte 1. Narrow text
    // gives its UTF-8 bytes without a terminator. Wide text and PString give whole wchar_t units,
    // so "A" takes sizeof(wchar_t) bytes. An invalid value gives no bytes.
    const std::vector<Case> cases = {
        {"invalid", PVariant(), {}},
        {"bool true", PVariant(true), {1}},
        {"char", PVariant('z'), {'z'}},
        {"short", PVariant(short(0x1234)), bytesOf<short>(0x1234)},
        {"ushort", PVariant((unsigned short)0xBEEF), bytesOf<unsigned short>(0xBEEF)},
        {"int", PVariant(-2), bytesOf<int>(-2)},
#if defined(_WIN32)
        // The long kind gives 4 bytes, all of a 32-bit long.
        {"long", PVariant(0x55667788L), bytesOf<int32_t>(0x55667788)},
#else
        // The long kind gives 4 bytes, the low half of its value.
        {"long", PVariant(0x1122334455667788L), bytesOf<int32_t>(0x55667788)},
#endif
        {"long long", PVariant(-3ll), bytesOf<long long>(-3)},
        {"ullong", PVariant(7ull), bytesOf<unsigned long long>(7)},
        {"float", PVariant(1.5f), bytesOf<float>(1.5f)},
        {"double", PVariant(1.5), bytesOf<double>(1.5)},
        {"narrow text", PVariant("h\xC3\xA9"), {'h', 0xC3, 0xA9}},
        {"wide text", PVariant(L"A"), bytesOf<wchar_t>(L'A')},
        {"PString", PVariant(PString("A")), bytesOf<wchar_t>(L'A')},
        {"bytes", bytes({1, 2, 3}), {1, 2, 3}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(content(c.value.toByteArray()), c.expected) << c.what;
}

TEST(PVariantBytes, ConstructorFromPointerCopies)
{
    unsigned char raw[] = {9, 8, 7};
    PVariant v(raw, 3);
    // The byte constructor copies the source, so this write to raw[0] must not show in v.
    raw[0] = 0;
    EXPECT_EQ(content(v.toByteArray()), (std::vector<unsigned char>{9, 8, 7}));
    EXPECT_EQ(v.type(), PVariant::ByteArray);
}

TEST(PVariantEquality, SameAndDifferentKinds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        PVariant a;
        PVariant b;
        bool equal;
    };
    // Equality compares across kinds by value. Int 5 equals text "5" and uint 5, but int 1 differs
    // from bool true, and an invalid value equals empty text but not 0. NaN and infinity each
    // compare unequal to themselves. Each case is also checked with its sides swapped.
    const std::vector<Case> cases = {
        {"two invalid values", PVariant(), PVariant(), true},
        {"int and same int", PVariant(5), PVariant(5), true},
        {"int and other int", PVariant(5), PVariant(6), false},
        {"int 5 and text 5", PVariant(5), PVariant("5"), true},
        {"int 5 and uint 5", PVariant(5), PVariant(5u), true},
        {"short -1 and int -1", PVariant(short(-1)), PVariant(-1), true},
        {"int 1 and bool true", PVariant(1), PVariant(true), false},
        {"narrow and PString of one text", PVariant("abc"), PVariant(PString("abc")), true},
        {"texts differing in case", PVariant("abc"), PVariant("ABC"), false},
        {"invalid and empty text", PVariant(), PVariant(""), true},
        {"invalid and 0", PVariant(), PVariant(0), false},
        {"doubles equal", PVariant(2.5), PVariant(2.5), true},
        {"doubles differ", PVariant(2.5), PVariant(2.25), false},
        {"floats equal", PVariant(2.5f), PVariant(2.5f), true},
        {"NaN and NaN", PVariant(nan), PVariant(nan), false},
        {"infinity and infinity", PVariant(inf), PVariant(inf), false},
        {"bytes of same content", bytes({1, 2}), bytes({1, 2}), true},
        {"bytes of other content", bytes({1, 2}), bytes({1, 3}), false},
        {"bytes of other length", bytes({1, 2}), bytes({1}), false},
        {"empty bytes", bytes({}), PVariant(PByteArray()), true},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        EXPECT_EQ(c.b == c.a, c.equal) << c.what << " (swapped)";
        EXPECT_EQ(c.a != c.b, !c.equal) << c.what;
    }
}

TEST(PVariantLifetime, MovedFromIsInvalidAndCopiesKeepTheirValue)
{
    PVariant a(PString("value"));
    PVariant copy = a;
    // Moving out leaves the source Invalid, and the copy made before it keeps its own value.
    PVariant moved(std::move(a));
    EXPECT_FALSE(a.isValid()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.type(), PVariant::Invalid);
    EXPECT_EQ(copy.toStdString(), "value");
    EXPECT_EQ(moved.toStdString(), "value");

    PVariant b(3);
    b = std::move(moved);
    EXPECT_FALSE(moved.isValid()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(b.toStdString(), "value");

    PVariant& self = b;
    // Move-assigning a value to itself must keep the value rather than empty it.
    b = std::move(self);
    EXPECT_EQ(b.toStdString(), "value");

    PVariant c;
    c = copy;
    EXPECT_EQ(c, copy);
    EXPECT_TRUE(c.isValid());
}

TEST(PVariantLifetime, DefaultIsInvalid)
{
    PVariant v;
    EXPECT_FALSE(v.isValid());
    // 0 is the same type value the lifetime test checks as PVariant::Invalid.
    EXPECT_EQ(v.type(), 0);
    EXPECT_TRUE(v.toStdString().empty());
    EXPECT_EQ(v.toByteArray().size(), 0u);
}
