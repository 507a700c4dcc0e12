/*
 * Drives the serial and test-serial input processors with device events built here, and checks the
 * byte parts, event members and previews they pass to the callback. Each test builds a fresh
 * processor and registers a callback that forwards to an EventCollector. It sets parameters before
 * any input arrives, then feeds chunks through deviceInput in order, because framing depends on
 * what earlier chunks left pending. A parameterised suite covers suffix and prefix framing,
 * recoding and Base64 output. Single tests cover the pending-bytes cap, per-part recoding under
 * every split into three reads, a throwing callback, and the preview processor's character names.
 */
#include "PIODeviceEvent.h"
#include "PSerialInputProcessor.h"
#include "PTestSerialInputProcessor.h"
#include "SerialPortInfo.h"

#include "../support/EventCollector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes the length from size() rather than a terminator, so an empty chunk gives an empty array
// and high bytes pass through the reinterpret_cast unchanged.
PByteArray bytes(const std::string& s)
{
    return PByteArray(reinterpret_cast<const unsigned char*>(s.data()),
                      static_cast<unsigned long>(s.size()));
}

// Wraps one chunk as a device event, the way a port read arrives: the payload under "input" plus
// fixed device members, which the member-copy test then looks for on the emitted events.
void feed(PInputProcessor& p, const std::string& chunk)
{
    PIODeviceEvent e;
    e.setValue("input", PVariant(bytes(chunk)));
    e.setValue("dev_id", PVariant("ttyUSB0"));
    e.setValue("dev_type", PVariant("serial"));
    e.setValue("dev_state", PVariant(0));
    e.setValue("dev_alias", PVariant("desk"));
    // dev_hid is set here so that its absence on emitted events shows the serial processor leaves
    // it out.
    e.setValue("dev_hid", PVariant("hid"));
    p.deviceInput(&e);
}

// One framing scenario: the chunks fed in order and the parts the callback must receive, compared
// as a whole vector, so order and count both matter.
struct FramingCase
{
    const char* name;
    std::vector<std::string> chunks;
    // An invalid PVariant for suffix or prefix means that parameter is never set on the processor.
    PVariant suffix; // invalid: not set, the default CR
    PVariant prefix;
    std::vector<std::string> parts;
    // nullptr leaves COMEncoding unset.
    const char* encoding = nullptr;
    // Passed as OutputDataType on every run; in the cases below, 0 gives raw bytes and 1 gives
    // Base64 text per part.
    int outputType = 0;
};

class SerialFramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(SerialFramingTest, ChunksBecomeParts)
{
    const FramingCase& c = GetParam();
    PSerialInputProcessor p;
    EventCollector out;
    p.setCallback([&](PEvent* e) { out.onEvent(e); });
    // Only valid values are applied, so a case with an invalid suffix exercises the processor's
    // default rather than an explicit one.
    if (c.suffix.isValid())
        p.setParameter("Suffix", c.suffix);
    if (c.prefix.isValid())
        p.setParameter("Prefix", c.prefix);
    if (c.encoding)
        p.setParameter("COMEncoding", PVariant(c.encoding));
    p.setParameter("OutputDataType", PVariant(c.outputType));
    // Chunks go in as separate events, so a suffix or a part split across reads must be joined
    // from what the previous chunk left pending.
    for (const std::string& chunk : c.chunks)
        feed(p, chunk);
    EXPECT_EQ(c.parts, out.bytes());
}

const std::string CR = "\r", LF = "\n";

// Example: {"123\r45", "6\r"} emits "123" on the first read and keeps "45" pending until "6\r"
// completes "456". With an empty suffix and prefix "%", each chunk is emitted whole and "34" still
// arrives, so the prefix is neither stripped nor required. "KOI8-R" leaves the bytes as they came,
// while "Windows-1251" recodes them.
INSTANTIATE_TEST_SUITE_P(
    Framing, SerialFramingTest,
    ::testing::Values(
        FramingCase{"suffixSplitAcrossChunks", {"123\r45", "6\r"}, PVariant(), PVariant(), {"123", "456"}},
        FramingCase{"pendingTailJoinsNextChunk", {"123", "45\r678", "\r"}, PVariant(), PVariant(), {"12345", "678"}},
        FramingCase{"crlfSplitBetweenChunks", {"12\r", "\n34\r\n"}, PVariant("\r\n"), PVariant(), {"12", "34"}},
        FramingCase{"twoByteSuffixStringMode", {"12A", "B34AB"}, PVariant("AB"), PVariant(), {"12", "34"}},
        FramingCase{"emptySuffixSendsEachChunkWhole", {"%12", "34"}, PVariant(""), PVariant("%"), {"%12", "34"}},
        FramingCase{"prefixRemoved", {"%123\r"}, PVariant(), PVariant("%"), {"123"}},
        FramingCase{"partWithoutPrefixDropped", {"123\r", "%9\r"}, PVariant(), PVariant("%"), {"9"}},
        FramingCase{"noDelimiterNoPart", {"123"}, PVariant(), PVariant(), {}},
        FramingCase{"emptyChunkIgnored", {"", "1\r"}, PVariant(), PVariant(), {"1"}},
        FramingCase{"windows1251RecodedToUtf8", {"\xC0\xC1\r"}, PVariant(), PVariant(), {"\xD0\x90\xD0\x91"}, "Windows-1251"},
        FramingCase{"otherEncodingLeavesBytes", {"\xC0\xC1\r"}, PVariant(), PVariant(), {"\xC0\xC1"}, "KOI8-R"},
        FramingCase{"base64PerPart", {"12\r"}, PVariant(), PVariant(), {"MTI="}, nullptr, 1}),
    [](const ::testing::TestParamInfo<FramingCase>& info) { return std::string(info.param.name); });

