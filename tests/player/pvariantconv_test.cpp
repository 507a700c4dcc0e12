/*
 * Tests the conversions between the player's PVariant, PString and PByteArray values and the
 * platform's tVariant record, along with the helpers that put texts and blobs into IMemoryManager
 * memory and release them. Records start filled with 0xCC, so each test sees whether a writer sets
 * or clears every field it should. CountingMemoryManager tracks block sizes, allocation and free
 * calls, live blocks and forced failures, so each store is checked for its terminator, its exact
 * block size and the absence of leaks. Writers come first, then make_variant and var2tvar, then
 * the readers and freeTVariantMemory.
 */
#include "pvariantconv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/CountingMemoryManager.h"

using namespace player;

namespace {

// A record full of garbage, as the platform may hand one over.
tVariant garbage()
{
    // The fill value 0xCC makes every byte nonzero, so a pointer, length or type code a writer
    // forgets to set stays visibly stale instead of passing by chance as zero.
    tVariant v;
    std::memset(static_cast<void*>(&v), 0xCC, sizeof v);
    return v;
}

// Compares the whole record, padding included, so a writer that touches bytes outside the fields
// it should set is caught.
bool sameBytes(tVariant const& a, tVariant const& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::u16string unitsOf(tVariant const& v)
{
    // Reads exactly wstrLen units from pwstrVal, so the terminator is left out of the result and
    // the caller must have checked the pointer first.
    return std::u16string(v.pwstrVal, v.wstrLen);
}

// A UTF-16 text record as the platform expects it: a block of (n + 1) units from
// the manager, the text, and a zero unit after it.
void expectPlatformText(tVariant const& v, CountingMemoryManager const& mm, std::u16string const& expected)
{
    ASSERT_EQ(v.vt, VTYPE_PWSTR);
    ASSERT_EQ(v.wstrLen, expected.size());
    ASSERT_NE(v.pwstrVal, nullptr);
    // Block sizes are in bytes: two per UTF-16 unit plus two for the terminator, so a three-unit
    // text needs (3 + 1) * 2 = 8 bytes.
    EXPECT_EQ(mm.blockSize(v.pwstrVal), static_cast<long>((expected.size() + 1) * 2));
    EXPECT_EQ(unitsOf(v), expected);
    EXPECT_EQ(v.pwstrVal[expected.size()], 0) << "terminating zero unit";
}

} // namespace

TEST(TVariantLayout, RecordOfThisBuild)
{
#if defined(_WIN64)
    EXPECT_EQ(sizeof(tVariant), 48u);
    EXPECT_EQ(offsetof(tVariant, vt), 44u);
    EXPECT_EQ(offsetof(tVariant, cbElements), 40u);
#else
    EXPECT_EQ(sizeof(tVariant), 64u);
    EXPECT_EQ(offsetof(tVariant, vt), 60u);
    EXPECT_EQ(offsetof(tVariant, cbElements), 56u);
#endif
    // strLen and wstrLen share offset 8 in both layouts, so narrow text, wide text and blobs use
    // one length field.
    EXPECT_EQ(offsetof(tVariant, strLen), 8u);
    EXPECT_EQ(offsetof(tVariant, wstrLen), 8u);
}

TEST(TVariantWriters, SimpleValues)
{
    tVariant v = garbage();
    // empty2var zeroes the whole record, type code included, while null2var below keeps every
    // value byte and rewrites only vt.
    ASSERT_TRUE(empty2var(&v));
    tVariant zero;
    std::memset(static_cast<void*>(&zero), 0, sizeof zero);
    EXPECT_TRUE(sameBytes(v, zero)) << "empty2var clears all 64 bytes";

    v = garbage();
    tVariant before = v;
    ASSERT_TRUE(null2var(&v));
    EXPECT_EQ(v.vt, VTYPE_NULL);
    before.vt = VTYPE_NULL;
    EXPECT_TRUE(sameBytes(v, before)) << "null2var changes only the type code";

    ASSERT_TRUE(bool2var(&v, true));
    EXPECT_EQ(v.vt, VTYPE_BOOL);
    EXPECT_EQ(v.ui8Val, 1);

    // int2var stores all 64 bits in ullVal and writes the type code as passed, without checking it
    // against the named constants.
    ASSERT_TRUE(int2var(&v, 0x1122334455667788ull, 99));
    EXPECT_EQ(v.vt, 99);
    EXPECT_EQ(v.ullVal, 0x1122334455667788ull);

    ASSERT_TRUE(double2var(&v, 2.5, VTYPE_R4));
    EXPECT_EQ(v.vt, VTYPE_R4);
    EXPECT_EQ(v.fltVal, 2.5f);
    // A type code of 0 is not kept: double2var falls back to VTYPE_R8 and stores the full double,
    // whereas VTYPE_R4 stores a float, 2.5 being exact in both.
    ASSERT_TRUE(double2var(&v, 0.1, 0));
    EXPECT_EQ(v.vt, VTYPE_R8);
    EXPECT_EQ(v.dblVal, 0.1);

    // Every writer refuses a null record by returning false.
    EXPECT_FALSE(empty2var(nullptr));
    EXPECT_FALSE(null2var(nullptr));
    EXPECT_FALSE(bool2var(nullptr, true));
    EXPECT_FALSE(int2var(nullptr, 1, VTYPE_I4));
    EXPECT_FALSE(double2var(nullptr, 1.0, VTYPE_R8));
}

TEST(TVariantStrings, StoredZeroTerminatedInPlatformMemory)
{
    struct Case {
        const char* what;
        std::function<bool(tVariant*, IMemoryManager*)> store;
        std::u16string expected;
    };
    // All three writers stop at the first zero unit and copy UTF-16 units as they are. A wchar_t
    // above 0xFFFF is cut to its low 16 bits, so 0x1F600 becomes 0xF600, while a four-byte UTF-8
    // sequence in a PString becomes a surrogate pair.
    const std::vector<Case> cases = {
        {"wstr2var", [](tVariant* v, IMemoryManager* m) { return wstr2var(v, L"ab\u00E9", m); }, u"ab\u00E9"},
        {"istr2var", [](tVariant* v, IMemoryManager* m) { return istr2var(v, u"ab\u00E9", m); }, u"ab\u00E9"},
        {"pstring2var", [](tVariant* v, IMemoryManager* m) { return pstring2var(v, PString("ab\xC3\xA9"), m); },
         u"ab\u00E9"},
        {"stops at a zero in the middle",
         [](tVariant* v, IMemoryManager* m) { return wstr2var(v, std::wstring(L"ab\0cd", 5), m); }, u"ab"},
        {"u16 stops at a zero", [](tVariant* v, IMemoryManager* m) { return istr2var(v, std::u16string(u"x\0y", 3), m); },
         u"x"},
        {"wide character above U+FFFF keeps its low 16 bits",
         [](tVariant* v, IMemoryManager* m) { return wstr2var(v, std::wstring(1, wchar_t(0x1F600)), m); }, u"\uF600"},
        {"surrogate pair stays as two units",
         [](tVariant* v, IMemoryManager* m) { return pstring2var(v, PString("\xF0\x9F\x98\x80"), m); },
         u"\xD83D\xDE00"},
    };
    // A fresh manager per case makes liveBlocks count only this case's block, so the zero
    // afterwards shows freeTVariantMemory returned it.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        CountingMemoryManager mm;
        tVariant v = garbage();
        ASSERT_TRUE(c.store(&v, &mm));
        expectPlatformText(v, mm, c.expected);
        freeTVariantMemory(&v, &mm);
        EXPECT_EQ(mm.liveBlocks(), 0u);
    }
}

