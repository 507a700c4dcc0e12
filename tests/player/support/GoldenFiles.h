#pragma once
// The expected texts the settings tests compare with, kept under tests/player/data.

#include <fstream>
#include <sstream>
#include <string>

namespace golden {

// The text a new settings page prints.
inline const std::string kNewPage = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings/>\n";

inline std::string read(const std::string& name)
{
    std::string dir = __FILE__;
    dir.erase(dir.find_last_of('/') + 1);
    std::ifstream in(dir + "../data/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace golden
