// The host with the real component beside it: the page names the log file, but under a browser
// the log stays in the user's folder whatever the browser's Init said, and the file named is
// untouched, also when Open then fails.

#include "ComponentHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(BrowserHostedLog, StaysInTheUsersFolderWhateverTheBrowserSays)
{
    // An unpaired surrogate is what Chromium passes on from navigator.userAgent.
    const char* const inits[] = {
        R"({"type":0,"version":"100.0","userAgent":"Mozilla/5.0 \udc00"})",
        R"({"type":0,"version":"\udc00","userAgent":"Mozilla/5.0"})",
        R"({"type":0,"version":100,"userAgent":null})",
    };
    for (const char* init : inits) {
        SCOPED_TRACE(init);
        ComponentHost host("real");
        ComponentHost::Env env;
        const std::string folder = browserLogFolder(host.folder().path(), env);
        // Named after the host's private folder: the user's folder may be shared.
        const std::string name = std::filesystem::u8path(host.folder().path()).filename().u8string() + ".txt";
        const std::string victim = pathIn(host.folder().path(), name);
        std::ofstream(victim, std::ios::binary) << "keep\n";
        host.start(env, "", init);
        for (const Json::Value& setting : {jsonArray({"SetParameter", "LogType", 0}),
                                           jsonArray({"SetParameter", "LogFilePath", victim}),
                                           jsonArray({"SetParameter", "Port", "kestrune-no-such-port"})})
            EXPECT_EQ(host.call("callExt", setting).value["retVal"], Json::Value(true));
        const Message opened = host.call("callExt", jsonArray({"Open", Json::Value()}));
        EXPECT_EQ(opened.value["retVal"], Json::Value(false)) << opened.text;
        EXPECT_EQ(readAll(victim), "keep\n");
        const std::string logged = pathIn(folder, name);
        EXPECT_EQ(readAll(logged).rfind("log opened ", 0), 0u) << logged;
        host.quit();
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::u8path(logged), ignored);
    }
}

} // namespace
