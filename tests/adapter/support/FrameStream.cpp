/*
 * Reads length-prefixed frames from a pipe on a background thread and queues them for test
 * readers, then joins chunked messages and compares JSON. The thread started in the constructor
 * reads a raw uint32 length and then that many bytes, queues each frame under m_mutex and wakes
 * waiters on m_ready. A failed read queues End and stops the thread. next hands frames out in
 * order with a timeout. readMessage builds on next, joining frames of type 17 into one message and
 * recording protocol errors. matchJson compares an expected value against an actual one, using
 * "any" as a wildcard.
 */
#include "FrameStream.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

FrameStream::FrameStream(std::intptr_t pipe) : m_pipe(pipe)
{
    m_thread = std::thread([this] { run(); });
}

FrameStream::~FrameStream()
{
    m_stopping = true;
    m_thread.join();
    // The pipe is closed only after the thread that reads it has been joined.
    closePipe();
}

void FrameStream::run()
{
    for (;;) {
        uint32_t length = 0;
        Frame frame;
        // The length is copied from raw bytes in host byte order; if this read fails, the frame
        // stays non-Text and becomes End below.
        if (readFully(reinterpret_cast<char*>(&length), sizeof length)) {
            frame.text.resize(length);
            if (readFully(&frame.text[0], length)) {
                frame.kind = Frame::Text;
            } else {
                std::lock_guard<std::mutex> lock(m_mutex);
                // A truncated frame is recorded as a violation and then treated as the end of
                // output.
                m_violations.push_back("output ended inside a frame of " + std::to_string(length) + " bytes");
            }
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // An oversized frame is still delivered; only a violation is recorded.
        if (frame.kind == Frame::Text && length > kBrowserFrameLimit)
            m_violations.push_back("frame of " + std::to_string(length) + " bytes");
        if (frame.kind != Frame::Text)
            frame.kind = Frame::End;
        m_frames.push_back(std::move(frame));
        m_ready.notify_all();
        // The thread stops right after queuing End, so no frame ever follows it.
        if (m_frames.back().kind == Frame::End)
            return;
    }
}

Frame FrameStream::next(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate handles spurious wakeups; on timeout a default Frame is returned.
    if (!m_ready.wait_for(lock, timeout, [this] { return !m_frames.empty(); }))
        return Frame{};
    Frame frame = m_frames.front();
    // The end stays for every later reader.
    if (frame.kind != Frame::End)
        m_frames.pop_front();
    return frame;
}

std::vector<std::string> FrameStream::violations()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_violations;
}

Json::Value jsonArray(std::initializer_list<Json::Value> values)
{
    Json::Value a(Json::arrayValue);
    for (const Json::Value& v : values)
        a.append(v);
    return a;
}

bool parseJson(const std::string& text, Json::Value& out)
{
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
}

std::string compactJson(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    // Empty indentation gives single-line text for error messages.
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

Message readMessage(FrameStream& stream, std::chrono::milliseconds timeout)
{
    // count and queryId come from the first chunk, next is the num expected next, and joined holds
    // the chunk text so far.
    struct Sequence
    {
        Json::UInt count;
        Json::Value queryId;
        Json::UInt next;
        std::string joined;
    };
    // open works as a stack: a num 1 chunk starts a sequence on top of any open one, and finished
    // text is parsed again in the inner loop. For count 2: num 1 pushes {2, q, 1, ""} and appends
    // "ab", then the loop waits for the next frame; num 2 matches and appends "cd", and "abcd" is
    // parsed as the message.
    std::vector<Sequence> open;
    Message message;
    for (;;) {
        Frame frame = stream.next(timeout);
        if (frame.kind != Frame::Text) {
            message.kind = frame.kind;
            // End or Timeout inside a sequence adds an error but still returns that kind.
            if (!open.empty())
                message.errors.push_back("chunk sequence not finished");
            return message;
        }
        std::string text = std::move(frame.text);
        for (;;) {
            Json::Value value;
            if (!parseJson(text, value) || !value.isObject()) {
                message.errors.push_back("not a JSON object: " + text.substr(0, 200));
                message.kind = Frame::Text;
                return message;
            }
            // An absent type is null, so it is not equal to 17 and the value is taken as an
            // ordinary message.
            if (value["type"] != 17) {
                // The message is returned despite the error, and open sequences are dropped.
                if (!open.empty())
                    message.errors.push_back("message inside a chunk sequence");
                message.kind = Frame::Text;
                message.value = std::move(value);
                message.text = std::move(text);
                return message;
            }
            const Json::UInt num = value["num"].asUInt();
            const Json::UInt count = value["count"].asUInt();
            if (num == 1)
                open.push_back(Sequence{count, value["query_id"], 1, std::string()});
            if (open.empty()) {
                message.errors.push_back("chunk " + std::to_string(num) + " without its first");
                message.kind = Frame::Text;
                return message;
            }
            Sequence& top = open.back();
            // A mismatch is recorded but the chunk is still appended, so the joined text stays
            // whole.
            if (num != top.next || count != top.count || value["query_id"] != top.queryId)
                message.errors.push_back("chunk out of sequence: " + compactJson(value).substr(0, 200));
            top.joined += value["chunk"].asString();
            ++top.next;
            // In chunks the text is replaced by its length, so tests can check sizes without the
            // payload.
            value["chunk"] = static_cast<Json::UInt>(value["chunk"].asString().size());
            message.chunks.push_back(value);
            // Not the last chunk: break to read the next frame.
            if (num < count)
                break;
            text = std::move(top.joined);
            open.pop_back();
        }
    }
}

bool matchJson(const Json::Value& expected, const Json::Value& actual, std::string& why, const std::string& path)
{
    // "any" matches any value that is present; a missing member still fails above it.
    if (expected.isString() && expected.asString() == "any")
        return true;
    if (expected.isObject() && actual.isObject()) {
        for (const std::string& name : expected.getMemberNames()) {
            if (!actual.isMember(name)) {
                why = path + "." + name + " missing";
                return false;
            }
            if (!matchJson(expected[name], actual[name], why, path + "." + name))
                return false;
        }
        // Extra members in actual fail the match, so the key sets must be equal.
        for (const std::string& name : actual.getMemberNames()) {
            if (!expected.isMember(name)) {
                why = path + "." + name + " not expected: " + compactJson(actual[name]);
                return false;
            }
        }
        return true;
    }
    if (expected.isArray() && actual.isArray()) {
        if (expected.size() != actual.size()) {
            why = path + " has " + std::to_string(actual.size()) + " elements, expected " +
                  std::to_string(expected.size());
            return false;
        }
        for (Json::ArrayIndex i = 0; i < expected.size(); ++i)
            if (!matchJson(expected[i], actual[i], why, path + "[" + std::to_string(i) + "]"))
                return false;
        return true;
    }
    // Scalars and mismatched kinds fall back to Json::Value equality.
    if (expected != actual) {
        why = path + " is " + compactJson(actual) + ", expected " + compactJson(expected);
        return false;
    }
    return true;
}
