/*
 * Drives one host process through a browser-like handshake for tests and then exchanges JSON
 * frames with it. start truncates the host log, launches a HostProcess with the folder's options
 * plus extra variables, greets it, can set a locale, loads the add-in, and creates the first site.
 * Later calls go to m_site unless another site id is passed. Every send and read goes through the
 * one process, so each helper takes the next frame read as its answer. quit closes input, drains
 * the remaining frames and checks how the host ended; the destructor does this if a test did not.
 */
#include "ComponentHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

ComponentHost::ComponentHost(const std::string& kind) : m_folder(kind) {}

ComponentHost::~ComponentHost()
{
    // Quits only if a process was started and quit was not already called, so the exit checks run
    // once.
    if (m_process && !m_ended)
        quit();
    std::error_code ignored;
    // The error_code overload keeps a missing log from throwing inside the destructor.
    std::filesystem::remove(kHostLogPath, ignored);
}

void ComponentHost::start(const Env& env, const std::string& pageLocale, const std::string& initText)
{
    // An empty log means a test sees only lines written during this run.
    std::ofstream(kHostLogPath, std::ios::trunc).close();
    HostProcess::Options options = m_folder.options();
    options.env.insert(options.env.end(), env.begin(), env.end());
    m_process = std::make_unique<HostProcess>(options);

    if (initText.empty()) {
        Json::Value init(Json::objectValue);
        init["type"] = 0;
        init["version"] = kBrowserVersion;
        init["userAgent"] = kBrowserUserAgent;
        send(init);
    } else {
        // Raw text is sent unchanged, so a test can greet with malformed or unusual input.
        m_process->sendText(initText);
    }
    // ASSERT returns from start on failure, so the later steps are skipped.
    ASSERT_EQ(read().value["type"].asInt(), 1);
    if (!pageLocale.empty()) {
        Json::Value params(Json::arrayValue);
        params.append(pageLocale);
        // setLocale is sent to site 0 before any site exists, and its answer must have type 3.
        ASSERT_EQ(call("setLocale", params, 0u).value["type"].asInt(), 3);
    }
    Json::Value params(Json::arrayValue);
    params.append("AddIn");
    params.append("location");
    // The answer comes in two frames: a registerClassName callback whose first param is the class
    // name, then the result, whose retVal.retVal must be true.
    send(callMessage("loadAddIn", params, std::nullopt, 0u));
    const Message announced = read();
    ASSERT_EQ(announced.value["method"].asString(), "registerClassName") << announced.text;
    m_announced = announced.value["params"][0].asString();
    const Message loaded = read();
    ASSERT_EQ(loaded.value["retVal"]["retVal"], Json::Value(true)) << loaded.text;
    m_site = createInstance();
}

uint32_t ComponentHost::createInstance()
{
    Json::Value params(Json::arrayValue);
    params.append(m_announced);
    const Message created = call("createInstance", params, 0u);
    // EXPECT rather than ASSERT, because this function returns a value.
    EXPECT_EQ(created.value["type"].asInt(), 3) << created.text;
    m_description = created.value["retVal"];
    // The answer's cls_id becomes the site id; a missing cls_id gives 0.
    return m_description["cls_id"].asUInt();
}

Json::Value ComponentHost::callMessage(const std::string& method, const Json::Value& params,
                                       std::optional<uint32_t> queryId, std::optional<uint32_t> site) const
{
    Json::Value message(Json::objectValue);
    message["type"] = 2;
    // An explicit site, even 0, overrides the current one.
    message["cls_id"] = site ? *site : m_site;
    message["method"] = method;
    message["params"] = params;
    if (queryId)
        message["query_id"] = *queryId;
    return message;
}

Message ComponentHost::call(const std::string& method, const Json::Value& params, std::optional<uint32_t> site)
{
    // Exactly one frame is read, so a callback sent before the answer is returned in its place.
    send(callMessage(method, params, std::nullopt, site));
    return read();
}

std::vector<Message> ComponentHost::quit()
{
    // Set first so that the destructor does not quit again, even if the checks below fail.
    m_ended = true;
    std::vector<Message> rest;
    m_process->closeInput();
    // Reads until End; a Timeout stops the loop with a failure instead of waiting forever.
    for (Message m = read(); m.kind != Frame::End; m = read()) {
        if (m.kind == Frame::Timeout) {
            ADD_FAILURE() << "the host did not end";
            break;
        }
        rest.push_back(m);
    }
    EXPECT_EQ(m_process->wait(), 0);
    EXPECT_EQ(m_process->violations(), std::vector<std::string>{});
    EXPECT_EQ(m_process->sanitizerReports(), "");
    return rest;
}

std::vector<Message> ComponentHost::readUntilDescribed()
{
    Json::Value describe(Json::objectValue);
    describe["type"] = 4;
    send(describe);
    std::vector<Message> before;
    // The loop stops at the first message of type 5; an End or Timeout frame fails instead.
    for (Message m = read(); m.value["type"].asInt() != 5; m = read()) {
        if (m.kind != Frame::Text) {
            ADD_FAILURE() << "no answer to Describe";
            break;
        }
        before.push_back(m);
    }
    return before;
}

std::vector<Message> ComponentHost::destroySite()
{
    Json::Value destroy(Json::objectValue);
    destroy["type"] = 10;
    destroy["cls_id"] = m_site;
    send(destroy);
    return readUntilDescribed();
}

bool isExternalEvent(const Message& m)
{
    // Both the type and the method name must match.
    return m.value["type"].asInt() == 15 && m.value["method"].asString() == "externalEvent";
}

void ComponentHost::expectExternalEvent(const Json::Value& params)
{
    const Message event = read();
    // EXPECT lets every mismatch be reported in the same run.
    EXPECT_EQ(event.value["type"].asInt(), 15) << event.text;
    EXPECT_EQ(event.value["cls_id"].asUInt(), m_site);
    EXPECT_EQ(event.value["method"].asString(), "externalEvent");
    EXPECT_EQ(event.value["params"], params);
}