// Both parts come from one chunk, so events 0 and 1 carry the same device members and parameters.
// unprocessed_input holds the whole chunk, not the part.
TEST(SerialInputProcessor, EmittedEventCarriesDeviceMembersAndParameters)
{
    PSerialInputProcessor p;
    EventCollector out;
    p.setCallback([&](PEvent* e) { out.onEvent(e); });
    p.setParameter("DevId", PVariant("InputDevice#000000000001"));
    p.setParameter("EventName", PVariant("Barcode"));
    p.setParameter("EquipmentType", PVariant("СканерШтрихкода"));
    feed(p, "12\r34\r");
    ASSERT_EQ(2u, out.eventCount());
    EXPECT_EQ("ttyUSB0", out.value(0, "dev_id").toStdString());
    EXPECT_EQ("serial", out.value(0, "dev_type").toStdString());
    EXPECT_EQ("desk", out.value(0, "dev_alias").toStdString());
    EXPECT_EQ(0, out.value(0, "dev_hid").type()) << "the serial processor does not copy dev_hid";
    EXPECT_EQ("Barcode", out.value(1, "EventName").toStdString());
    EXPECT_EQ("InputDevice#000000000001", out.value(1, "DevId").toStdString());
    EXPECT_EQ("СканерШтрихкода", out.value(1, "EquipmentType").toStdString());
    EXPECT_EQ("12\r34\r", out.bytes("unprocessed_input")[1]);
    EXPECT_EQ(0, out.value(0, "acceptStatus").type());
}

// A run without suffix that passes the cap is dropped through its end: the suffix that
// finally comes ends the dropped run, not the next scan.
TEST(SerialInputProcessor, PendingBytesWithoutSuffixAreCappedAndDiscardedThroughTheSuffix)
{
    // 128 reads of 8192 bytes make up the 1 MiB of noise named in the case comments.
    const std::string noise(8192, 'A'); // one read of the port
    const struct {
        const char* name;
        std::vector<std::string> after; // what follows 1 MiB of noise
    } cases[] = {
        {"suffix alone, then a scan", {"\r", "123\r"}},
        {"the dropped run's end and a scan in one read", {"AAA\r123\r"}},
        {"the end, then a scan split over reads", {"AA\r12", "3\r"}},
    };
    // A new processor for each case, so the dropped-run state from one case cannot carry into the
    // next.
    for (const auto& c : cases) {
        PSerialInputProcessor p;
        EventCollector out;
        p.setCallback([&](PEvent* e) { out.onEvent(e); });
        for (int i = 0; i < 128; ++i)
            feed(p, noise);
        for (const std::string& chunk : c.after)
            feed(p, chunk);
        // Each case must yield exactly "123": nothing from the noise, and the first suffix after
        // it, split or not, ends the dropped run instead of emitting it.
        const std::vector<std::string> got = out.bytes();
        // EXPECT_TRUE on == is used instead of EXPECT_EQ, so a failure prints only the count and
        // the first size, not a megabyte of bytes.
        EXPECT_TRUE(got == std::vector<std::string>{"123"})
            << c.name << ": " << got.size() << " events, the first of " << (got.empty() ? 0 : got[0].size())
            << " bytes";
    }
}

