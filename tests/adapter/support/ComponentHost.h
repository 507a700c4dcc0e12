#pragma once

// A host started from a private folder beside a component, greeted as a browser does, with
// the component loaded under the add-in name "AddIn" and one component site created.

#include "HostFolder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What the Init message tells the host about the browser.
constexpr const char* kBrowserVersion = "100.0.4896.60";
constexpr const char* kBrowserUserAgent = "Mozilla/5.0 (X11; Linux x86_64) Chrome/100.0";

// Whether the frame is an "externalEvent" callback.
bool isExternalEvent(const Message& m);

class ComponentHost
{
public:
    using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

    explicit ComponentHost(const std::string& kind = "fake");
    ~ComponentHost();
    ComponentHost(const ComponentHost&) = delete;
    ComponentHost& operator=(const ComponentHost&) = delete;

    // Empties the host log, starts the host, and greets, loads and creates a site; a page
    // locale is set with "setLocale" before loading. The greeting is the Init text given, or
    // one with the version and user agent above.
    void start(const Env& env = {}, const std::string& pageLocale = "", const std::string& initText = "");
    // Another site of the loaded class; answers its id.
    uint32_t createInstance();
    // The last site's description as "createInstance" answered it.
    const Json::Value& description() const { return m_description; }

    // A Call of a page method on a site (the current one by default).
    Json::Value callMessage(const std::string& method, const Json::Value& params,
                            std::optional<uint32_t> queryId = std::nullopt, std::optional<uint32_t> site = std::nullopt) const;
    Message call(const std::string& method, const Json::Value& params, std::optional<uint32_t> site = std::nullopt);
    void send(const Json::Value& message) { m_process->send(message); }
    Message read(std::chrono::milliseconds timeout = std::chrono::seconds(20)) { return m_process->read(timeout); }

    // Closes the input as a browser does, and checks that the host ended cleanly: exit code 0,
    // whole frames, nothing from a sanitizer. Answers the frames that came until the end.
    std::vector<Message> quit();

    // Sends a root Describe and reads until its answer, which the host must give; answers the
    // frames before it.
    std::vector<Message> readUntilDescribed();
    // Destroys the current site; answers the frames that came before a Describe sent after it.
    std::vector<Message> destroySite();

    // Reads the next frame, which must be the current site's "externalEvent" callback with
    // these params.
    void expectExternalEvent(const Json::Value& params);

    uint32_t site() const { return m_site; }
    HostFolder& folder() { return m_folder; }
    HostProcess& process() { return *m_process; }

private:
    HostLock m_lock;
    HostFolder m_folder;
    std::unique_ptr<HostProcess> m_process;
    std::string m_announced;
    Json::Value m_description;
    uint32_t m_site = 0;
    bool m_ended = false;
};