TEST(TVariantStrings, EmptyTextIsNullPointerWithoutAllocation)
{
    CountingMemoryManager mm;
    // The unary plus turns each capture-less lambda into a plain function pointer, giving the list
    // one element type. The last case starts with a zero unit, so it counts as empty too.
    for (auto store : {+[](tVariant* v, IMemoryManager* m) { return wstr2var(v, L"", m); },
                       +[](tVariant* v, IMemoryManager* m) { return istr2var(v, u"", m); },
                       +[](tVariant* v, IMemoryManager* m) { return pstring2var(v, PString(), m); },
                       +[](tVariant* v, IMemoryManager* m) { return wstr2var(v, std::wstring(L"\0a", 2), m); }}) {
        tVariant v = garbage(); // a stale pointer must not survive
        ASSERT_TRUE(store(&v, &mm));
        EXPECT_EQ(v.vt, VTYPE_PWSTR);
        EXPECT_EQ(v.wstrLen, 0u);
        EXPECT_EQ(v.pwstrVal, nullptr);
        freeTVariantMemory(&v, &mm);
    }
    // None of the four stores requests a block, so an empty text costs no platform memory.
    EXPECT_EQ(mm.allocCalls(), 0);
}

TEST(TVariantStrings, MissingRecordOrManagerLeavesRecordUntouched)
{
    CountingMemoryManager mm;
    tVariant v = garbage();
    tVariant before = v;
    // With no manager the writers return false before touching the record, so every garbage byte
    // survives; with no record they return false before asking for memory.
    EXPECT_FALSE(wstr2var(&v, L"a", nullptr));
    EXPECT_FALSE(istr2var(&v, u"a", nullptr));
    EXPECT_FALSE(pstring2var(&v, PString("a"), nullptr));
    EXPECT_TRUE(sameBytes(v, before));
    EXPECT_FALSE(wstr2var(nullptr, L"a", &mm));
    EXPECT_FALSE(istr2var(nullptr, u"a", &mm));
    EXPECT_FALSE(pstring2var(nullptr, PString("a"), &mm));
    EXPECT_EQ(mm.allocCalls(), 0);
}

