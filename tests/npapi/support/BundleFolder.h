#pragma once
// A private folder standing for the plug-in's own bundle: its "PlugIns" folder holds the
// component bundles the test copies in, and the CoreFoundation stand-in knows it by the
// plug-in's identifier until the folder goes.

#include "CoreFoundationStandIn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class BundleFolder
{
public:
    BundleFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-npapi-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "no temporary folder";
        m_root = pattern;
        std::filesystem::create_directories(m_root / "PlugIns");
        macos_standin::registerBundle("tovik.ExtCompAdapter", m_root.string());
    }
    ~BundleFolder()
    {
        macos_standin::forgetBundles();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    BundleFolder(const BundleFolder&) = delete;
    BundleFolder& operator=(const BundleFolder&) = delete;

    // A bundle folder holding a copy of the shared object.
    void add(const std::string& bundle, const std::string& library)
    {
        const std::filesystem::path folder = m_root / "PlugIns" / bundle;
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(library, folder / std::filesystem::path(library).filename());
    }
    std::filesystem::path path(const std::string& name) const { return m_root / name; }

private:
    std::filesystem::path m_root;
};
