// Values between COM VARIANTs and the platform's variant record, through a memory manager
// that counts its blocks: every conversion must leave none behind once records are released.
#include "ComVariantConv.h"

#include "Base64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>

namespace {

// Memory manager handed to the conversions. It records each block it gives out in a set, so a test
// can check that every block came back by seeing that the set is empty.
class CountingMemory : public IMemoryManager
{
public:
    // Uses malloc and asks for at least one byte, so a zero-size request, such as an empty blob,
    // still gets its own address. The result tells whether malloc succeeded.
    bool ADDIN_API AllocMemory(void** block, unsigned long bytes) override
    {
        *block = std::malloc(bytes ? bytes : 1);
        blocks.insert(*block);
        return *block != nullptr;
    }
    void ADDIN_API FreeMemory(void** block) override
    {
        // erase returns how many entries it removed, so 1 means the block was live in this
        // manager. Freeing the same block twice, or a block from elsewhere, fails the test.
        EXPECT_EQ(blocks.erase(*block), 1u) << "a block this manager did not give";
        std::free(*block);
        *block = nullptr;
    }
    // Addresses handed out and not yet freed.
    std::set<void*> blocks;
};

// Builds the marker as a wide string from the BinaryMarker array and its length. The tests put it
// ahead of base64 text to make a BSTR read as binary.
std::wstring marker()
{
    return std::wstring(BinaryMarker, BinaryMarker + BinaryMarkerLength);
}

// Wraps text in a new BSTR VARIANT. The explicit length keeps embedded zeros and lone surrogates.
// The caller owns the VARIANT and clears it with VariantClear.
VARIANT bstr(const std::wstring& text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}

// With no filler, only the type is set; this suits types whose payload the conversion is not
// expected to read.
VARIANT of(VARTYPE type, const std::function<void(VARIANT&)>& fill = nullptr)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = type;
    if (fill)
        fill(v);
    return v;
}

// Gives the OLE date for 2024-02-29 12:30:15, computed by SystemTimeToVariantTime. If that call
// fails, the test is marked failed and the date stays 0.
DATE leapDay()
{
    SYSTEMTIME st = {};
    st.wYear = 2024;
    st.wMonth = 2;
    st.wDay = 29;
    st.wHour = 12;
    st.wMinute = 30;
    st.wSecond = 15;
    DATE d = 0;
    EXPECT_TRUE(SystemTimeToVariantTime(&st, &d));
    return d;
}