TEST(TVariantStrings, FailedAllocationGivesEmptyTextAndFalse)
{
    CountingMemoryManager mm;
    static char stray[4];
    // The second case: the manager answers false but leaves a pointer behind.
    for (void* leftBehind : {static_cast<void*>(nullptr), static_cast<void*>(stray)}) {
        tVariant v = garbage();
        // failNext makes the next allocation fail, in the second pass while still writing a
        // pointer into the out parameter; pstring2var is expected to drop that pointer and leave a
        // well-formed empty wide text.
        mm.failNext(1, leftBehind);
        EXPECT_FALSE(pstring2var(&v, PString("abc"), &mm));
        EXPECT_EQ(v.vt, VTYPE_PWSTR);
        EXPECT_EQ(v.wstrLen, 0u);
        EXPECT_EQ(v.pwstrVal, nullptr);
    }
}

TEST(TVariantStrings, AllocAndConvert)
{
    CountingMemoryManager mm;
    unsigned long n = 99;
    // AllocAndConvert reports the length in units through its last argument and allocates one unit
    // more for the terminator: "name" gives n = 4 and a block of (4 + 1) * 2 = 10 bytes.
    WCHAR_T* w = AllocAndConvert(&mm, L"name", &n);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::u16string(w), u"name");
    EXPECT_EQ(mm.blockSize(w), 10);
    mm.FreeMemory(reinterpret_cast<void**>(&w));

    // A null length pointer is accepted, and the UTF-16 overload copies the units unchanged.
    WCHAR_T* u = AllocAndConvert(&mm, u"\u0418\u043C\u044F", nullptr);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(std::u16string(u), u"\u0418\u043C\u044F");
    mm.FreeMemory(reinterpret_cast<void**>(&u));

    // An empty source still yields a block holding only the zero unit, unlike wstr2var, which
    // leaves a null pointer.
    WCHAR_T* e = AllocAndConvert(&mm, u"", &n);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(e[0], 0);
    mm.FreeMemory(reinterpret_cast<void**>(&e));

    // Resetting n makes the check below depend on this call alone.
    n = 99;
    EXPECT_EQ(AllocAndConvert(nullptr, L"abc", &n), nullptr);
    EXPECT_EQ(n, 3u) << "the length is given even without a memory manager";

    // A forced allocation failure makes AllocAndConvert return null.
    mm.failNext(1);
    EXPECT_EQ(AllocAndConvert(&mm, L"abc", nullptr), nullptr);
}

TEST(TVariantBlobs, Blob2Var)
{
    CountingMemoryManager mm;
    const unsigned char data[] = {0, 1, 2, 0xFF};
    tVariant v = garbage();
    // Blob bytes are kept exactly, zeros and 0xFF included, in a block of strLen bytes with no
    // terminator, and var2blob copies them back into a PByteArray.
    ASSERT_TRUE(blob2var(&v, data, 4, &mm));
    EXPECT_EQ(v.vt, VTYPE_BLOB);
    EXPECT_EQ(v.strLen, 4u);
    EXPECT_EQ(mm.blockSize(v.pstrVal), 4);
    EXPECT_EQ(std::memcmp(v.pstrVal, data, 4), 0);
    PByteArray back = var2blob(&v);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(std::memcmp(back.constData(), data, 4), 0);
    freeTVariantMemory(&v, &mm);

    // A char string is accepted too, and only its first n bytes are stored, so the record is read
    // by strLen.
    ASSERT_TRUE(blob2var(&v, "xy", 2, &mm));
    EXPECT_EQ(std::string(v.pstrVal, v.strLen), "xy");
    freeTVariantMemory(&v, &mm);

    struct Refused {
        const char* what;
        unsigned char const* data;
        unsigned long n;
        IMemoryManager* mm;
        bool failAlloc;
    };
    // Each refused case, including a zero length, leaves the record as VTYPE_EMPTY rather than
    // half written.
    for (auto const& r : {Refused{"length 0", data, 0, &mm, false}, Refused{"null data", nullptr, 4, &mm, false},
                          Refused{"no manager", data, 4, nullptr, false},
                          Refused{"allocation fails", data, 4, &mm, true}}) {
        tVariant w = garbage();
        if (r.failAlloc)
            mm.failNext(1);
        EXPECT_FALSE(blob2var(&w, r.data, r.n, r.mm)) << r.what;
        EXPECT_EQ(w.vt, VTYPE_EMPTY) << r.what;
    }
    EXPECT_FALSE(blob2var(nullptr, data, 4, &mm));
}

