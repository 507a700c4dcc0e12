// Values between COM add-ins and the host's page values, one table per direction, and the
// arrays that carry call parameters.
#include "JsonVariant.h"
#include "lib_exception.h"

#include <gtest/gtest.h>

#include <json/reader.h>

#include <functional>
#include <string>

namespace {

// A parse failure records a non-fatal failure that names the text, and still returns whatever
// value the reader filled, so the case goes on with that value.
Json::Value parse(const std::string& text)
{
    Json::Value v;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << text;
    return v;
}

// Each case states whether jsonToVariant converts the page value, the VARTYPE it must leave, and
// an optional check of the payload.
TEST(JsonToVariant, ConvertsEachPageKind)
{
    struct Case
    {
        Json::Value page;
        bool converts;
        VARTYPE type;
        std::function<void(const VARIANT&)> check;
    };
    // Worked examples: "-7" parses as an integer and becomes VT_I4, "2.5" becomes VT_R8, and an
    // unsigned 5 still lands in VT_I4. The empty string becomes VT_BSTR with a null pointer, not
    // an empty allocated string.
    const Case cases[] = {
        {Json::Value("Привет"), true, VT_BSTR,
         [](const VARIANT& v) { EXPECT_EQ(std::wstring(V_BSTR(&v), SysStringLen(V_BSTR(&v))), L"\u041f\u0440\u0438\u0432\u0435\u0442"); }},
        {Json::Value(""), true, VT_BSTR, [](const VARIANT& v) { EXPECT_EQ(V_BSTR(&v), nullptr); }},
        {Json::Value(true), true, VT_BOOL, [](const VARIANT& v) { EXPECT_EQ(V_BOOL(&v), VARIANT_TRUE); }},
        {Json::Value(false), true, VT_BOOL, [](const VARIANT& v) { EXPECT_EQ(V_BOOL(&v), VARIANT_FALSE); }},
        {Json::Value(), true, VT_NULL, nullptr},
        {parse("-7"), true, VT_I4, [](const VARIANT& v) { EXPECT_EQ(V_I4(&v), -7); }},
        {parse("2.5"), true, VT_R8, [](const VARIANT& v) { EXPECT_DOUBLE_EQ(V_R8(&v), 2.5); }},
        {Json::Value(Json::UInt(5)), true, VT_I4, [](const VARIANT& v) { EXPECT_EQ(V_I4(&v), 5); }},
        // Left as they are: the page has other ways to send them.
        {parse("[1]"), false, VT_ERROR, nullptr},
        {parse("{\"a\":1}"), false, VT_ERROR, nullptr},
    };
    for (const Case& c : cases) {
        VARIANT v;
        VariantInit(&v);
        // The VT_ERROR marker lets the refused cases show that the variant was left exactly as it
        // was passed in.
        V_VT(&v) = VT_ERROR;
        EXPECT_EQ(jsonToVariant(CNPVariant(c.page), v), c.converts) << c.page.toStyledString();
        EXPECT_EQ(V_VT(&v), c.type) << c.page.toStyledString();
        if (c.check)
            c.check(v);
        // Only converted variants are cleared; refused ones still hold the marker, which owns
        // nothing.
        if (c.converts)
            VariantClear(&v);
    }
}

// The host's argument error, as for component variants, not the JSON library's own.
TEST(JsonToVariant, IntegersBeyond32BitsAreInvalidArguments)
{
    // The three values are one past the largest int32, one below the smallest int32, and the
    // largest uint64. Each must throw and leave v as VT_EMPTY, as VariantInit set it.
    for (const char* page : {"2147483648", "-2147483649", "18446744073709551615"}) {
        VARIANT v;
        VariantInit(&v);
        EXPECT_THROW(jsonToVariant(CNPVariant(parse(page)), v), invalid_args) << page;
        EXPECT_EQ(V_VT(&v), VT_EMPTY) << page;
    }
}

TEST(VariantToJson, ConvertsEachVariantKind)
{
    // inner is the target of the VT_VARIANT case's reference and lives until the test ends, so
    // that pointer stays valid through the loop.
    VARIANT inner;
    VariantInit(&inner);
    V_VT(&inner) = VT_BOOL;
    V_BOOL(&inner) = VARIANT_TRUE;

    struct Case
    {
        const char* what;
        std::function<void(VARIANT&)> fill;
        bool converts;
        Json::Value page;
    };
    // Expected results: the text keeps its embedded NUL because it is copied by length (3
    // characters), a null BSTR reads as "", a VT_BOOL of 1 reads as true, and VT_EMPTY becomes an
    // empty object. VT_DATE and VT_I2 are refused.
    const Case cases[] = {
        {"text", [](VARIANT& v) { V_VT(&v) = VT_BSTR; V_BSTR(&v) = SysAllocStringLen(L"a\0b", 3); }, true,
         Json::Value(std::string("a\0b", 3))},
        {"null text", [](VARIANT& v) { V_VT(&v) = VT_BSTR; V_BSTR(&v) = nullptr; }, true, Json::Value("")},
        {"boolean", [](VARIANT& v) { V_VT(&v) = VT_BOOL; V_BOOL(&v) = 1; }, true, Json::Value(true)},
        {"empty", [](VARIANT& v) { V_VT(&v) = VT_EMPTY; }, true, Json::Value(Json::objectValue)},
        {"null", [](VARIANT& v) { V_VT(&v) = VT_NULL; }, true, Json::Value()},
        {"I4", [](VARIANT& v) { V_VT(&v) = VT_I4; V_I4(&v) = -3; }, true, Json::Value(-3)},
        // Only the bytes of the type count, whatever the rest of the value field holds.
        {"I1", [](VARIANT& v) { V_I8(&v) = 0x7777777777777777LL; V_VT(&v) = VT_I1; V_I1(&v) = -2; }, true,
         Json::Value(-2)},
        {"UI4", [](VARIANT& v) { V_VT(&v) = VT_UI4; V_UI4(&v) = 4000000000u; }, true,
         Json::Value(Json::UInt(4000000000u))},
        {"I8", [](VARIANT& v) { V_VT(&v) = VT_I8; V_I8(&v) = -5000000000LL; }, true,
         Json::Value(Json::Int64(-5000000000LL))},
        {"R4", [](VARIANT& v) { V_VT(&v) = VT_R4; V_R4(&v) = 0.5f; }, true, Json::Value(0.5)},
        {"R8", [](VARIANT& v) { V_VT(&v) = VT_R8; V_R8(&v) = -1.25; }, true, Json::Value(-1.25)},
        {"pointing to another", [&](VARIANT& v) { V_VT(&v) = VT_VARIANT; V_VARIANTREF(&v) = &inner; }, true,
         Json::Value(true)},
        {"date", [](VARIANT& v) { V_VT(&v) = VT_DATE; V_DATE(&v) = 1.0; }, false, Json::Value("unchanged")},
        {"I2", [](VARIANT& v) { V_VT(&v) = VT_I2; V_I2(&v) = 1; }, false, Json::Value("unchanged")},
    };
    for (const Case& c : cases) {
        VARIANT v;
        VariantInit(&v);
        c.fill(v);
        // The page starts as "unchanged" so the refused kinds can show that they do not touch it.
        CNPVariant page(Json::Value("unchanged"));
        EXPECT_EQ(variantToJson(v, page), c.converts) << c.what;
        EXPECT_EQ(page.value(), c.page) << c.what;
        // Only the text cases can own an allocation; every other kind here holds no memory.
        if (V_VT(&v) == VT_BSTR)
            VariantClear(&v);
    }
}

// Three slots are filled from five values, so only 1, "a" and [2] are copied, and 5 and true are
// dropped.
TEST(VariantArrays, CarryElementsUpToTheShorterAndNullForTheUnconvertible)
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    ASSERT_NE(array, nullptr);
    jsonArrayToSafeArray(CJSArray(parse("[1, \"a\", [2], true, 5]")), array);

