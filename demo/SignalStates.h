#pragma once
// The signal states that the probe (signal_state.c) and the tests' shells record, a line each:
// "<role> <pid> <blocked> <ignored>", the masks in hexadecimal as /proc shows them, bit n - 1
// for signal n.

#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace signalstates {

inline std::uint64_t bit(int signal)
{
    return std::uint64_t{1} << (signal - 1);
}

inline std::uint64_t setOf(const std::vector<int>& signals)
{
    std::uint64_t set = 0;
    for (const int signal : signals)
        set |= bit(signal);
    return set;
}

// The C library keeps its internal signals (32 up to SIGRTMIN) to itself, and its posix_spawn
// ignores them in every child: not part of the state a program passes on.
inline std::uint64_t withoutInternal(std::uint64_t set)
{
    for (int signal = 32; signal < SIGRTMIN; ++signal)
        set &= ~bit(signal);
    return set;
}

struct Record
{
    std::string role;
    long pid = 0;
    std::uint64_t blocked = 0;
    std::uint64_t ignored = 0;
};

inline std::vector<Record> records(const std::string& text)
{
    std::vector<Record> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Record record;
        std::string blocked, ignored;
        if (fields >> record.role >> record.pid >> blocked >> ignored) {
            record.blocked = std::strtoull(blocked.c_str(), nullptr, 16);
            record.ignored = std::strtoull(ignored.c_str(), nullptr, 16);
            all.push_back(record);
        }
    }
    return all;
}

// The first record of the role; pid 0 if there is none.
inline Record first(const std::string& text, const std::string& role = "self")
{
    for (const Record& record : records(text))
        if (record.role == role)
            return record;
    return Record{};
}

inline std::string contents(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace signalstates