namespace {

// One make_variant case: the PVariant given, the expected type code, and the leading bytes the
// value area must hold afterwards; bytes past valueBytes are not checked.
struct MakeCase {
    const char* what;
    PVariant value;
    TYPEVAR vt;
    std::vector<unsigned char> valueBytes; // the first bytes of the value area
};

// Returns the object representation of v, so expectations follow the machine's byte order.
template <typename T>
std::vector<unsigned char> bytesOf(T v)
{
    std::vector<unsigned char> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

} // namespace

TEST(TVariantMake, NumbersInThePlatformTypeOfTheirKind)
{
    // make_variant picks the platform type by size, not by sign. char and unsigned char become
    // VTYPE_I1, shorts VTYPE_I2, int, unsigned int and the 32-bit long VTYPE_I4, and the 64-bit
    // types VTYPE_I8. No manager is passed because no number needs memory.
    const std::vector<MakeCase> cases = {
        {"bool", PVariant(true), VTYPE_BOOL, {1}},
        {"char", PVariant('A'), VTYPE_I1, {'A'}},
        {"uchar", PVariant((unsigned char)200), VTYPE_I1, {200}},
        {"short", PVariant(short(-2)), VTYPE_I2, bytesOf<int16_t>(-2)},
        {"ushort", PVariant((unsigned short)65535), VTYPE_I2, bytesOf<uint16_t>(65535)},
        {"int", PVariant(-7), VTYPE_I4, bytesOf<int32_t>(-7)},
        {"uint", PVariant(4000000000u), VTYPE_I4, bytesOf<uint32_t>(4000000000u)},
        {"long", PVariant(-9L), VTYPE_I4, bytesOf<int32_t>(-9)},
        {"long long", PVariant(-1099511627776ll), VTYPE_I8, bytesOf<int64_t>(-1099511627776ll)},
        {"ullong", PVariant(18446744073709551615ull), VTYPE_I8, bytesOf<uint64_t>(18446744073709551615ull)},
        {"float", PVariant(1.5f), VTYPE_R4, bytesOf<float>(1.5f)},
        {"double", PVariant(0.1), VTYPE_R8, bytesOf<double>(0.1)},
    };
    for (auto const& c : cases) {
        tVariant v = garbage();
        ASSERT_TRUE(make_variant(&v, c.value, nullptr)) << c.what;
        EXPECT_EQ(v.vt, c.vt) << c.what;
        // Only the value's own width is compared, so 200 stored as one byte passes whatever
        // follows it.
        EXPECT_EQ(std::memcmp(&v, c.valueBytes.data(), c.valueBytes.size()), 0) << c.what;
    }
}

TEST(TVariantMake, TextsAndBlobsInPlatformMemory)
{
    CountingMemoryManager mm;
    tVariant v = garbage();

    // A narrow text becomes VTYPE_PSTR with strLen 3 counting UTF-8 bytes, in a block of 4 that
    // ends with a zero byte.
    ASSERT_TRUE(make_variant(&v, PVariant("h\xC3\xA9"), &mm));
    EXPECT_EQ(v.vt, VTYPE_PSTR);
    EXPECT_EQ(v.strLen, 3u);
    EXPECT_EQ(mm.blockSize(v.pstrVal), 4);
    EXPECT_EQ(std::string(v.pstrVal, 4), std::string("h\xC3\xA9\0", 4)) << "zero byte after the text";
    freeTVariantMemory(&v, &mm);

    // Wide literals and PString both become zero-terminated UTF-16 in platform memory.
    for (PVariant text : {PVariant(L"ab"), PVariant(PString("ab"))}) {
        ASSERT_TRUE(make_variant(&v, text, &mm));
        expectPlatformText(v, mm, u"ab");
        freeTVariantMemory(&v, &mm);
    }

    // An empty wide text still gets a block holding only the terminator.
    ASSERT_TRUE(make_variant(&v, PVariant(PString()), &mm));
    expectPlatformText(v, mm, u"");
    freeTVariantMemory(&v, &mm);

    const unsigned char raw[] = {0x41, 0x00, 0xFE};
    // PVariant(raw, 3) holds bytes, so it becomes a blob with strLen 3, the 0x00 in the middle
    // kept.
    ASSERT_TRUE(make_variant(&v, PVariant(raw, 3), &mm));
    EXPECT_EQ(v.vt, VTYPE_BLOB);
    EXPECT_EQ(v.strLen, 3u);
    EXPECT_EQ(std::memcmp(v.pstrVal, raw, 3), 0);
    freeTVariantMemory(&v, &mm);
    EXPECT_EQ(mm.liveBlocks(), 0u);
}

TEST(TVariantMake, FailuresLeaveAnEmptyRecord)
{
    CountingMemoryManager mm;
    // Each of these kinds needs platform memory, so a missing manager or a failed allocation must
    // end in false and an empty record.
    const PVariant needMemory[] = {PVariant("a"), PVariant(L"a"), PVariant(PString("a")),
                                   PVariant(PByteArray("a"))};
    for (auto const& value : needMemory) {
        tVariant v = garbage();
        EXPECT_FALSE(make_variant(&v, value, nullptr)) << value.type();
        EXPECT_EQ(v.vt, VTYPE_EMPTY);

        v = garbage();
        mm.failNext(1);
        EXPECT_FALSE(make_variant(&v, value, &mm)) << value.type();
        EXPECT_EQ(v.vt, VTYPE_EMPTY) << value.type();
        EXPECT_EQ(v.pstrVal, nullptr) << value.type();
        EXPECT_EQ(v.strLen, 0u) << value.type();
        freeTVariantMemory(&v, &mm); // harmless on such a record
    }
    tVariant v = garbage();
    // An invalid PVariant has no platform type, so make_variant returns false and leaves
    // VTYPE_EMPTY; a null record fails even for a plain number.
    EXPECT_FALSE(make_variant(&v, PVariant(), &mm));
    EXPECT_EQ(v.vt, VTYPE_EMPTY);
    EXPECT_FALSE(make_variant(nullptr, PVariant(1), &mm));
    EXPECT_EQ(mm.liveBlocks(), 0u);
}

TEST(TVariantMake, RoundTripThroughVar2Var)
{
    struct Case {
        const char* what;
        PVariant value;
        PVariant expected; // what var2var makes of the record
    };
    // The expected values show how var2var widens what make_variant narrowed. Small integers come
    // back as int, so unsigned short 65535 reads back as -1 and 1 << 63 as a negative long long.
    // Any wide text, PString included, comes back as a wide string.
    const std::vector<Case> cases = {
        {"bool", PVariant(true), PVariant(true)},
        {"char", PVariant(char(-3)), PVariant(-3)},
        {"short", PVariant(short(-300)), PVariant(-300)},
        {"ushort", PVariant((unsigned short)65535), PVariant(-1)},
        {"int", PVariant(-123456), PVariant(-123456)},
        {"uint", PVariant(7u), PVariant(7)},
        {"long long", PVariant(-1099511627776ll), PVariant(-1099511627776ll)},
        {"ullong", PVariant(1ull << 63), PVariant(static_cast<long long>(1ull << 63))},
        {"float", PVariant(0.25f), PVariant(0.25f)},
        {"double", PVariant(1e300), PVariant(1e300)},
        {"narrow text", PVariant("\xD0\x98\xD0\xBC\xD1\x8F"), PVariant("\xD0\x98\xD0\xBC\xD1\x8F")},
        {"wide text", PVariant(L"\u0418\u043C\u044F"), PVariant(L"\u0418\u043C\u044F")},
        {"PString", PVariant(PString("x")), PVariant(L"x")},
        {"empty PString", PVariant(PString()), PVariant(L"")},
        {"bytes", PVariant(PByteArray("\x01\x02\x03")), PVariant(PByteArray("\x01\x02\x03"))},
    };
    CountingMemoryManager mm;
    for (auto const& c : cases) {
        tVariant v = garbage();
        ASSERT_TRUE(make_variant(&v, c.value, &mm)) << c.what;
        PVariant back = var2var(&v);
        EXPECT_EQ(back.type(), c.expected.type()) << c.what;
        EXPECT_EQ(back, c.expected) << c.what;
        freeTVariantMemory(&v, &mm);
    }
    EXPECT_EQ(mm.liveBlocks(), 0u);
}

TEST(TVariantVar2TVar, IntegersRealsAndTexts)
{
    struct Case {
        const char* what;
        PVariant value;
        TYPEVAR vt;
        int64_t integer; // for types 3 and 17: all 8 bytes at offset 0
        double real;     // for type 5
        std::u16string text;
    };
    // var2tvar widens instead: each type up to 32 bits becomes VTYPE_I4 sign-extended into all 8
    // bytes, so unsigned 4294967295 reads as -1. 64-bit values become VTYPE_I8, reals VTYPE_R8,
    // and everything else UTF-16 text. A single byte is less than one unit, giving a null pointer.
    const std::vector<Case> cases = {
        {"bool", PVariant(true), VTYPE_I4, 1, 0, u""},
        {"char", PVariant(char(-1)), VTYPE_I4, -1, 0, u""},
        {"short", PVariant(short(-2)), VTYPE_I4, -2, 0, u""},
        {"int", PVariant(-5), VTYPE_I4, -5, 0, u""},
        {"uint keeps type 3", PVariant(4294967295u), VTYPE_I4, -1, 0, u""},
        {"long", PVariant(1099511627776L), VTYPE_I8, 1099511627776ll, 0, u""},
        {"long long", PVariant(-1099511627776ll), VTYPE_I8, -1099511627776ll, 0, u""},
        {"ullong", PVariant(18446744073709551615ull), VTYPE_I8, -1, 0, u""},
        {"float", PVariant(1.5f), VTYPE_R8, 0, 1.5, u""},
        {"double", PVariant(-0.5), VTYPE_R8, 0, -0.5, u""},
        {"narrow text", PVariant("abc"), VTYPE_PWSTR, 0, 0, u"abc"},
        {"bytes read as UTF-16", PVariant(PByteArray("\x41")), VTYPE_PWSTR, 0, 0, u""},
        {"invalid", PVariant(), VTYPE_PWSTR, 0, 0, u""},
    };
    CountingMemoryManager mm;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        tVariant v = garbage();
        PError e = var2tvar(c.value, &v, &mm);
        // var2tvar reports through a PError rather than a bool, and code 0 means success.
        EXPECT_EQ(e.code(), 0);
        ASSERT_EQ(v.vt, c.vt);
        if (c.vt == VTYPE_I4 || c.vt == VTYPE_I8)
            EXPECT_EQ(v.llVal, c.integer);
        else if (c.vt == VTYPE_R8)
            EXPECT_EQ(v.dblVal, c.real);
        else if (c.text.empty())
            EXPECT_EQ(v.pwstrVal, nullptr);
        else
            expectPlatformText(v, mm, c.text);
        freeTVariantMemory(&v, &mm);
    }

