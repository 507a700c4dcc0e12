/*
 * Builds a private folder holding the host (hard-linked or copied) and, when a kind is given, a
 * component library placed under the file name the host looks for. options() starts that host with
 * FAKE_JOURNAL pointing into the folder, and the destructor removes the whole folder.
 */
#include "HostFolder.h"

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

std::string componentLibrary(const std::string& kind)
{
    if (kind == "real")
        return REAL_COMPONENT_PATH;
    if (kind == "fake")
        return std::string(FAKE_COMPONENT_DIR) + "/" + FAKE_LIBRARY_PREFIX + "fake_component" + FAKE_LIBRARY_SUFFIX;
    // Each variant is its own library named after the kind; plain "fake" uses the name
    // fake_component instead.
    if (kind == "fake_nocaps" || kind == "fake_nonames" || kind == "fake_noobject" || kind == "fake_nodestroy")
        return std::string(FAKE_COMPONENT_DIR) + "/" + FAKE_LIBRARY_PREFIX + kind + FAKE_LIBRARY_SUFFIX;
    throw std::invalid_argument("no component library of kind " + kind);
}

namespace {

// A hard link where the build lies on the same file system; a copy otherwise.
void place(const std::string& from, const std::string& to)
{
    std::error_code linkFailed;
    fs::create_hard_link(from, to, linkFailed);
    // When the link fails, for instance across file systems, the file is copied instead; copy_file
    // throws if that fails too, so the constructor fails.
    if (linkFailed)
        fs::copy_file(from, to);
}

} // namespace

HostFolder::HostFolder(const std::string& kind) : m_path(makeTempFolder("kestrune-hostdir-"))
{
    place(KESTRUNE_HOST_PATH, host());
    if (!kind.empty())
        place(componentLibrary(kind), component());
}

HostFolder::~HostFolder()
{
    // Errors are ignored so that the destructor never throws.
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