// Zeroes every byte so that no stale pointer or length is read. This matters because a conversion
// into a record first releases what the record held, as the reused-record test shows.
tVariant fresh()
{
    tVariant r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// One table row: a name for SCOPED_TRACE, a factory for the input VARIANT, and the checks on the
// resulting record.
struct ToRecordCase
{
    const char* name;
    std::function<VARIANT()> value;
    std::function<void(const tVariant&)> check;
};

TEST(ComVariantConvTest, PageValuesBecomeComponentRecords)
{
    // Integers become VTYPE_I4, so VT_UI8 0x1_0000_0007 keeps only 7. Floats widen to R8. VT_EMPTY
    // gives VTYPE_NULL, while VT_NULL and VT_CY leave the record VTYPE_EMPTY.
    const ToRecordCase cases[] = {
        {"VT_I2 -5", [] { return of(VT_I2, [](VARIANT& v) { v.iVal = -5; }); },
         [](const tVariant& r) { EXPECT_EQ(r.vt, VTYPE_I4); EXPECT_EQ(r.lVal, -5); }},
        {"VT_UI8 keeps the low 32 bits", [] { return of(VT_UI8, [](VARIANT& v) { v.ullVal = 0x1'0000'0007ull; }); },
         [](const tVariant& r) { EXPECT_EQ(r.vt, VTYPE_I4); EXPECT_EQ(r.lVal, 7); }},
        {"VT_R4 2.5", [] { return of(VT_R4, [](VARIANT& v) { v.fltVal = 2.5f; }); },
         [](const tVariant& r) { EXPECT_EQ(r.vt, VTYPE_R8); EXPECT_EQ(r.dblVal, 2.5); }},
        {"VT_R8 2.5", [] { return of(VT_R8, [](VARIANT& v) { v.dblVal = 2.5; }); },
         [](const tVariant& r) { EXPECT_EQ(r.vt, VTYPE_R8); EXPECT_EQ(r.dblVal, 2.5); }},
        {"VT_BOOL true", [] { return of(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }); },
         [](const tVariant& r) { EXPECT_EQ(r.vt, VTYPE_BOOL); EXPECT_EQ(r.ui8Val, 1); }},
        {"VT_EMPTY is null", [] { return of(VT_EMPTY); }, [](const tVariant& r) { EXPECT_EQ(r.vt, VTYPE_NULL); }},
        {"VT_NULL is not converted", [] { return of(VT_NULL); }, [](const tVariant& r) { EXPECT_EQ(r.vt, VTYPE_EMPTY); }},
        {"VT_CY is not converted", [] { return of(VT_CY); }, [](const tVariant& r) { EXPECT_EQ(r.vt, VTYPE_EMPTY); }},
        {"text", [] { return bstr(L"Код"); },
         [](const tVariant& r) {
             ASSERT_EQ(r.vt, VTYPE_PWSTR);
             ASSERT_EQ(r.wstrLen, 3u);
             // 8 bytes are 4 UTF-16 units: the 3 letters plus the zero unit.
             EXPECT_EQ(std::memcmp(r.pwstrVal, u"Код", 8), 0) << "copied with its terminating zero";
         }},
        // A BSTR is UTF-16 already: nothing pairs a lone surrogate with what follows it.
        {"surrogates pass unit for unit, lone or paired",
         [] { return bstr(std::wstring{0xD800, L'A', 0xDBFF, 0xDBFF, 0xDC00, 0xD800, 0xD83D, 0xDE00}); },
         [](const tVariant& r) {
             ASSERT_EQ(r.vt, VTYPE_PWSTR);
             ASSERT_EQ(r.wstrLen, 8u);
             const char16_t units[] = {0xD800, u'A', 0xDBFF, 0xDBFF, 0xDC00, 0xD800, 0xD83D, 0xDE00, 0};
             // sizeof units is 18 bytes: 8 units and the zero.
             EXPECT_EQ(std::memcmp(r.pwstrVal, units, sizeof units), 0);
         }},
        {"marker and AAEC", [] { return bstr(marker() + L"AAEC"); },
         [](const tVariant& r) {
             // The text after the full marker is read as base64, so AAEC gives the three bytes 00
             // 01 02, and strLen counts bytes.
             ASSERT_EQ(r.vt, VTYPE_BLOB);
             ASSERT_EQ(r.strLen, 3u);
             EXPECT_EQ(std::memcmp(r.pstrVal, "\x00\x01\x02", 3), 0);
         }},
        {"marker alone", [] { return bstr(marker()); },
         [](const tVariant& r) { EXPECT_EQ(r.vt, VTYPE_BLOB); EXPECT_EQ(r.strLen, 0u); }},
        {"marker cut short stays text", [] { return bstr(marker().substr(0, 35)); },
         [](const tVariant& r) { EXPECT_EQ(r.vt, VTYPE_PWSTR); EXPECT_EQ(r.wstrLen, 35u); }},
        {"2024-02-29 12:30:15", [] { return of(VT_DATE, [](VARIANT& v) { v.date = leapDay(); }); },
         [](const tVariant& r) {
             // tm_year counts from 1900 and tm_mon from 0, so 2024 is 124 and February is 1.
             // Standard C would give tm_wday 4 and tm_yday 59 (31 plus 28). Here both come one
             // higher.
             ASSERT_EQ(r.vt, VTYPE_TM);
             const struct tm& t = r.tmVal;
             EXPECT_EQ(t.tm_year, 124);
             EXPECT_EQ(t.tm_mon, 1);
             EXPECT_EQ(t.tm_mday, 29);
             EXPECT_EQ(t.tm_hour, 12);
             EXPECT_EQ(t.tm_min, 30);
             EXPECT_EQ(t.tm_sec, 15);
             EXPECT_EQ(t.tm_wday, 5) << "Thursday, counted from Sunday as 1";
             EXPECT_EQ(t.tm_yday, 60) << "counted from 1 January as 1";
         }},
        {"a date out of range", [] { return of(VT_DATE, [](VARIANT& v) { v.date = 1e10; }); },
         [](const tVariant& r) {
             // 1e10 days is outside what a DATE converts. The record still gets VTYPE_TM with
             // these negative fields, and the call still returns S_OK.
             ASSERT_EQ(r.vt, VTYPE_TM);
             EXPECT_EQ(r.tmVal.tm_year, -1);
             EXPECT_EQ(r.tmVal.tm_mon, -2);
             EXPECT_EQ(r.tmVal.tm_mday, -1);
             EXPECT_EQ(r.tmVal.tm_yday, -1);
         }},
    };
    // Each case gets its own manager, so a leak shows up under that case's trace. The record's
    // blocks come from the counting manager, while the input BSTR stays the test's to clear.
    for (const ToRecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        CountingMemory memory;
        VARIANT value = c.value();
        tVariant record = fresh();
        EXPECT_EQ(variantToTVariant(value, record, &memory), S_OK);
        c.check(record);
        EXPECT_TRUE(releaseTVariant(record, &memory));
        EXPECT_TRUE(memory.blocks.empty());
        VariantClear(&value);
    }
}