    // Two bytes 41 00 are one UTF-16 unit.
    const unsigned char a[] = {0x41, 0x00};
    tVariant v = garbage();
    EXPECT_EQ(var2tvar(PVariant(a, 2), &v, &mm).code(), 0);
    expectPlatformText(v, mm, u"A");
    freeTVariantMemory(&v, &mm);
    EXPECT_EQ(mm.liveBlocks(), 0u);
}

TEST(TVariantVar2TVar, NullRecordAndMissingManager)
{
    // A null record is reported with code 2, its text and the module, method and line where it was
    // raised.
    PError e = var2tvar(PVariant(1), nullptr, nullptr);
    EXPECT_EQ(e.code(), 2);
    EXPECT_EQ(e.message().toStdString(), "dest pointer corrupted");
    EXPECT_EQ(e.method().toStdString(), "var2tvar");
    EXPECT_EQ(e.module().toStdString(), "player/pconversion");
    EXPECT_GT(e.line(), 0);

    tVariant v = garbage();
    tVariant before = v;
    // A missing manager is not reported: the call returns code 0 and leaves every byte of the
    // record as it was.
    EXPECT_EQ(var2tvar(PVariant("text"), &v, nullptr).code(), 0);
    EXPECT_TRUE(sameBytes(v, before));
}

