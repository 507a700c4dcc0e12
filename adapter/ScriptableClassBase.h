#pragma once
// A page-visible object of the native-messaging host: its id, the state of the request in
// progress, and the output of replies, callbacks, errors and chunks.

#include "CNPVariant.h"

#include <json/value.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A page id or query id: a number from 0 to 4294967295, any fraction cut off. Anything else
// (another kind, a negative or larger number) counts as missing.
bool readUInt32(const Json::Value& value, uint32_t& out);
// A message kind: a number in the signed 32-bit range, any fraction cut off.
bool readInt32(const Json::Value& value, int32_t& out);

class ScriptableClassBase
{
public:
    ScriptableClassBase(const ScriptableClassBase&) = delete;
    ScriptableClassBase& operator=(const ScriptableClassBase&) = delete;
    virtual ~ScriptableClassBase();

    virtual bool HasMethod(const std::string& name);
    virtual bool hasProperty(const std::string& name) = 0;
    virtual bool getProperty(const std::string& name, CNPVariant& value) = 0;
    virtual bool setProperty(const std::string& name, const CNPVariant& value) = 0;
    virtual Json::Value propertyValues(Json::Value& writable) = 0;
    virtual void applyProperties(const Json::Value& properties) = 0;
    virtual bool Construct(const Json::Value& args, Json::Value& result);
    virtual Json::Value toJson() = 0;
    virtual bool invoke(const std::string& method, CNPVariant& params, CNPVariant& result) = 0;
    virtual void sendError(int number, const std::string& text);
    virtual bool handleMessage(Json::Value& message) = 0;
    virtual bool methodsProc(int mode, const std::string& name, CNPVariant& params, CNPVariant& result);
    virtual bool propsProc(int mode, const std::string& name, CNPVariant& value);
    // Writes one message, split into chunk messages when it is too long for the browser;
    // answers the bytes of message text written.
    virtual uint32_t write_message(const std::string& text);
    // The bytes the text takes inside a JSON string as the writer escapes it.
    virtual uint32_t calcLen(const std::string& text);
    virtual void stripMsg(std::string& text);
    virtual void sendMessage(const std::string& name, const Json::Value& data, const Json::Value& value, int kind) = 0;

    // The writer's frame lock.
    static void lock();
    static void unlock();

    uint32_t id() const { return m_id; }
    static int64_t liveObjects() { return m_refCount; }

    // The writer's serialised form; chunk arithmetic depends on it.
    static std::string serialize(const Json::Value& message);
    // Removes trailing line feeds and carriage returns.
    static void stripLineEnds(std::string& text);

    static constexpr uint32_t kFrameLimit = 0xFFFF6;
    static constexpr double kChunkBudget = 1038336.0;

protected:
    ScriptableClassBase();

    // Under the frame lock: callbacks come from component threads.
    void setQueryId(uint32_t queryId);
    uint32_t queryId() const;

    int32_t m_errorCode = 0;
    const uint32_t m_id;
    std::string m_method;
    std::string m_className;
    std::set<std::string> m_methods;
    uint32_t m_queryId = 0;
    int32_t m_callbackCount = 0;
    std::vector<std::string> m_classNames;

private:
    // The bytes of the text each chunk carries: offset and length.
    using Pieces = std::vector<std::pair<std::size_t, std::size_t>>;
    Json::Value chunkEnvelope(uint32_t count, uint32_t num) const;
    Pieces piecesByRatio(const std::string& text);
    // Only when a piece by ratio would escape beyond a frame: each piece as long as its own
    // escaped text lets it be.
    Pieces piecesByEscapedLength(const std::string& text);
    std::vector<std::string> chunkFrames(const std::string& text, const Pieces& pieces);

    static std::atomic<int64_t> m_refCount;
    static std::atomic<uint32_t> s_nextId;
};
