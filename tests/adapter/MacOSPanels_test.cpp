// The Linux host's panels: no desktop service answers them, so they answer as an absent user
// would, log what the component wanted to say, and start nothing.

#include "MacOSPanels.h"
#include "MsgWriter.h"
#include "WriterCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each test sends the writer's log to a file in a fresh temporary directory and reads it back.
class LinuxPanels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        capturedFrames();
        // mkdtemp replaces the XXXXXX in place, so the template must be a writable array.
        char dir[] = "/tmp/kestrune-panels-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        m_dir = dir;
        // The log file exists and is empty before the writer uses it, so log() returns only what
        // the tests wrote.
        std::ofstream(m_dir / "log").close();
        MsgWriter::get()->use_log_file(m_dir / "log");
    }
    void TearDown() override
    {
        MsgWriter::get()->use_log_file("/nonexistent/log"); // closes the log
        fs::remove_all(m_dir);
    }

    std::string log() const
    {
        // Reading in binary keeps the bytes for an exact comparison.
        std::ifstream in(m_dir / "log", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path m_dir;
};

// Alerts answer true and confirmations answer false, as an absent user would. A non-empty header
// adds a "header: " prefix. The button titles never appear in the log.
TEST_F(LinuxPanels, AlertsAnswerTrueConfirmationsFalseAndBothAreLogged)
{
    const struct
    {
        const char* header;
        const char* message;
        bool yesNo;
        bool answer;
        const char* logLine;
    } cases[] = {
        {"", "Сканер не найден", false, true, "Alert: Сканер не найден\n"},
        {"Kestrune", "Port busy", false, true, "Alert: Kestrune: Port busy\n"},
        {"", "Удалить профиль?", true, false, "Confirmation answered No: Удалить профиль?\n"},
        {"Kestrune", "Reset?", true, false, "Confirmation answered No: Kestrune: Reset?\n"},
    };
    // Lines collect across all cases, so the log must hold them in call order with nothing else.
    std::string expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(MacOSPanels::messageBox(c.header, c.message, c.yesNo, "Da", "Net"), c.answer);
        expected += c.logLine;
    }
    EXPECT_EQ(log(), expected);
}

// All three panels answer false, and the paths, path and chosen keep their starting values.
TEST_F(LinuxPanels, PanelsAnswerNotConfirmedAndLeaveTheirOutputs)
{
    std::vector<std::string> paths{"/kept"};
    std::string path = "/kept";
    int chosen = 7;
    EXPECT_FALSE(MacOSPanels::chooseFiles("Open", "/tmp", true, "All|*.*", paths, 0, chosen));
    EXPECT_FALSE(MacOSPanels::selectNameForSave("Save", "/tmp", "a.txt", "Text|*.txt", path, 0, chosen));
    EXPECT_FALSE(MacOSPanels::selectDirectory("Folder", path));
    EXPECT_EQ(paths, std::vector<std::string>{"/kept"});
    EXPECT_EQ(path, "/kept");
    EXPECT_EQ(chosen, 7);
}

TEST_F(LinuxPanels, LaunchersStartNothing)
{
    // The marker appears only if something runs, whether through /bin/sh, through the executable
    // script or by opening the script as a document.
    const fs::path marker = m_dir / "started";
    const fs::path script = m_dir / "doc.sh";
    std::ofstream(script) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
    // The script gets owner permissions so it could execute if it were launched.
    fs::permissions(script, fs::perms::owner_all);

    EXPECT_FALSE(MacOSPanels::launchApp("/bin/sh", {"-c", "touch '" + marker.string() + "'"}));
    EXPECT_FALSE(MacOSPanels::launchApp(script, {}));
    EXPECT_FALSE(MacOSPanels::openDocument(script));
    EXPECT_FALSE(fs::exists(marker));
}

} // namespace