namespace {

// Builds a garbage record with the given leading value bytes and type code, so readers are tested
// against stale bytes beyond the value's own width.
tVariant record(TYPEVAR vt, std::vector<unsigned char> const& valueBytes)
{
    tVariant v = garbage();
    if (!valueBytes.empty())
        std::memcpy(&v, valueBytes.data(), valueBytes.size());
    v.vt = vt;
    return v;
}

// Value bytes followed by garbage, as the platform may leave them.
template <typename T>
std::vector<unsigned char> narrow(T value)
{
    std::vector<unsigned char> out = bytesOf(value);
    // Pads to 8 bytes with 0xAB, so a reader that loads more than the type's width picks up those
    // bytes.
    out.resize(8, 0xAB);
    return out;
}

// A 64-bit result as var2dword gives it: unsigned long has 32 bits on Windows.
constexpr unsigned long dword(std::uint64_t value)
{
    // Keeping the low 32 bits turns 18446744073709551614 into 4294967294.
    return static_cast<unsigned long>(value);
}

} // namespace

TEST(TVariantReaders, NumberReadersTable)
{
    struct Case {
        const char* what;
        tVariant v;
        bool intOk;
        int i;
        bool dwordOk;
        unsigned long dw;
        bool realOk;
        double real; // var2double; var2float gives the same rounded to float
    };
    // var2int refuses UI2, UI4, I8 and UI8, while var2dword and the real readers take every
    // numeric type. Negative values reach var2dword wrapped, so I2 -2 gives 4294967294. Reals are
    // truncated toward zero and saturate at the int limit: 1e20 gives 2147483647. I1, texts, empty
    // and bool are refused by all readers.
    const std::vector<Case> cases = {
        {"I2 -2 with garbage after", record(VTYPE_I2, narrow<int16_t>(-2)), true, -2, true, dword(18446744073709551614ull),
         true, -2},
        {"I4 -5", record(VTYPE_I4, bytesOf<int32_t>(-5)), true, -5, true, dword(18446744073709551611ull), true, -5},
        {"error code 10", record(VTYPE_ERROR, bytesOf<int32_t>(42)), true, 42, true, 42, true, 42},
        {"UI1 200 with garbage after", record(VTYPE_UI1, narrow<uint8_t>(200)), true, 200, true, 200, true, 200},
        {"UI2 65535 with garbage after", record(VTYPE_UI2, narrow<uint16_t>(65535)), false, 0, true, 65535, true,
         65535},
        {"UI4 max", record(VTYPE_UI4, bytesOf<uint32_t>(4294967295u)), false, 0, true, 4294967295ul, true,
         4294967295.0},
        {"I8 -3", record(VTYPE_I8, bytesOf<int64_t>(-3)), false, 0, true, dword(18446744073709551613ull), true, -3},
        {"UI8 2^63", record(VTYPE_UI8, bytesOf<uint64_t>(1ull << 63)), false, 0, true, dword(1ull << 63), true,
         9223372036854775808.0},
        {"R4 2.5", record(VTYPE_R4, bytesOf<float>(2.5f)), true, 2, true, 2, true, 2.5},
        {"R8 -2.5", record(VTYPE_R8, bytesOf<double>(-2.5)), true, -2, true, dword(18446744073709551614ull), true, -2.5},
        {"R8 1e20 saturates", record(VTYPE_R8, bytesOf<double>(1e20)), true, 2147483647, true,
         dword(18446744073709551615ull), true, 1e20},
        {"I1 is not read as a number", record(VTYPE_I1, narrow<int8_t>(-1)), false, 0, false, 0, false, 0},
        {"narrow text", record(VTYPE_PSTR, bytesOf<int32_t>(5)), false, 0, false, 0, false, 0},
        {"empty", record(VTYPE_EMPTY, bytesOf<int32_t>(5)), false, 0, false, 0, false, 0},
        {"bool", record(VTYPE_BOOL, bytesOf<int32_t>(1)), false, 0, false, 0, false, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        int i = 12345;
        EXPECT_EQ(var2int(c.v, i), c.intOk);
        EXPECT_EQ(i, c.intOk ? c.i : 12345) << "untouched when not accepted";
        unsigned long dw = 12345;
        EXPECT_EQ(var2dword(c.v, dw), c.dwordOk);
        EXPECT_EQ(dw, c.dwordOk ? c.dw : 12345ul);
        double d = 12345;
        EXPECT_EQ(var2double(c.v, d), c.realOk);
        EXPECT_EQ(d, c.realOk ? c.real : 12345.0);
        float f = 12345;
        EXPECT_EQ(var2float(c.v, f), c.realOk);
        // var2float must equal var2double's result rounded to float, so 1e20 and 2^63 are compared
        // after the same rounding.
        EXPECT_EQ(f, c.realOk ? static_cast<float>(c.real) : 12345.0f);
    }
}

TEST(TVariantReaders, Var2IntWithErrorSink)
{
    // The pointer form of var2int returns 0 on failure and writes the reason into the optional
    // PError sink; a success clears the sink again.
    tVariant text = record(VTYPE_PSTR, {});
    PError e;
    EXPECT_EQ(var2int(&text, &e), 0);
    EXPECT_EQ(e.code(), 2);
    EXPECT_EQ(e.message().toStdString(), "var->int convertion suddenly failed");
    EXPECT_EQ(e.method().toStdString(), "var2int");

    tVariant four = record(VTYPE_I4, bytesOf<int32_t>(4));
    EXPECT_EQ(var2int(&four, &e), 4);
    EXPECT_EQ(e.code(), 0) << "a successful call resets the error";
    EXPECT_TRUE(e.message().toStdString().empty());

    EXPECT_EQ(var2int(nullptr, &e), 0);
    EXPECT_EQ(e.code(), 2);
    EXPECT_EQ(e.message().toStdString(), "source data corrupted");

    tVariant real = record(VTYPE_R4, bytesOf<float>(-7.9f));
    // Without a sink the pointer form truncates reals toward zero, -7.9 giving -7, and returns 0
    // for a text.
    EXPECT_EQ(var2int(&real), -7);
    EXPECT_EQ(var2int(&text), 0);
}

TEST(TVariantReaders, Var2VarOfEveryType)
{
    // Static buffers keep the texts and blob alive for the whole test, since the records only
    // point at them and no manager owns them.
    static char narrowText[] = "h\xC3\xA9";
    static WCHAR_T wideText[] = u"\xD83D\xDE00!";
    static char blob[] = "\x01\x00\x02";
    tVariant str = record(VTYPE_PSTR, {});
    str.pstrVal = narrowText;
    str.strLen = 3;
    tVariant wstr = record(VTYPE_PWSTR, {});
    wstr.pwstrVal = wideText;
    wstr.wstrLen = 3;
    tVariant bin = record(VTYPE_BLOB, {});
    bin.pstrVal = blob;
    bin.strLen = 3;
    tVariant noPointer = record(VTYPE_PWSTR, {});
    noPointer.pwstrVal = nullptr;
    // A null pointer with a nonzero length must read as an empty text rather than be followed.
    noPointer.wstrLen = 5;

    struct Case {
        const char* what;
        tVariant v;
        PVariant expected;
    };
    // var2var maps every integer type of 32 bits or less to int, so UI4 max wraps to -1. Any
    // nonzero bool byte maps to true and UI8 to long long. Error, date, broken-down time, variant
    // and unknown codes give an invalid PVariant. UTF-16 units are copied one per wchar_t,
    // surrogates unpaired.
    const std::vector<Case> cases = {
        {"I2 with garbage after", record(VTYPE_I2, narrow<int16_t>(-2)), PVariant(-2)},
        {"I4", record(VTYPE_I4, bytesOf<int32_t>(-5)), PVariant(-5)},
        {"I1", record(VTYPE_I1, narrow<int8_t>(-1)), PVariant(-1)},
        {"UI1", record(VTYPE_UI1, narrow<uint8_t>(255)), PVariant(255)},
        {"UI2", record(VTYPE_UI2, narrow<uint16_t>(65535)), PVariant(65535)},
        {"UI4 above int range", record(VTYPE_UI4, bytesOf<uint32_t>(4294967295u)), PVariant(-1)},
        {"INT", record(VTYPE_INT, bytesOf<int32_t>(9)), PVariant(9)},
        {"UINT", record(VTYPE_UINT, bytesOf<uint32_t>(9)), PVariant(9)},
        {"HRESULT", record(VTYPE_HRESULT, bytesOf<int32_t>(-2147467259)), PVariant(-2147467259)},
        {"R4", record(VTYPE_R4, bytesOf<float>(0.5f)), PVariant(0.5f)},
        {"R8", record(VTYPE_R8, bytesOf<double>(0.1)), PVariant(0.1)},
        {"bool byte 2", record(VTYPE_BOOL, narrow<uint8_t>(2)), PVariant(true)},
        {"bool byte 0", record(VTYPE_BOOL, narrow<uint8_t>(0)), PVariant(false)},
        {"I8", record(VTYPE_I8, bytesOf<int64_t>(-1099511627776ll)), PVariant(-1099511627776ll)},
        {"UI8", record(VTYPE_UI8, bytesOf<uint64_t>(5)), PVariant(5ll)},
        {"narrow text", str, PVariant("h\xC3\xA9")},
        {"UTF-16 text, surrogates kept apart", wstr,
         PVariant(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00), L'!'})},
        {"UTF-16 text without pointer", noPointer, PVariant(L"")},
        {"blob", bin, PVariant(PByteArray(reinterpret_cast<unsigned char const*>(blob), 3))},
        {"empty", record(VTYPE_EMPTY, {}), PVariant()},
        {"null", record(VTYPE_NULL, {}), PVariant()},
        {"error code", record(VTYPE_ERROR, bytesOf<int32_t>(1)), PVariant()},
        {"date", record(VTYPE_DATE, {}), PVariant()},
        {"broken-down time", record(VTYPE_TM, {}), PVariant()},
        {"variant", record(VTYPE_VARIANT, {}), PVariant()},
        {"unknown code", record(24, {}), PVariant()},
    };
    for (auto const& c : cases) {
        PVariant v = var2var(&c.v);
        EXPECT_EQ(v.type(), c.expected.type()) << c.what;
        EXPECT_EQ(v, c.expected) << c.what;
    }
    // A null record reads as an invalid value.
    EXPECT_FALSE(var2var(nullptr).isValid());
}

