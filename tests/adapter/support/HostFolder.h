#pragma once

// A private folder holding the host and, beside it, a library under the component's file
// name: the fake component, one of its variants, the real component, or nothing.

#include "HostProcess.h"

#include <string>

// The component's file name, which the host of this build looks for beside itself.
constexpr const char* kComponentFileName = KESTRUNE_COMPONENT_FILE_NAME;

// The library built for a kind: "fake", "fake_nocaps", "fake_nonames", "fake_noobject",
// "fake_nodestroy" or "real"; throws for another kind.
std::string componentLibrary(const std::string& kind);

class HostFolder
{
public:
    // An empty kind leaves the component out.
    explicit HostFolder(const std::string& kind);
    ~HostFolder();
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string host() const { return pathIn(m_path, kHostName); }
    // The component's file as the host names it.
    std::string component() const { return pathIn(m_path, kComponentFileName); }
    // The fake component's journal, which options() points it to.
    std::string journalPath() const { return pathIn(m_path, "journal.txt"); }
    std::string journal() const { return readAll(journalPath()); }
    // Options that start this folder's host with the journal set.
    HostProcess::Options options() const;

private:
    std::string m_path;
};
