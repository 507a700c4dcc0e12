/*
 * Gives page-visible objects their base behaviour: ids from one shared counter, range-checked
 * number readers for message fields, query ids guarded by the frame lock, and the output path.
 * write_message sends a text as a single frame when it fits kFrameLimit. Otherwise it splits the
 * text into chunk envelopes, first in even lengths from the text's escape ratio and, if any frame
 * is still too long, by walking the bytes with per-byte escape costs. Errors are formatted and
 * written under the same lock.
 */
#include "ScriptableClassBase.h"

#include "AdapterNames.h"
#include "MsgWriter.h"

#include <json/writer.h>

#include <algorithm>
#include <cmath>

namespace {

// The fraction is cut before the range test, so 4294967295.9 passes as 4294967295 and -0.5 as 0.
// NaN fails both comparisons, and infinities fall outside any range.
bool readTruncated(const Json::Value& value, double low, double high, double& out)
{
    if (!value.isNumeric())
        return false;
    out = std::trunc(value.asDouble());
    return out >= low && out <= high;
}

} // namespace

bool readUInt32(const Json::Value& value, uint32_t& out)
{
    double v;
    if (!readTruncated(value, 0.0, 4294967295.0, v))
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool readInt32(const Json::Value& value, int32_t& out)
{
    double v;
    if (!readTruncated(value, -2147483648.0, 2147483647.0, v))
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

std::atomic<int64_t> ScriptableClassBase::m_refCount{0};
std::atomic<uint32_t> ScriptableClassBase::s_nextId{0};

// Ids start at 0 and follow creation order across all subclasses; the atomic increment keeps them
// distinct between threads.
ScriptableClassBase::ScriptableClassBase() : m_id(s_nextId++)
{
    // Counts live objects for liveObjects.
    ++m_refCount;
}

ScriptableClassBase::~ScriptableClassBase()
{
    --m_refCount;
}

void ScriptableClassBase::lock()
{
    MsgWriter::frameMutex().lock();
}

void ScriptableClassBase::unlock()
{
    MsgWriter::frameMutex().unlock();
}

void ScriptableClassBase::setQueryId(uint32_t queryId)
{
    // The frame mutex is recursive, so this also works from code that already holds it through
    // lock().
    std::lock_guard<std::recursive_mutex> lock(MsgWriter::frameMutex());
    m_queryId = queryId;
}

uint32_t ScriptableClassBase::queryId() const
{
    std::lock_guard<std::recursive_mutex> lock(MsgWriter::frameMutex());
    return m_queryId;
}

bool ScriptableClassBase::HasMethod(const std::string& name)
{
    CNPVariant params, result;
    return methodsProc(1, name, params, result);
}

// By default an object cannot be constructed; subclasses override this.
bool ScriptableClassBase::Construct(const Json::Value&, Json::Value&)
{
    return false;
}

bool ScriptableClassBase::methodsProc(int, const std::string&, CNPVariant&, CNPVariant&)
{
    return false;
}

bool ScriptableClassBase::propsProc(int, const std::string&, CNPVariant&)
{
    return false;
}

std::string ScriptableClassBase::serialize(const Json::Value& message)
{
    // Built once and shared. Only comment output is turned off, so the default formatting stays,
    // and calcLen measures with that same formatting.
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["commentStyle"] = "None";
        return b;
    }();
    return Json::writeString(builder, message);
}

void ScriptableClassBase::stripMsg(std::string& text)
{
    stripLineEnds(text);
}

void ScriptableClassBase::stripLineEnds(std::string& text)
{
    // Only the end is stripped; line ends inside the text are kept.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
}

uint32_t ScriptableClassBase::calcLen(const std::string& text)
{
    // The escaped size is measured by difference: the same object is serialised with the text and
    // with an empty string. For example, a quote between two letters serialises as four bytes,
    // because the quote becomes backslash-quote, so the answer is 4.
    Json::Value full(Json::objectValue), empty(Json::objectValue);
    full[kNameChunkData] = text;
    empty[kNameChunkData] = "";
    return static_cast<uint32_t>(serialize(full).size() - serialize(empty).size());
}

uint32_t ScriptableClassBase::write_message(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(MsgWriter::frameMutex());
    const std::shared_ptr<MsgWriter> writer = MsgWriter::get();
    // A short text goes out unchanged; the returned size is the text's size even when no writer
    // exists.
    if (text.size() <= kFrameLimit) {
        if (writer)
            writer->write(text);
        return static_cast<uint32_t>(text.size());
    }

    // A page joins the chunks of one "query_id" by "num" up to "count": every chunk is made
    // before the first goes out, so that the count is exact, and each is a single frame.
    std::vector<std::string> frames = chunkFrames(text, piecesByRatio(text));
    // The ratio split assumes escaping is spread evenly. A run of heavily escaped bytes can push
    // one frame past the limit, and then every piece is recomputed by the byte walk.
    const bool fit = std::all_of(frames.begin(), frames.end(),
                                 [](const std::string& frame) { return frame.size() <= kFrameLimit; });
    if (!fit)
        frames = chunkFrames(text, piecesByEscapedLength(text));
    uint32_t total = 0;
    for (const std::string& frame : frames) {
        if (writer)
            writer->write(frame);
        // The total counts the bytes of the chunk frames, envelopes included, not of the original
        // text.
        total += static_cast<uint32_t>(frame.size());
    }
    return total;
}

Json::Value ScriptableClassBase::chunkEnvelope(uint32_t count, uint32_t num) const
{
    Json::Value envelope(Json::objectValue);
    envelope[kNameType] = Chunk;
    envelope[kNameChunkData] = "";
    envelope[kNameChunkCount] = count;
    envelope[kNameChunkNum] = num;
    // Chunks carry the current query id, so the page joins them to the reply being sent.
    envelope[kNameQueryId] = m_queryId;
    return envelope;
}

ScriptableClassBase::Pieces ScriptableClassBase::piecesByRatio(const std::string& text)
{
    // Pieces of one length, from the text's average escape ratio.
    const std::size_t n = text.size();
    const uint32_t c = calcLen(text);
    // n / c is raw bytes per escaped byte, so piece is the raw length whose escaped form comes to
    // about kChunkBudget.
    const double piece = static_cast<double>(n) / c * kChunkBudget;
    // Example: with n = 3000000 and c = 4000000, piece = 0.75 * 1038336 = 778752, and count =
    // ceil(4000000 / 778752) = ceil(5.14) = 6.
    uint32_t count = static_cast<uint32_t>(std::ceil(c / piece));
    // The size of a serialised envelope with this count and num 0 is taken out of each piece.
    const std::size_t pieceLen = static_cast<std::size_t>(piece - serialize(chunkEnvelope(count, 0)).size());
    // When count pieces would not cover the text, the count grows to ceil(n / pieceLen), so no
    // byte is left out.
    if (static_cast<std::size_t>(count) * pieceLen < n)
        count = static_cast<uint32_t>((n + pieceLen - 1) / pieceLen);
    Pieces pieces;
    for (uint32_t i = 0; i < count; ++i) {
        // Offsets are clamped to n, so surplus pieces come out empty instead of reading past the
        // text.
        const std::size_t offset = std::min(static_cast<std::size_t>(i) * pieceLen, n);
        pieces.emplace_back(offset, std::min(pieceLen, n - offset));
    }
    return pieces;
}

ScriptableClassBase::Pieces ScriptableClassBase::piecesByEscapedLength(const std::string& text)
{
    // Room for a piece's escaped text in an envelope whose numbers take their widest form.
    const std::size_t room = static_cast<std::size_t>(kChunkBudget) -
                             serialize(chunkEnvelope(UINT32_MAX, UINT32_MAX)).size();
    // Escaping treats each ASCII character alone; no other byte takes more than six.
    uint32_t cost[0x80];
    // The cost of each ASCII byte is measured once through calcLen; for example, a letter costs 1
    // and a quote costs 2.
    for (int ch = 0; ch < 0x80; ++ch)
        cost[ch] = calcLen(std::string(1, static_cast<char>(ch)));
    const uint32_t beyondAscii = 6;

    Pieces pieces;
    for (std::size_t offset = 0; offset < text.size();) {
        std::size_t length = 0;
        // The piece grows until its summed cost passes room. The byte that passes it is not
        // counted, because break exits before length is incremented.
        for (std::size_t escaped = 0; offset + length < text.size(); ++length) {
            const auto byte = static_cast<unsigned char>(text[offset + length]);
            escaped += byte < 0x80 ? cost[byte] : beyondAscii;
            if (escaped > room)
                break;
        }
        // The bound above is checked against the exact escaped length.
        while (length > 1 && calcLen(text.substr(offset, length)) > room)
            length /= 2;
        // Each piece has at least one byte, so the loop always advances, even when one byte alone
        // exceeds room.
        length = std::max<std::size_t>(length, 1);
        pieces.emplace_back(offset, length);
        offset += length;
    }
    return pieces;
}

std::vector<std::string> ScriptableClassBase::chunkFrames(const std::string& text, const Pieces& pieces)
{
    // One envelope is reused for every chunk: only the data and num change, and count equals the
    // number of pieces.
    Json::Value envelope = chunkEnvelope(static_cast<uint32_t>(pieces.size()), 0);
    std::vector<std::string> frames;
    frames.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        envelope[kNameChunkData] = text.substr(pieces[i].first, pieces[i].second);
        // Chunk numbers run from 1 to count.
        envelope[kNameChunkNum] = static_cast<uint32_t>(i + 1);
        frames.push_back(serialize(envelope));
        stripMsg(frames.back());
    }
    return frames;
}

void ScriptableClassBase::sendError(int number, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(MsgWriter::frameMutex());
    Json::Value message(Json::objectValue);
    message[kNameType] = Error;
    message[kNameClsId] = m_id;
    // An error code set by the current request overrides the number passed in. It is reset after
    // sending, so the next error carries its own number.
    message[kNameErrorNum] = m_errorCode != 0 ? m_errorCode : number;
    message[kNameErrorDescr] = text;
    message[kNameQueryId] = m_queryId;
    std::string serialized = serialize(message);
    stripMsg(serialized);
    write_message(serialized);
    m_errorCode = 0;
}