TEST(TVariantReaders, TextAndBlobReaders)
{
    // The trailing lone surrogate checks that the text readers copy units without validating them.
    static WCHAR_T units[] = u"ab\xD800";
    tVariant w = record(VTYPE_PWSTR, {});
    w.pwstrVal = units;
    w.wstrLen = 3;
    EXPECT_EQ(var2wstr(&w), (std::wstring{L'a', L'b', wchar_t(0xD800)}));
    EXPECT_EQ(var2pstring(&w).toInternalString(), u"ab\xD800");
    // var2blob gives no bytes for a wide text record.
    EXPECT_EQ(var2blob(&w).size(), 0u);

    w.wstrLen = 1; // only the length's units count
    EXPECT_EQ(var2wstr(&w), L"a");

    tVariant notText = record(VTYPE_I4, bytesOf<int32_t>(1));
    EXPECT_TRUE(var2wstr(&notText).empty());
    EXPECT_EQ(var2pstring(&notText).size(), 0u);
    EXPECT_TRUE(var2wstr(nullptr).empty());
    EXPECT_EQ(var2pstring(nullptr).size(), 0u);
    EXPECT_EQ(var2blob(nullptr).size(), 0u);

    tVariant emptyBlob = record(VTYPE_BLOB, {});
    emptyBlob.strLen = 0;
    // A blob record with length 0 gives an empty array even though its pointer is garbage.
    EXPECT_EQ(var2blob(&emptyBlob).size(), 0u);
}