TEST(ComVariantConvTest, ObjectsKeepPointerThenInterfaceIdentifier)
{
    // A made-up address that is never dereferenced, so the test relies on the conversion only
    // storing the pointer. No manager is passed because nothing needs allocating.
    IUnknown* object = reinterpret_cast<IUnknown*>(0x1234);
    VARIANT value = of(VT_DISPATCH, [&](VARIANT& v) { v.pdispVal = reinterpret_cast<IDispatch*>(object); });
    tVariant record = fresh();
    EXPECT_EQ(variantToTVariant(value, record, nullptr), S_OK);
    EXPECT_EQ(record.vt, VTYPE_INTERFACE);
    void* pointer = nullptr;
    IID iid = {};
    // The record holds the object pointer in its first bytes and the interface identifier right
    // after it. Copying both out with memcpy avoids depending on named union members.
    std::memcpy(&pointer, &record, sizeof pointer);
    std::memcpy(&iid, reinterpret_cast<char*>(&record) + sizeof pointer, sizeof iid);
    EXPECT_EQ(pointer, object);
    EXPECT_TRUE(IsEqualIID(iid, IID_IDispatch));
}

// The first conversion allocates a text block. Converting VT_NULL into the same record must free
// that block and clear pwstrVal, so the reused record holds no stale pointer.
TEST(ComVariantConvTest, ReleasedTextReadsEmptyWhenTheValueDoesNotConvert)
{
    CountingMemory memory;
    VARIANT text = bstr(L"abc");
    tVariant record = fresh();
    ASSERT_EQ(variantToTVariant(text, record, &memory), S_OK);
    VARIANT null = of(VT_NULL);
    EXPECT_EQ(variantToTVariant(null, record, &memory), S_OK);
    EXPECT_EQ(record.vt, VTYPE_EMPTY);
    EXPECT_EQ(record.pwstrVal, nullptr);
    EXPECT_TRUE(memory.blocks.empty());
    VariantClear(&text);
}

// A reverse-direction row. fill may allocate blocks through the case's manager.
struct ToVariantCase
{
    const char* name;
    std::function<void(tVariant&, CountingMemory&)> fill;
    std::function<void(const VARIANT&)> check;
};

// Copies the bytes into a block from the counting manager and sets the record's pointer and byte
// count. For UTF-16 text, callers then set wstrLen to the count in units, so 8 bytes become 4.
void attach(tVariant& r, CountingMemory& memory, TYPEVAR type, const void* bytes, std::size_t size)
{
    void* block = nullptr;
    memory.AllocMemory(&block, static_cast<unsigned long>(size));
    std::memcpy(block, bytes, size);
    r.vt = type;
    r.pstrVal = static_cast<char*>(block);
    r.strLen = static_cast<uint32_t>(size);
}

