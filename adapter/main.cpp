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

class MessageLoop
{
public:
    MessageLoop() : m_reader(Json::CharReaderBuilder().newCharReader()) {}

    // False when the page asked to quit.
    bool handle(const std::string& text)
    {
        Json::Value parsed;
        std::string errors;
        if (!m_reader->parse(text.data(), text.data() + text.size(), &parsed, &errors) || !parsed.isObject())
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
