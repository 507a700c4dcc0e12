#pragma once

// Helpers for tests that read the log files a device writes.

#include "Occurrences.h"
#include "PPropertyBag.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

inline PPropertyBag bagOf(std::initializer_list<std::pair<const char*, PVariant>> values)
{
    PPropertyBag bag;
    for (const auto& v : values)
        bag.addValue(PString(v.first), v.second);
    return bag;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// A fresh folder for log files, removed with everything in it.
class TempDir
{
public:
    // A name nobody holds yet: creating a folder fails when it exists, so another user's
    // folder in a shared temporary directory is never taken.
    TempDir()
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path base = fs::temp_directory_path(ec);
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 100 && path_.empty() && !ec; ++attempt) {
            const fs::path candidate =
                base / ("kestrune-log-" + std::to_string(stamp) + "-" + std::to_string(attempt));
            if (fs::create_directory(candidate, ec))
                path_ = candidate.string();
        }
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

#if !defined(_WIN32)
// Points XDG_STATE_HOME of this process at a fresh folder while it lives, so that the log
// folder of a component hosted by a browser ($XDG_STATE_HOME/kestrune) is never the user's own.
class StateHome
{
public:
    StateHome()
    {
        if (const char* old = std::getenv("XDG_STATE_HOME"))
            old_ = old;
        ::setenv("XDG_STATE_HOME", dir_.path().c_str(), 1);
    }
    ~StateHome()
    {
        if (old_.empty())
            ::unsetenv("XDG_STATE_HOME");
        else
            ::setenv("XDG_STATE_HOME", old_.c_str(), 1);
    }
    StateHome(const StateHome&) = delete;
    StateHome& operator=(const StateHome&) = delete;

    const std::string& path() const { return dir_.path(); }
    // The component's file for a "LogFilePath": its base name in the log folder.
    std::string logFile(const std::string& logFilePath) const
    {
        return path() + "/kestrune/" + logFilePath.substr(logFilePath.rfind('/') + 1);
    }

private:
    TempDir dir_;
    std::string old_;
};
#endif
