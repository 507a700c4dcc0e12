/*
 * Checks PEncoding's conversions between wide text and bytes, chosen by numeric id, and the
 * PEncodingFactory registry that lists ids and creates encoding objects. A failed or unsupported
 * conversion gives an empty result rather than an error, and unknown ids are reported by
 * hasEncoding and by create returning nullptr. Parameterized cases run the static encode and
 * decode; other tests cover the factory's ordering, the empty entry with id 0, the table-based
 * classes, copies and concurrent use.
 */
#include "PEncoding.h"
#include "PEncodingFactory.h"
#include "PVietnameseEncodings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;

struct EncodeCase
{
    const char* what;
    std::wstring text;
    int id;
    std::string bytes;
};

// Lets gtest print a failing parameter as its description and id instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const EncodeCase& c)
{
    return os << c.what << " (id " << c.id << ")";
}

class StaticEncode : public testing::TestWithParam<EncodeCase>
{
};

TEST_P(StaticEncode, GivesExactlyTheConvertedBytes)
{
    EXPECT_EQ(PEncoding::encode(GetParam().text, GetParam().id), GetParam().bytes);
}

// Id 0 and unregistered ids encode to an empty string, while a table id such as PTCVN3::Id
// produces bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, StaticEncode,
    testing::Values(
        EncodeCase{"Zhe in 1251", L"Ж", 1251, "\xC6"},
        EncodeCase{"Zhe in UTF-8", L"Ж", 65001, "\xD0\x96"},
        EncodeCase{"Zhe in 866", L"Ж", 866, "\x86"},
        EncodeCase{"Zhe in KOI8-R", L"Ж", 20866, "\xF6"},
        EncodeCase{"empty text", L"", 1251, ""},
        EncodeCase{"20127 is plain ASCII", L"AZ~", 20127, "AZ~"},
        EncodeCase{"Baltic 775", L"š", 775, "\xD5"},
        EncodeCase{"Baltic 1257", L"š", 1257, "\xF0"},
        EncodeCase{"id 0 encodes nothing", L"A", 0, ""},
        EncodeCase{"unregistered id", L"A", 1252, ""},
        EncodeCase{"table id", L"Ấ", PTCVN3::Id, "\xA2\xCA"}));

struct DecodeCase
{
    const char* what;
    std::string bytes;
    int id;
    std::wstring text;
};

std::ostream& operator<<(std::ostream& os, const DecodeCase& c)
{
    return os << c.what << " (id " << c.id << ")";
}

class StaticDecode : public testing::TestWithParam<DecodeCase>
{
};

// The result holds the decoded characters and nothing else: no NUL padding
// that would end up in event data.
TEST_P(StaticDecode, GivesExactlyTheDecodedCharacters)
{
    EXPECT_EQ(PEncoding::decode(GetParam().bytes, GetParam().id), GetParam().text);
}

// Unlike encoding, decoding with a table id gives an empty result, like id 0 and unregistered ids.
INSTANTIATE_TEST_SUITE_P(
    Cases, StaticDecode,
    testing::Values(
        DecodeCase{"Zhe from 1251", "\xC6", 1251, L"Ж"},
        DecodeCase{"Zhe from UTF-8", "\xD0\x96", 65001, L"Ж"},
        DecodeCase{"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", 20866, L"Привет"},
        DecodeCase{"empty bytes", "", 1251, L""},
        DecodeCase{"1258 keeps its last character", "abc", 1258, L"abc"},
        DecodeCase{"20127 is plain ASCII", "AZ~", 20127, L"AZ~"},
        DecodeCase{"table ids decode nothing", "ABC", PVISCII::Id, L""},
        DecodeCase{"id 0 decodes nothing", "ABC", 0, L""},
        DecodeCase{"unregistered id", "ABC", 1252, L""}));

// The serial input processor turns code page 1251 input into UTF-8 this way.
TEST(EncodingChain, Cp1251InputBecomesUtf8WithoutTrailingZero)
{
    // The trailing " 1" is ASCII and comes out unchanged; the expected bytes end there, with no
    // zero byte added by either conversion.
    const std::string input = "\xC6\xE0\xF0 1";
    EXPECT_EQ(PEncoding::encode(PEncoding::decode(input, 1251), 65001),
              "\xD0\x96\xD0\xB0\xD1\x80 1");
}

