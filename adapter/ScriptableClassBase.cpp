#include "ScriptableClassBase.h"

#include "AdapterNames.h"
#include "MsgWriter.h"

#include <json/writer.h>

#include <cmath>

namespace {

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

ScriptableClassBase::ScriptableClassBase() : m_id(s_nextId++)
{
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
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
}

uint32_t ScriptableClassBase::calcLen(const std::string& text)
{
    Json::Value full(Json::objectValue), empty(Json::objectValue);
    full[kNameChunkData] = text;
    empty[kNameChunkData] = "";
    return static_cast<uint32_t>(serialize(full).size() - serialize(empty).size());
}

uint32_t ScriptableClassBase::write_message(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(MsgWriter::frameMutex());
    const std::shared_ptr<MsgWriter> writer = MsgWriter::get();
    const std::size_t n = text.size();
    if (n <= kFrameLimit) {
        if (writer)
            writer->write(text);
        return static_cast<uint32_t>(n);
    }

    const uint32_t c = calcLen(text);
    const double piece = static_cast<double>(n) / c * kChunkBudget;
    uint32_t count = static_cast<uint32_t>(std::ceil(c / piece));
    Json::Value envelope(Json::objectValue);
    envelope[kNameType] = Chunk;
    envelope[kNameChunkData] = "";
    envelope[kNameChunkCount] = count;
    envelope[kNameChunkNum] = 0;
    envelope[kNameQueryId] = m_queryId;
    const std::size_t pieceLen = static_cast<std::size_t>(piece - serialize(envelope).size());
    if (static_cast<std::size_t>(count) * pieceLen < n) {
        count = static_cast<uint32_t>((n + pieceLen - 1) / pieceLen);
        envelope[kNameChunkCount] = count;
    }

    uint32_t total = 0;
    for (uint32_t i = 1; i <= count; ++i) {
        const std::size_t offset = static_cast<std::size_t>(i - 1) * pieceLen;
        envelope[kNameChunkData] = offset < n ? text.substr(offset, pieceLen) : std::string();
        envelope[kNameChunkNum] = i;
        std::string chunk = serialize(envelope);
        stripMsg(chunk);
        total += write_message(chunk);
    }
    return total;
}

void ScriptableClassBase::sendError(int number, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(MsgWriter::frameMutex());
    Json::Value message(Json::objectValue);
    message[kNameType] = Error;
    message[kNameClsId] = m_id;
    message[kNameErrorNum] = m_errorCode != 0 ? m_errorCode : number;
    message[kNameErrorDescr] = text;
    message[kNameQueryId] = m_queryId;
    std::string serialized = serialize(message);
    stripMsg(serialized);
    write_message(serialized);
    m_errorCode = 0;
}