    CJSArray page;
    safeArrayToJsonArray(array, page);
    // The nested array does not convert: its element stays empty, which reads back as {}.
    EXPECT_EQ(page.value(), parse("[1, \"a\", {}]"));

    // A date, which variantToJson refuses, replaces the third element, to show that a refused
    // element reads back as null rather than being skipped.
    VARIANT date;
    VariantInit(&date);
    V_VT(&date) = VT_DATE;
    LONG index = 2;
    ASSERT_EQ(SafeArrayPutElement(array, &index, &date), S_OK);
    CJSArray again;
    safeArrayToJsonArray(array, again);
    EXPECT_EQ(again.value(), parse("[1, \"a\", null]"));
    // Destroying a VT_VARIANT array clears each element, which frees the copied text.
    SafeArrayDestroy(array);
}

// Elements are read as VARIANTs: an array of another element type or shape has none, whatever
// its bytes would say read that way.
TEST(VariantArrays, OnlyAOneDimensionalArrayOfVariantsHasElements)
{
    // A DECIMAL is the size of a VARIANT, and its wReserved sits where vt would be, so each
    // element read as a VARIANT would claim to be text at address 0x10.
    SAFEARRAY* decimals = SafeArrayCreateVector(VT_DECIMAL, 0, 2);
    ASSERT_NE(decimals, nullptr);
    DECIMAL* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(decimals, reinterpret_cast<void**>(&data)), S_OK);
    for (int i = 0; i < 2; ++i) {
        // Read as a VARIANT: a text at a wild address.
        data[i].wReserved = VT_BSTR;
        data[i].Lo64 = 0x10;
    }
    SafeArrayUnaccessData(decimals);
    // Two dimensions of two elements each, both starting at index 0.
    SAFEARRAYBOUND square[2] = {{2, 0}, {2, 0}};
    const struct
    {
        const char* what;
        SAFEARRAY* array;
    } cases[] = {
        {"decimals", decimals},
        {"two dimensions", SafeArrayCreate(VT_VARIANT, 2, square)},
        {"no array", nullptr},
    };
    // Every case must read as an empty array, and the write that follows must leave the array
    // still destroyable with S_OK.
    for (const auto& c : cases) {
        CJSArray page;
        safeArrayToJsonArray(c.array, page);
        EXPECT_EQ(page.value(), CJSArray().value()) << c.what;
        jsonArrayToSafeArray(CJSArray(parse("[\"a\", \"b\"]")), c.array);
        // The null case has nothing to destroy.
        if (c.array) {
            EXPECT_EQ(SafeArrayDestroy(c.array), S_OK) << c.what;
        }
    }
}

} // namespace