TEST(ComVariantConvTest, ComponentRecordsBecomePageValues)
{
    // The I2 case fills lVal and expects -5 back as VT_I4. R4 widens to VT_R8, and VTYPE_INT
    // yields VT_EMPTY.
    const ToVariantCase cases[] = {
        {"I2 -5 filled as 32 bits", [](tVariant& r, CountingMemory&) { r.vt = VTYPE_I2; r.lVal = -5; },
         [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_I4); EXPECT_EQ(v.lVal, -5); }},
        {"R4 2.5", [](tVariant& r, CountingMemory&) { r.vt = VTYPE_R4; r.fltVal = 2.5f; },
         [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_R8); EXPECT_EQ(v.dblVal, 2.5); }},
        {"bool true is 1", [](tVariant& r, CountingMemory&) { r.vt = VTYPE_BOOL; r.bVal = true; },
         [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_BOOL); EXPECT_EQ(v.boolVal, 1); }},
        {"null", [](tVariant& r, CountingMemory&) { r.vt = VTYPE_NULL; },
         [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_NULL); }},
        {"int is not a page value", [](tVariant& r, CountingMemory&) { r.vt = VTYPE_INT; r.intVal = 7; },
         [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_EMPTY); }},
        {"blob 00 01 02", [](tVariant& r, CountingMemory& m) { attach(r, m, VTYPE_BLOB, "\x00\x01\x02", 3); },
         [](const VARIANT& v) {
             ASSERT_EQ(v.vt, VT_BSTR);
             // A blob goes back as the marker plus base64, so the bytes 00 01 02 become the marker
             // followed by AAEC.
             EXPECT_EQ(std::wstring(v.bstrVal, SysStringLen(v.bstrVal)), marker() + L"AAEC");
         }},
        {"UTF-16 text of its count", [](tVariant& r, CountingMemory& m) { attach(r, m, VTYPE_PWSTR, u"ab\0c", 8); r.wstrLen = 4; },
         [](const VARIANT& v) {
             ASSERT_EQ(v.vt, VT_BSTR);
             // The embedded zero survives because the BSTR length follows wstrLen, which is 4
             // units, and not the first zero.
             EXPECT_EQ(std::wstring(v.bstrVal, SysStringLen(v.bstrVal)), std::wstring(L"ab\0c", 4));
         }},
        {"narrow text up to its zero", [](tVariant& r, CountingMemory& m) { attach(r, m, VTYPE_PSTR, "ab\0c", 4); },
         [](const VARIANT& v) { ASSERT_EQ(v.vt, VT_BSTR); EXPECT_EQ(std::wstring(v.bstrVal), L"ab"); }},
        {"narrow text ends with its count", [](tVariant& r, CountingMemory& m) { attach(r, m, VTYPE_PSTR, "abc", 3); r.strLen = 2; },
         [](const VARIANT& v) { ASSERT_EQ(v.vt, VT_BSTR); EXPECT_EQ(std::wstring(v.bstrVal), L"ab"); }},
        {"null narrow text", [](tVariant& r, CountingMemory&) { r.vt = VTYPE_PSTR; },
         [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_BSTR); EXPECT_EQ(v.bstrVal, nullptr); }},
        {"broken-down time", [](tVariant& r, CountingMemory&) {
             // Only the date and time fields are set; tm_wday and tm_yday stay zero, and the
             // expected date still matches leapDay.
             r.vt = VTYPE_TM;
             r.tmVal.tm_year = 124; r.tmVal.tm_mon = 1; r.tmVal.tm_mday = 29;
             r.tmVal.tm_hour = 12; r.tmVal.tm_min = 30; r.tmVal.tm_sec = 15;
         },
         [](const VARIANT& v) { ASSERT_EQ(v.vt, VT_DATE); EXPECT_DOUBLE_EQ(v.date, leapDay()); }},
    };
    // No releaseTVariant follows this conversion. The empty set right after tVariantToVariant
    // therefore shows that the conversion itself gave the record's blocks back.
    for (const ToVariantCase& c : cases) {
        SCOPED_TRACE(c.name);
        CountingMemory memory;
        tVariant record = fresh();
        c.fill(record, memory);
        VARIANT value;
        VariantInit(&value);
        EXPECT_EQ(tVariantToVariant(record, value, &memory), S_OK);
        c.check(value);
        EXPECT_TRUE(memory.blocks.empty()) << "texts and blobs go back to the memory manager";
        VariantClear(&value);
    }
}

TEST(ComVariantConvTest, BlobAndDateSurviveTheRoundTrip)
{
    CountingMemory memory;
    // One manager serves both round trips, so the final check covers blocks from either one. Each
    // value goes to a record and back.
    for (VARIANT original : {bstr(marker() + L"AAEC"), of(VT_DATE, [](VARIANT& v) { v.date = leapDay(); })}) {
        tVariant record = fresh();
        ASSERT_EQ(variantToTVariant(original, record, &memory), S_OK);
        VARIANT back;
        VariantInit(&back);
        ASSERT_EQ(tVariantToVariant(record, back, &memory), S_OK);
        // VarCmp compares by value. Equality means the marker and the base64 text were rebuilt
        // exactly, and that the date lost no second on its way through struct tm.
        EXPECT_EQ(VarCmp(&original, &back, LOCALE_USER_DEFAULT, 0), static_cast<HRESULT>(VARCMP_EQ));
        releaseTVariant(record, &memory);
        VariantClear(&back);
        VariantClear(&original);
    }
    // Checked once, after both records have been released.
    EXPECT_TRUE(memory.blocks.empty());
}

} // namespace
