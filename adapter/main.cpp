// The native-messaging host (KestruneChrLin64, KestruneChrMac64, KestruneChrWin32). The browser
// starts one per connection; it reads length-framed JSON requests on standard input and answers
// on standard output.

#include "AddInServiceEx.h"
#include "AdapterNames.h"
#include "MsgWriter.h"
#include "NativeHost.h"
#include "ObjectHolder.h"

#include <json/reader.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>

namespace {

constexpr uint32_t kMissingId = 0xFFFFFFFF;

// The unit of the escape "\uXXXX" at the position, or -1 when none stands there.
int escapedUnit(const std::string& text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// jsoncpp joins an escaped high surrogate with whatever escape follows it ("\ud800\u0041" gives
// U+10041) and takes the frame for no JSON when no escape follows. Each escaped high surrogate
// that no escaped low one follows is therefore written as its three bytes, the form jsoncpp
// gives a lone low one: the text conversions refuse both with "Invalid code point". A
// backslash outside strings is in a comment or no JSON, so what it escapes is never read.
// False, with nothing written, for a text without one: most frames are read as they came.
bool writeLoneSurrogatesAsBytes(const std::string& text, std::string& out)
{
    out.clear();
    std::size_t copied = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\')
            continue;
        const int unit = escapedUnit(text, at);
        if (unit < 0xD800 || unit > 0xDBFF) {
            ++at; // the escaped character, which escapes nothing itself
            continue;
        }
        const int next = escapedUnit(text, at + 6);
        if (next >= 0xDC00 && next <= 0xDFFF) {
            at += 11;
            continue;
        }
        out.append(text, copied, at - copied);
        out += static_cast<char>(0xED);
        out += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
        copied = at + 6;
        at += 5;
    }
    if (copied == 0)
        return false;
    out.append(text, copied, std::string::npos);
    return true;
}

class MessageLoop
{
public:
    MessageLoop() : m_reader(Json::CharReaderBuilder().newCharReader()) {}

    // False when the page asked to quit.
    bool handle(const std::string& text)
    {
        Json::Value parsed;
        std::string errors;
        std::string mended;
        const std::string& json = writeLoneSurrogatesAsBytes(text, mended) ? mended : text;
        if (!m_reader->parse(json.data(), json.data() + json.size(), &parsed, &errors) || !parsed.isObject())
            return true;
        const Json::Value& message = parsed;
        int32_t kind;
        if (!readInt32(message[kNameType], kind))
            return true;
        uint32_t id = kMissingId;
        if (!readUInt32(message[kNameClsId], id) && !readUInt32(message[kNameDestroy], id))
            id = kMissingId;

        switch (kind) {
        case Init:
            init(message);
            break;
        case Call:
        case SetProperty:
        case GetProperty:
            if (ScriptableClassBase* target = targetFor(id)) {
                try {
                    target->handleMessage(parsed);
                } catch (const lib_exception& e) {
                    target->sendError(kind, e.what());
                }
            }
            break;
        case Describe:
            if (message[kNameCreate].isString() && message[kNameCreate].asString() == "AddInServiceEx")
                m_root = make_object<AddInServiceEx>()->id();
            if (ScriptableClassBase* root = targetFor(kMissingId))
                root->handleMessage(parsed);
            break;
        case Destroy:
            if (id != kMissingId)
                remove_object(id);
            break;
        case Quit:
            return false;
        default:
            break;
        }
        return true;
    }

private:
    void init(const Json::Value& message)
    {
        {
            std::lock_guard<std::mutex> lock(g_browserMutex);
            if (message[kNameVersion].isString())
                g_version = message[kNameVersion].asString();
            if (message[kNameUserAgent].isString()) {
                g_userAgent = message[kNameUserAgent].asString();
                g_wndClassName = windowClassFor(g_userAgent, g_wndClassName);
            }
        }
        m_root = make_object<AddInServiceEx>()->id();
        Json::Value reply(Json::objectValue);
        reply[kNameRetVal] = true;
        reply[kNameType] = InitResult;
        // Written as one frame, never chunked.
        std::string text = ScriptableClassBase::serialize(reply);
        ScriptableClassBase::stripLineEnds(text);
        MsgWriter::get()->write(text);
    }

    // The registered object, else the root service; by id, since the page may destroy the
    // root like any other object.
    ScriptableClassBase* targetFor(uint32_t id) const
    {
        if (ScriptableClassBase* object = id == kMissingId ? nullptr : get_object(id))
            return object;
        return m_root ? get_object(*m_root) : nullptr;
    }

    std::unique_ptr<Json::CharReader> m_reader;
    std::optional<uint32_t> m_root;
};

} // namespace

// Only the count of arguments matters; the browser passes the caller's origin.
int main(int argc, char*[])
{
    if (argc < 2) {
        // Whoever started it by hand learns why it ends; standard output is the browser's.
        std::fprintf(stderr, "%s: no argument: a browser starts this host with its extension's origin\n",
                     nameFilePrj);
        return 1;
    }
    hostPlatformStart();
    MsgWriter::create();
    const std::shared_ptr<MsgWriter> writer = MsgWriter::get();
    const std::string logPath = hostLogPath();
    std::error_code ignored;
    if (!logPath.empty() && std::filesystem::exists(std::filesystem::u8path(logPath), ignored))
        writer->use_log_file(logPath);
    writer->log("Working...");

    MessageLoop loop;
    for (;;) {
        uint32_t length;
        if (std::fread(&length, sizeof length, 1, stdin) != 1) {
            writer->log("stdin closed");
            break;
        }
        std::string text;
        try {
            // The browser sets the length; the buffer stands for whatever it announced.
            std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(length) + 1]());
            const std::size_t got = std::fread(buffer.get(), 1, length, stdin);
            text.assign(buffer.get(), ::strnlen(buffer.get(), got));
        } catch (const std::bad_alloc& e) {
            writer->log(e.what());
            writer->shutdown_service();
            break;
        }
        writer->log(text);
        try {
            if (!loop.handle(text))
                break;
        } catch (const std::exception& e) {
            // One bad message must not end the connection; it goes unanswered.
            writer->log(e.what());
        } catch (...) {
            writer->log("Unknown error");
        }
    }
    // Components and their threads go while the writer still exists.
    ObjectHolder::get()->clear();
    return 0;
}
