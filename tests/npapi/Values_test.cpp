// The plug-in's page values, readers and conversions, linked into the test and run against
// the stand-in browser's memory and objects.

#include "ArgReaders.h"
#include "Base64.h"
#include "Browser.h"
#include "CNPObject.h"
#include "Utils.h"
#include "VariantText.h"
#include "lib_exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace {

// Links the plug-in's value code straight into the test; start wires up the browser table, and
// TearDown requires all browser memory to have been given back.
class ValuesTest : public ::testing::Test
{
protected:
    void SetUp() override { browser.start(NP_GetEntryPoints, NP_Initialize); }
    void TearDown() override
    {
        EXPECT_EQ(0u, browser.liveBlocks()) << "browser memory left";
    }

    // Converts a component value to its page form through the plug-in and reads it back as a Val.
    // converted reports whether the plug-in accepted the kind.
    Val page(const tVariant& v, bool* converted = nullptr)
    {
        CNPVariant out;
        const bool ok = Utils::VariantToNPVariant(&v, out);
        if (converted)
            *converted = ok;
        return browser.fromNP(out);
    }

    Browser browser;
};

// Builds a zeroed tVariant of the given type, so fields a case does not fill stay zero. For
// example, a VTYPE_PSTR with no fill has a null pointer and a length of 0.
tVariant variant(TYPEVAR type, const std::function<void(tVariant&)>& fill = {})
{
    tVariant v{};
    v.vt = type;
    if (fill)
        fill(v);
    return v;
}

TEST_F(ValuesTest, AccessorsAcceptTheirKindsAndRefuseOthers)
{
    // toInt truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    EXPECT_EQ(2, CNPVariant(2.9).toInt());
    EXPECT_EQ(-2, CNPVariant(-2.9).toInt());
    EXPECT_EQ(3.0, CNPVariant(3).toDouble());
    EXPECT_TRUE(CNPVariant(7).toBool());
    EXPECT_FALSE(CNPVariant(0).toBool());
    // The UTF-8 length is passed without the terminator, which sizeof counts.
    const char text[] = "Штрихкод";
    CNPVariant string(text, sizeof text - 1);
    EXPECT_EQ(text, string.toString());
    EXPECT_EQ(u"Штрихкод", string.toUnicodeString());

    PageObject* object = browser.makeObject();
    CNPVariant holder(object);
    // The holder takes a reference of its own: 1 from makeObject plus 1.
    EXPECT_EQ(2u, browser.referenceCount(object));
    EXPECT_EQ(object, holder.toObject());

    const std::function<void()> refused[] = {
        [&] { string.toObject(); }, [&] { string.toInt(); },          [&] { string.toBool(); },
        [&] { holder.toString(); }, [&] { CNPVariant().toDouble(); }, [&] { CNPVariant(1.5).toBool(); },
        [&] { CNPVariant(true).toUnicodeString(); },
    };
    for (const auto& f : refused) {
        try {
            f();
            ADD_FAILURE() << "accepted";
        } catch (const conversion_error& e) {
            EXPECT_STREQ("Invalid arguments", e.what());
        }
    }
    // detachObject hands the reference over without releasing it and leaves the holder void, so
    // the two releases below bring the count to zero.
    NPObject* detached = holder.detachObject();
    EXPECT_TRUE(holder.isVoid());
    EXPECT_EQ(2u, browser.referenceCount(object)) << "the caller owns the detached reference";
    browser.release(detached);
    browser.release(object);
    EXPECT_FALSE(browser.alive(object));
}

TEST_F(ValuesTest, CopiesOwnTheirStringsAndReferences)
{
    PageObject* object = browser.makeObject();
    {
        CNPVariant a("abc", 3);
        CNPVariant b(a);
        // The copy has a buffer of its own, so freeing one leaves the other readable.
        EXPECT_NE(a.value.stringValue.UTF8Characters, b.value.stringValue.UTF8Characters);
        a = a; // copying onto itself keeps the value
        EXPECT_EQ("abc", a.toString());
        CNPVariant empty("", 0);
        EXPECT_EQ("", empty.toString());
        b = empty;
        // The three blocks are a's, empty's and b's copy of the empty text; b's old abc buffer
        // went with the assignment.
        EXPECT_EQ(3u, browser.liveBlocks()) << "an empty string has its own buffer too";
        CNPVariant o(object);
        CNPVariant o2;
        o2 = o;
        // The count is 1 from makeObject, 1 for o and 1 for o2's copy.
        EXPECT_EQ(3u, browser.referenceCount(object));
        o2 = CNPVariant(5); // an overwrite releases
        EXPECT_EQ(2u, browser.referenceCount(object));
    }
    // Leaving the block dropped o's reference, leaving only the test's own.
    EXPECT_EQ(1u, browser.referenceCount(object));
    browser.release(object);
}