TEST(TVariantFree, ReleasesAndClears)
{
    CountingMemoryManager mm;
    tVariant v = garbage();
    ASSERT_TRUE(pstring2var(&v, PString("x"), &mm));
    freeTVariantMemory(&v, &mm);
    EXPECT_EQ(mm.freeCalls(), 1);
    // freeTVariantMemory hands the manager the address of pwstrVal, not its value, then zeroes the
    // whole record.
    EXPECT_EQ(mm.lastFreeAddress(), reinterpret_cast<void**>(&v.pwstrVal)) << "the address of the pointer member";
    tVariant zero;
    std::memset(static_cast<void*>(&zero), 0, sizeof zero);
    EXPECT_TRUE(sameBytes(v, zero));
    EXPECT_EQ(mm.liveBlocks(), 0u);

    tVariant number = record(VTYPE_I4, bytesOf<int32_t>(3));
    // A number record holds no block, so it is cleared even with a null manager.
    freeTVariantMemory(&number, nullptr);
    EXPECT_TRUE(sameBytes(number, zero)) << "records without memory need no manager";

    freeTVariantMemory(nullptr, &mm); // nothing happens

    ASSERT_TRUE(make_variant(&v, PVariant("keep"), &mm));
    tVariant before = v;
    // A text record freed without a manager keeps its pointer, so its block can still be freed
    // later with one.
    freeTVariantMemory(&v, nullptr);
    EXPECT_TRUE(sameBytes(v, before)) << "without a manager a text record is left alone";
    freeTVariantMemory(&v, &mm);
    EXPECT_EQ(mm.liveBlocks(), 0u);
}