// Each part is recoded on its own: a byte that the code page does not define loses only
// its own part, however the port happened to split the reads.
TEST(SerialInputProcessor, AnUndecodablePartLosesOnlyItself)
{
    const std::string data = "ABC\r\x98\rDEF\r"; // 0x98 is undefined in Windows-1251
#if defined(_WIN32)
    // The system's conversion fails on nothing: the byte becomes the control character U+0098.
    const std::vector<std::string> expected{"ABC", "\xC2\x98", "DEF"};
#else
    const std::vector<std::string> expected{"ABC", "DEF"};
#endif
    // Every pair of cut points with first ≤ second splits the 10 bytes into three reads, empty
    // reads included: 11·12/2 = 66 runs.
    for (std::size_t first = 0; first <= data.size(); ++first) {
        for (std::size_t second = first; second <= data.size(); ++second) {
            PSerialInputProcessor p;
            EventCollector out;
            p.setCallback([&](PEvent* e) { out.onEvent(e); });
            p.setParameter("COMEncoding", PVariant("Windows-1251"));
            // A read is empty when a cut falls at either end or both cuts coincide; this also
            // exercises the empty-chunk path.
            feed(p, data.substr(0, first));
            feed(p, data.substr(first, second - first));
            feed(p, data.substr(second));
            EXPECT_EQ(expected, out.bytes()) << "split at " << first << ", " << second;
        }
    }
}

// The callback throws on every call. The processor must keep working and still deliver the next
// chunk's part.
TEST(SerialInputProcessor, ACallbackThatThrowsDropsTheItemOnly)
{
    PSerialInputProcessor p;
    int calls = 0;
    p.setCallback([&](PEvent*) {
        ++calls;
        throw std::runtime_error("sink failed");
    });
    feed(p, "1\r2\r");
    // GE rather than EQ: whether "2" from the same chunk is delivered after "1" throws is left
    // open.
    EXPECT_GE(calls, 1);
    feed(p, "3\r");
    EXPECT_GE(calls, 2);
}

// One preview scenario: a chunk and output type go in; the text under "input" and the bytes under
// "unprocessed_input" come out.
struct PreviewCase
{
    const char* name;
    std::string chunk;
    int outputType;
    std::string preview;
    std::string unprocessed;
};

class TestSerialPreviewTest : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(TestSerialPreviewTest, ChunkShownAsPreview)
{
    const PreviewCase& c = GetParam();
    PTestSerialInputProcessor p;
    EventCollector out;
    p.setCallback([&](PEvent* e) { out.onEvent(e); });
    p.setParameter("OutputDataType", PVariant(c.outputType));
    feed(p, c.chunk);
    // The test processor emits exactly one event for a non-empty chunk, whatever suffixes it
    // holds.
    ASSERT_EQ(1u, out.eventCount());
    EXPECT_EQ(c.preview, out.value(0, "input").toStdString());
    EXPECT_EQ(c.unprocessed, out.bytes("unprocessed_input")[0]);
}

// With outputType 1, both the preview and unprocessed_input become the Base64 of the chunk. With
// 0, the control bytes are shown by quoted name while unprocessed_input keeps the raw bytes.
INSTANTIATE_TEST_SUITE_P(
    Preview, TestSerialPreviewTest,
    ::testing::Values(PreviewCase{"controlNames", "1\r\x1D", 0, "1'CR''GS'", "1\r\x1D"},
                      PreviewCase{"base64", "1\r\x1D", 1, "MQ0d", "MQ0d"},
                      PreviewCase{"spaceAndDel", " A\x7F", 0, "'SPACE'A'DEL'", " A\x7F"}),
    [](const ::testing::TestParamInfo<PreviewCase>& info) { return std::string(info.param.name); });

// An empty chunk yields no event. PreviewMode 16 switches the test processor to framing, so "3"
// and "4" from two reads join into one part at the default suffix.
TEST(TestSerialInputProcessor, EmptyChunkIsNotPassedOnAndMode16Frames)
{
    PTestSerialInputProcessor p;
    EventCollector out;
    p.setCallback([&](PEvent* e) { out.onEvent(e); });
    feed(p, "");
    EXPECT_EQ(0u, out.eventCount());
    p.setParameter("PreviewMode", PVariant(16));
    feed(p, "12\r3");
    feed(p, "4\r");
    EXPECT_EQ((std::vector<std::string>{"12", "34"}), out.bytes());
}

// getCharName names control characters, space and DEL, and returns "" for printable and high
// bytes. getCharPreview quotes a name, or returns the character itself when there is none.
TEST(CharNames, ControlCharactersHaveNamesOthersNone)
{
    EXPECT_EQ("NUL", getCharName(0));
    EXPECT_EQ("CR", getCharName(13));
    EXPECT_EQ("GS", getCharName(29));
    EXPECT_EQ("SPACE", getCharName(32));
    EXPECT_EQ("DEL", getCharName(127));
    EXPECT_EQ("", getCharName('A'));
    EXPECT_EQ("", getCharName(static_cast<char>(0xC0)));
    EXPECT_EQ("'CR'", getCharPreview('\r'));
    EXPECT_EQ("A", getCharPreview('A'));
}

} // namespace