// A browser frees every string it is handed, whatever its length, with its own allocator.
TEST_F(ValuesTest, EveryStringThePluginMakesIsBrowserMemoryEmptyIncluded)
{
    // Zero-initialised component texts, each with a null pointer and a length of 0.
    const tVariant emptyWide = variant(VTYPE_PWSTR);
    const tVariant emptyNarrow = variant(VTYPE_PSTR);
    const struct Case
    {
        const char* what;
        std::function<void(CNPVariant&)> make;
    } cases[] = {
        {"bytes", [](CNPVariant& v) { v = CNPVariant("", 0); }},
        {"UTF-16 text", [](CNPVariant& v) { v = CNPVariant(u""); }},
        {"UTF-16 text written in place", [](CNPVariant& v) { Utils::initVariant(u"", v); }},
        {"copy of a browser string",
         [&](CNPVariant& v) {
             // v takes a copy of the browser's string, so after the original is freed v's block is
             // the single live one.
             NPVariant page = browser.toNP(Val::text(""));
             v = page;
             browser.table().releasevariantvalue(&page);
         }},
        {"component UTF-16 text", [&](CNPVariant& v) { Utils::VariantToNPVariant(&emptyWide, v); }},
        {"component narrow text", [&](CNPVariant& v) { Utils::VariantToNPVariant(&emptyNarrow, v); }},
    };
    // Every case must leave exactly one block, holding a zero-terminated string of length 0.
    // releasevariantvalue frees every string, so it takes the count back to none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNPVariant v;
        c.make(v);
        ASSERT_EQ(NPVariantType_String, v.type);
        EXPECT_EQ(0u, v.value.stringValue.UTF8Length);
        EXPECT_EQ(1u, browser.liveBlocks());
        ASSERT_NE(nullptr, v.value.stringValue.UTF8Characters);
        EXPECT_EQ(0, v.value.stringValue.UTF8Characters[0]) << "zero-terminated";
        browser.table().releasevariantvalue(&v); // as the browser frees an answer
        EXPECT_EQ(0u, browser.liveBlocks());
    }
}

TEST_F(ValuesTest, EveryBrowserStringIsFreedWhateverItsLength)
{
    PageObject* object = browser.makeObject();
    object->properties["empty"] = Val::text("");
    object->properties["full"] = Val::text("x");
    {
        CNPObject wrapper(nullptr, object);
        // Exactly one block stays live after each read, so the answer before it has been freed,
        // whether it was empty or not.
        for (const char* name : {"empty", "full", "empty"}) {
            wrapper.getProperty(name);
            EXPECT_EQ(1u, browser.liveBlocks()) << "the previous answer freed before " << name;
        }
        // copy, overwritten and the last answer are all released by the end of the block, so
        // nothing is live once the object goes.
        CNPVariant copy(wrapper.getProperty("empty"));
        CNPVariant overwritten(copy);
        overwritten = CNPVariant(1);
    }
    browser.release(object);
    EXPECT_EQ(0u, browser.liveBlocks());

    // Some browsers hand out an empty string without a buffer: nothing to free.
    NPVariant bare;
    bare.type = NPVariantType_String;
    bare.value.stringValue = {nullptr, 0};
    // The null buffer must not reach memFree, which fails the test for any pointer it did not hand
    // out; the variant still ends void.
    CNPVariant::release(bare);
    EXPECT_EQ(NPVariantType_Void, bare.type);
}

TEST_F(ValuesTest, AFailedAllocationThrowsBadAlloc)
{
    // memAlloc now returns null, and each constructor turns that into std::bad_alloc, for an empty
    // string as well.
    browser.failAllocations(true);
    EXPECT_THROW(CNPVariant("abc", 3), std::bad_alloc);
    EXPECT_THROW(CNPVariant("", 0), std::bad_alloc);
    EXPECT_THROW(CNPVariant(u"abc"), std::bad_alloc);
    EXPECT_THROW(CNPVariant(u""), std::bad_alloc);
    tVariant v = variant(VTYPE_PWSTR, [](tVariant& t) {
        // Static, so the pointer stays valid after the lambda returns.
        static WCHAR_T text[] = u"x";
        t.pwstrVal = text;
        t.wstrLen = 1;
    });
    CNPVariant out;
    EXPECT_THROW(Utils::VariantToNPVariant(&v, out), std::bad_alloc);
    // Switched back before TearDown, which counts the blocks.
    browser.failAllocations(false);
}