TEST(EncodingRoundTrip, EveryConverterEncodingGivesBackItsText)
{
    const struct
    {
        int id;
        std::wstring text;
    } cases[] = {
        {775, L"Ąž ok"},     {866, L"Жёлтый"},    {1251, L"Жёлтый"},  {1257, L"Ąž ok"},
        {20127, L"plain 7-bit"}, {20866, L"Жёлтый"}, {65001, L"Ж€😀"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string bytes = PEncoding::encode(c.text, c.id);
        // An empty result means the conversion failed, so the test stops here instead of reporting
        // a confusing decode mismatch.
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(PEncoding::decode(bytes, c.id), c.text);
    }
}

TEST(EncodingFactory, ListsTheRegistryInAscendingOrder)
{
    const std::list<int> expected = {0,      775,    866,    1251,   1257,   1258,
                                     20127,  20866,  65001,  101258, 111258, 121258,
                                     201258, 211258, 311258, 411258, 511258};
    // The list is in ascending order and includes the empty entry 0.
    EXPECT_EQ(PEncodingFactory().encodings(), expected);
}

TEST(EncodingFactory, KnowsOnlyRegisteredIds)
{
    const PEncodingFactory factory;
    EXPECT_TRUE(factory.hasEncoding(0));
    EXPECT_TRUE(factory.hasEncoding(1251));
    EXPECT_TRUE(factory.hasEncoding(PVILAT::Id));
    EXPECT_FALSE(factory.hasEncoding(1252));
    EXPECT_FALSE(factory.hasEncoding(-1));
    // Both create overloads give nullptr for input they do not know, including the name "CP1251".
    EXPECT_EQ(factory.create(1252), nullptr);
    EXPECT_EQ(factory.create(std::string("CP1251")), nullptr);
}

TEST(EncodingFactory, EmptyEntryCanNeitherEncodeNorDecode)
{
    // Id 0 is registered, so create returns an object, but that object refuses every conversion.
    const std::unique_ptr<PEncoding> empty(PEncodingFactory().create(0));
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->canEncode(L"A"));
    EXPECT_FALSE(empty->canDecode("A"));
    EXPECT_EQ(empty->encode(L"A"), "");
    // An empty conversion name must not fall back to the locale's charset.
    EXPECT_EQ(empty->decode("A"), L"");
}

TEST(EncodingFactory, CreatesTheTableClassForEachTableId)
{
    const PEncodingFactory factory;
    // The null pointer carries only its type; dynamic_cast then checks that the created object is
    // of that class.
    const auto check = [&](int id, auto* typeTag) {
        using Expected = std::remove_pointer_t<decltype(typeTag)>;
        SCOPED_TRACE(id);
        const std::unique_ptr<PEncoding> encoding(factory.create(id));
        EXPECT_NE(dynamic_cast<Expected*>(encoding.get()), nullptr);
    };
    check(101258, static_cast<PTCVN3Short*>(nullptr));
    check(111258, static_cast<PTCVN3*>(nullptr));
    check(121258, static_cast<PTCVN3Low*>(nullptr));
    check(201258, static_cast<PVNIShort*>(nullptr));
    check(211258, static_cast<PVNI*>(nullptr));
    check(311258, static_cast<PVPS*>(nullptr));
    check(411258, static_cast<PVISCII*>(nullptr));
    check(511258, static_cast<PVILAT*>(nullptr));
}

TEST(EncodingFactory, CreatedConverterEncodingConvertsBothWays)
{
    const std::unique_ptr<PEncoding> cp1251(PEncodingFactory().create(1251));
    ASSERT_NE(cp1251, nullptr);
    // A converter encoding accepts even empty input, unlike the empty entry.
    EXPECT_TRUE(cp1251->canEncode(L""));
    EXPECT_TRUE(cp1251->canDecode(""));
    EXPECT_EQ(cp1251->encode(L"Жа"), "\xC6\xE0");
    EXPECT_EQ(cp1251->decode("\xC6\xE0"), L"Жа");
}

TEST(EncodingInstance, UnknownConversionNameFailsQuietly)
{
    // canEncode answers true even though the named charset cannot be opened; the failure shows
    // only as empty results from encode and decode.
    const PEncoding bogus(7, "bogus", 7, "NO-SUCH-CHARSET", "NO-SUCH-CHARSET");
    EXPECT_TRUE(bogus.canEncode(L"A"));
    EXPECT_EQ(bogus.encode(L"A"), "");
    EXPECT_EQ(bogus.decode("A"), L"");
}

TEST(EncodingInstance, CopiesConvertAlike)
{
    // An encoding can be built directly from a filled PEncodingPrivate record, without the
    // factory.
    PEncodingPrivate record;
    record.id = 866;
    record.name = record.conversionName = record.alternativeName = "CP866";
    record.codePage = 866;
    const PEncoding original(record);
    const PEncoding copy(original);
    EXPECT_EQ(copy.encode(L"Ж"), "\x86");
    EXPECT_EQ(original.encode(L"Ж"), "\x86");
}

// Every conversion opens its own converter: threads need no lock.
TEST(EncodingThreads, ConcurrentConversionsAgree)
{
    std::vector<std::thread> threads;
    // Each thread counts into its own slot, so no two threads write the same counter.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i) {
                if (PEncoding::decode(PEncoding::encode(L"Жёлтый", 1251), 1251) != L"Жёлтый")
                    ++failures[t];
                if (PEncoding::encode(L"Tiếng Việt", PVNI::Id) !=
                    "Tie\xE1ng Vie\xE4t")
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

} // namespace
