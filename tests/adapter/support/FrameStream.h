#pragma once

// Reads the host's frames from a pipe on a thread of its own, so that a writer never blocks
// on a full pipe while the test is busy sending, and reassembles chunked messages.

#include <json/value.h>
// Its operator<< makes a failed check print a value as JSON text (else gtest prints its bytes),
// the same in every program that holds a test of these frames.
#include <json/writer.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr uint32_t kBrowserFrameLimit = 1048566;

struct Frame
{
    enum Kind { Text, End, Timeout } kind = Timeout;
    std::string text;
};

class FrameStream
{
public:
    // Takes the read end of a pipe: a descriptor, or a HANDLE on Windows.
    explicit FrameStream(std::intptr_t pipe);
    ~FrameStream();
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    Frame next(std::chrono::milliseconds timeout);
    // Frames longer than a browser takes, and a frame cut off by the end of output.
    std::vector<std::string> violations();

private:
    void run();
    // Per system: the next count bytes; false at the end of output or once the stream stops.
    bool readFully(char* into, std::size_t count);
    void closePipe();

    std::intptr_t m_pipe;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Frame> m_frames;
    std::vector<std::string> m_violations;
};

// One message as the page sees it: chunk messages joined (also chunks of chunks).
struct Message
{
    Frame::Kind kind = Frame::Timeout;
    Json::Value value;
    // The frame text when the message came in one frame; the joined text otherwise.
    std::string text;
    // The chunk envelopes it came in, in arrival order, each "chunk" replaced by its length.
    std::vector<Json::Value> chunks;
    std::vector<std::string> errors;
};

Message readMessage(FrameStream& stream, std::chrono::milliseconds timeout);

bool parseJson(const std::string& text, Json::Value& out);
// A JSON array of the values, in order.
Json::Value jsonArray(std::initializer_list<Json::Value> values);
std::string compactJson(const Json::Value& value);

// Whether actual equals expected, where an expected string "any" stands for any value of a
// member or element that is present. why names the first difference.
bool matchJson(const Json::Value& expected, const Json::Value& actual, std::string& why, const std::string& path = "$");
