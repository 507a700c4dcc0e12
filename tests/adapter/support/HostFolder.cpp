#include "HostFolder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

std::string componentLibrary(const std::string& kind)
{
    if (kind == "real")
        return REAL_COMPONENT_PATH;
    if (kind == "fake")
        return std::string(FAKE_COMPONENT_DIR) + "/libfake_component.so";
    if (kind == "fake_nocaps" || kind == "fake_nonames" || kind == "fake_noobject")
        return std::string(FAKE_COMPONENT_DIR) + "/lib" + kind + ".so";
    throw std::invalid_argument("no component library of kind " + kind);
}

namespace {

// A hard link where the build lies on the same file system; a copy otherwise.
void place(const std::string& from, const std::string& to)
{
    std::error_code linkFailed;
    fs::create_hard_link(from, to, linkFailed);
    if (linkFailed)
        fs::copy_file(from, to);
}

} // namespace

HostFolder::HostFolder(const std::string& kind)
{
    char dir[] = "/tmp/kestrune-hostdir-XXXXXX";
    if (!::mkdtemp(dir))
        throw std::runtime_error("mkdtemp failed");
    m_path = dir;
    place(KESTRUNE_HOST_PATH, host());
    if (!kind.empty())
        place(componentLibrary(kind), m_path + "/" + kComponentFileName);
}

HostFolder::~HostFolder()
{
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

HostProcess::Options HostFolder::options() const
{
    HostProcess::Options options;
    options.program = host();
    options.env.push_back({"FAKE_JOURNAL", journalPath()});
    return options;
}