TEST_F(ValuesTest, ReadersTakeTheirKindsAndTreatVoidAsAbsent)
{
    // Five arguments; index 5 with a count of 5 lies past the end and stands for a missing
    // argument.
    NPVariant args[5];
    args[0].type = NPVariantType_Int32;
    args[0].value.intValue = 7;
    args[1].type = NPVariantType_Double;
    args[1].value.doubleValue = 2.9;
    args[2].type = NPVariantType_Null;
    args[3].type = NPVariantType_Void;
    args[4].type = NPVariantType_String;
    args[4].value.stringValue = {"", 0};

    IntArg i;
    // init takes the argument list, the index to read and the argument count.
    i.init(args, 0, 5);
    EXPECT_EQ(7, static_cast<int>(i));
    i.init(args, 1, 5);
    // A double is truncated: 2.9 reads as 2.
    EXPECT_EQ(2, static_cast<int>(i));
    DoubleArg d;
    d.init(args, 0, 5);
    EXPECT_EQ(7.0, d.get());
    EXPECT_THROW(i.init(args, 2, 5), invalid_args) << "null is not a number";
    EXPECT_THROW(i.init(args, 4, 5), invalid_args);

    IntArg missing;
    missing.init(args, 5, 5);
    EXPECT_FALSE(missing.isPresent());
    EXPECT_THROW(static_cast<void>(static_cast<int>(missing)), invalid_args);
    IntArg voidArg;
    // For IntArg a void argument reads as absent, just as a missing one does.
    voidArg.init(args, 3, 5);
    EXPECT_FALSE(voidArg.isPresent());

    VariantArg v;
    // VariantArg hands back a reference to the argument itself, not a copy.
    v.init(args, 3, 5);
    EXPECT_TRUE(v.isPresent()) << "a void argument within the count is there";
    EXPECT_EQ(&args[3], &v.get());
    v.init(args, 5, 5);
    EXPECT_FALSE(v.isPresent());

    StringArg s;
    s.init(args, 4, 5);
    EXPECT_TRUE(s.isPresent());
    EXPECT_EQ(u"", s.get());
    // Each reader refuses a kind it does not take with invalid_args: a number for StringArg and
    // BoolArg, and a null for ObjectArg.
    EXPECT_THROW(s.init(args, 0, 5), invalid_args);
    BoolArg b;
    EXPECT_THROW(b.init(args, 0, 5), invalid_args);
    ObjectArg o;
    EXPECT_THROW(o.init(args, 2, 5), invalid_args);
}

