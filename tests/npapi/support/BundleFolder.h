#pragma once
// A private folder standing for the plug-in's own bundle, laid out as on the platform: its
// Contents/Info.plist gives the plug-in's identifier and its Contents/PlugIns folder holds the
// component bundles the test adds. The CoreFoundation stand-in knows it as loaded until the
// folder goes. Given a built plug-in bundle instead, the stand-in knows that one, and the private
// folder only keeps the test's files.

#include "CoreFoundationStandIn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class BundleFolder
{
public:
    explicit BundleFolder(const std::string& builtPlugIn = "")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-npapi-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "no temporary folder";
        m_root = pattern;
        if (builtPlugIn.empty()) {
            std::filesystem::create_directories(m_root / "Contents/PlugIns");
            writeInfo(m_root, "KestruneNPAPI", "tovik.ExtCompAdapter");
        }
        EXPECT_TRUE(macos_standin::registerBundle(builtPlugIn.empty() ? m_root.string() : builtPlugIn));
    }
    ~BundleFolder()
    {
        macos_standin::forgetBundles();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    BundleFolder(const BundleFolder&) = delete;
    BundleFolder& operator=(const BundleFolder&) = delete;

    // A component bundle holding a copy of the shared object as its executable, under the
    // object's own file name: another object in a bundle of the same name is another file.
    void add(const std::string& bundle, const std::string& library)
    {
        const std::filesystem::path folder = plugIn(bundle);
        const std::string executable = std::filesystem::path(library).filename().string();
        std::filesystem::create_directories(folder / "Contents/MacOS");
        std::filesystem::copy_file(library, folder / "Contents/MacOS" / executable);
        writeInfo(folder, executable, "test." + std::filesystem::path(bundle).stem().string());
    }
    std::filesystem::path plugIn(const std::string& bundle) const { return m_root / "Contents/PlugIns" / bundle; }
    std::filesystem::path path(const std::string& name) const { return m_root / name; }

private:
    static void writeInfo(const std::filesystem::path& bundle, const std::string& executable,
                          const std::string& identifier)
    {
        std::ofstream(bundle / "Contents/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            << "\t<key>CFBundleExecutable</key>\n\t<string>" << executable << "</string>\n"
            << "\t<key>CFBundleIdentifier</key>\n\t<string>" << identifier << "</string>\n"
            << "</dict>\n</plist>\n";
    }

    std::filesystem::path m_root;
};