// A double becomes an integer truncated toward zero when that fits 32 bits; NaN, the
// infinities and numbers beyond the range are refused.
TEST_F(ValuesTest, DoublesBecomeIntegersOnlyWithinThirtyTwoBits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // -2147483647 - 1 is written that way because 2147483648 is no int literal. The .9 fractions
    // show that truncation stays in range: 2147483647.9 gives 2147483647, while 2147483648.0 is
    // already one past INT_MAX.
    const struct
    {
        double value;
        bool refused;
        int expected;
    } cases[] = {
        {2147483647.9, false, 2147483647}, {-2147483648.9, false, -2147483647 - 1},
        {2147483648.0, true, 0},           {-2147483649.0, true, 0},
        {3e9, true, 0},                    {1e300, true, 0},
        {nan, true, 0},                    {inf, true, 0},
        {-inf, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const CNPVariant number(c.value);
        IntArg arg;
        if (c.refused) {
            EXPECT_THROW(number.toInt(), conversion_error);
            // An IntArg over the same value refuses it with invalid_args, where toInt throws
            // conversion_error.
            EXPECT_THROW(arg.init(&number, 0, 1), invalid_args);
            continue;
        }
        EXPECT_EQ(c.expected, number.toInt());
        arg.init(&number, 0, 1);
        EXPECT_EQ(c.expected, static_cast<int>(arg));
    }
}

TEST_F(ValuesTest, ComponentValuesReachThePageAsTheirPageKinds)
{
    // struct tm counts years from 1900 and months from 0, so year 124, month 2 and day 2 mean 2
    // March 2024, with tm_wday 6 for Saturday.
    struct tm saturday
    {};
    saturday.tm_year = 124;
    saturday.tm_mon = 2;
    saturday.tm_mday = 2;
    saturday.tm_hour = 10;
    saturday.tm_min = 20;
    saturday.tm_sec = 30;
    saturday.tm_wday = 6;
    // A zero sits inside the stated length of 4. The expected text keeps the length but has zeros
    // from that point on, so z is not carried.
    static char narrow[] = {'a', 'b', 0, 'z'};
    static WCHAR_T wide[] = u"Штрих";
    struct Case
    {
        const char* what;
        tVariant v;
        Val expected;
    } cases[] = {
        {"empty", variant(VTYPE_EMPTY), Val()},
        {"null", variant(VTYPE_NULL), Val::null()},
        {"I2", variant(VTYPE_I2, [](tVariant& t) { t.shortVal = -5; }), Val::integer(-5)},
        {"I1", variant(VTYPE_I1, [](tVariant& t) { t.i8Val = -1; }), Val::integer(-1)},
        {"UI1", variant(VTYPE_UI1, [](tVariant& t) { t.ui8Val = 255; }), Val::integer(255)},
        {"UI2", variant(VTYPE_UI2, [](tVariant& t) { t.ushortVal = 65535; }), Val::integer(65535)},
        {"I4", variant(VTYPE_I4, [](tVariant& t) { t.lVal = -7; }), Val::integer(-7)},
        {"UI4 max", variant(VTYPE_UI4, [](tVariant& t) { t.ulVal = 4294967295u; }), Val::integer(-1)},
        {"unsigned int", variant(VTYPE_UINT, [](tVariant& t) { t.uintVal = 2147483648u; }),
         Val::integer(-2147483647 - 1)},
        {"R4", variant(VTYPE_R4, [](tVariant& t) { t.fltVal = 1.5f; }), Val::number(1.5)},
        {"R8", variant(VTYPE_R8, [](tVariant& t) { t.dblVal = -0.25; }), Val::number(-0.25)},
        {"bool", variant(VTYPE_BOOL, [](tVariant& t) { t.bVal = true; }), Val::boolean(true)},
        {"broken-down time", variant(VTYPE_TM, [&](tVariant& t) { t.tmVal = saturday; }),
         Val::text("Sat Mar  2 10:20:30 2024\n")},
        {"day count", variant(VTYPE_DATE, [](tVariant& t) { t.date = 45353.5; }),
         Val::text("Sat Mar  2 12:00:00 2024\n")},
        {"narrow text", variant(VTYPE_PSTR, [](tVariant& t) {
             t.pstrVal = narrow;
             t.strLen = 4;
         }),
         Val::text(std::string("ab\0\0", 4))},
        {"UTF-16 text", variant(VTYPE_PWSTR, [](tVariant& t) {
             t.pwstrVal = wide;
             t.wstrLen = 5;
         }),
         Val::text("Штрих")},
        {"empty blob", variant(VTYPE_BLOB), Val::text(BinaryMarker)},
    };
    // Each kind must convert and come out as its expected page value. UI4 4294967295 and UINT
    // 2147483648 keep their 32 bits and read as -1 and the smallest int. Times appear as
    // asctime-style text ending in a newline.
    for (const Case& c : cases) {
        bool converted = false;
        EXPECT_EQ(c.expected, page(c.v, &converted)) << c.what;
        EXPECT_TRUE(converted) << c.what;
    }
    // cases[12] is the broken-down time: 24 characters plus the newline, with no terminating zero
    // counted.
    EXPECT_EQ(25u, page(cases[12].v).s.size());
    // These kinds have no page form: the conversion reports failure and the page sees void.
    for (TYPEVAR type : {VTYPE_VARIANT, VTYPE_I8, VTYPE_UI8, VTYPE_HRESULT}) {
        bool converted = true;
        EXPECT_EQ(Val(), page(variant(type), &converted));
        EXPECT_FALSE(converted) << type;
    }
}

TEST_F(ValuesTest, PageValuesReachTheComponent)
{
    struct Case
    {
        Val page;
        TYPEVAR type;
    } cases[] = {{Val(), VTYPE_EMPTY},           {Val::null(), VTYPE_NULL},       {Val::boolean(true), VTYPE_BOOL},
                 {Val::integer(-3), VTYPE_I4},   {Val::number(0.5), VTYPE_R8},    {Val::text("Код"), VTYPE_PWSTR},
                 {Val::text(BinaryMarker), VTYPE_PWSTR}};
    // Each page value must arrive as the listed component kind; a text equal to BinaryMarker alone
    // still arrives as VTYPE_PWSTR.
    for (const Case& c : cases) {
        NPVariant np = browser.toNP(c.page);
        CtVariant v;
        EXPECT_TRUE(Utils::NPVariantToVariant(np, &v));
        EXPECT_EQ(c.type, v.vt);
        browser.table().releasevariantvalue(&np);
    }
    PageObject* object = browser.makeObject();
    NPVariant np = browser.toNP(Val::object(object));
    CtVariant v;
    EXPECT_FALSE(Utils::NPVariantToVariant(np, &v)) << "objects have no component form";
    // The test releases the page-side variant, which gives back the reference toNP took.
    browser.table().releasevariantvalue(&np);
    browser.release(object);
}

TEST_F(ValuesTest, ABlobTravelsToThePageAndBackUnchanged)
{
    std::string bytes;
    // i * 7 taken mod 256 runs through all 256 byte values in the first 256 steps, so the blob
    // holds zeros and high bytes alike.
    for (int i = 0; i < 300; ++i)
        bytes += static_cast<char>(i * 7);
    tVariant blob = variant(VTYPE_BLOB, [&](tVariant& t) {
        t.pstrVal = bytes.data();
        t.strLen = static_cast<uint32_t>(bytes.size());
    });
    CNPVariant text;
    // The blob reaches the page as text, and NPVariantToVariant recognises it as a blob again with
    // bytes and length unchanged.
    ASSERT_TRUE(Utils::VariantToNPVariant(&blob, text));
    CtVariant back;
    ASSERT_TRUE(Utils::NPVariantToVariant(text, &back));
    ASSERT_EQ(VTYPE_BLOB, back.vt);
    EXPECT_EQ(bytes, std::string(back.pstrVal, back.strLen));
}

TEST_F(ValuesTest, ArraysConvertByIndex)
{
    PageObject* array = browser.makeArray({Val::integer(1), Val::text("two")});
    // Three slots for a two-element array, so the third is left VTYPE_EMPTY.
    std::vector<CtVariant> params(3);
    CJSArray view(nullptr, array);
    EXPECT_EQ(2, view.length());
    Utils::jsArrayTotVariantArray(view, params);
    EXPECT_EQ(VTYPE_I4, params[0].vt);
    EXPECT_EQ(VTYPE_PWSTR, params[1].vt);
    EXPECT_EQ(VTYPE_EMPTY, params[2].vt);

    PageObject* out = browser.makeObject();
    // On the way back VTYPE_I8 has no page form and is written as null.
    params[2].vt = VTYPE_I8; // no page form: null
    CJSArray outView(nullptr, out);
    Utils::tVariantArrayTojsArray(params, outView);
    EXPECT_EQ(Val::integer(1), out->properties["0"]);
    EXPECT_EQ(Val::text("two"), out->properties["1"]);
    EXPECT_EQ(Val::null(), out->properties["2"]);

    // A length that is not a number makes length() throw conversion_error.
    array->properties["length"] = Val::text("many");
    EXPECT_THROW(view.length(), conversion_error);
    browser.release(array);
    browser.release(out);
}

TEST_F(ValuesTest, PageObjectWrapperCallsAndCaches)
{
    PageObject* object = browser.makeCallbackObject();
    object->methods["getVersion"] = [](const std::vector<Val>&) { return Val::text("8.3"); };
    object->properties["callExtInputParams"] = Val::integer(4);
    {
        CNPObject wrapper(nullptr, object);
        // The wrapper holds a reference of its own next to the test's.
        EXPECT_EQ(2u, browser.referenceCount(object));
        EXPECT_EQ("8.3", wrapper.invoke("getVersion").toString());
        EXPECT_EQ(4, wrapper.getProperty("callExtInputParams").toInt());
        EXPECT_TRUE(wrapper.invoke("missing").isVoid()) << "a failed call answers void";
        EXPECT_TRUE(wrapper.getProperty("missing").isVoid());
        wrapper.invoke("addError", {CNPVariant(1), CNPVariant(u"src"), CNPVariant(u"text"), CNPVariant(2)});
        // Two calls are recorded, getVersion and addError; the invoke of missing stopped at the
        // hasMethod check.
        ASSERT_EQ(2u, object->calls.size()); // a method the object lacks is never called
        EXPECT_EQ((std::vector<Val>{Val::integer(1), Val::text("src"), Val::text("text"), Val::integer(2)}),
                  object->calls.back().args);
        wrapper.setProperty("x", CNPVariant(9));
        EXPECT_EQ(Val::integer(9), object->properties["x"]);
        // Copying a wrapper retains once more, attaching the object it already holds leaves the
        // count as it is, and clear releases the reference.
        CNPObject copy(wrapper);
        EXPECT_EQ(3u, browser.referenceCount(object));
        copy.attach(object); // the same object again
        EXPECT_EQ(3u, browser.referenceCount(object));
        copy.clear();
        EXPECT_EQ(2u, browser.referenceCount(object));
    }
    // The wrapper's destructor gave its reference back.
    EXPECT_EQ(1u, browser.referenceCount(object));
    browser.release(object);
}

} // namespace
