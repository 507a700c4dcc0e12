// The macOS host's message panels, as the macOS build compiles them, over our stand-in for
// AppKit and CoreFoundation: what each panel shows and what the host makes of the user's answer.

#include "MacOSPanels.h"

#include "AppKitStandIn.h"
#include "CoreFoundationStandIn.h"
#include "FoundationStandIn.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#include <gtest/gtest.h>

namespace {

using namespace macos_standin;
using Strings = std::vector<std::string>;

// Each test starts from empty panel and alert records, and ends by checking that every object and
// string the host made was released.
class MacPanels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetAppKit();
        resetAlerts();
    }
    // Every panel, view, combo box and delegate is gone once the caller's pool is drained.
    void TearDown() override
    {
        // Draining comes first: any object still waiting in the pool would count as live and fail
        // the checks below.
        drainAutoreleasePool();
        for (const char* cls : {"CustomPanelDelegate", "NSOpenPanel", "NSSavePanel", "NSView", "NSComboBox", "NSURL"})
            EXPECT_EQ(liveObjects(cls), 0) << cls;
        // Strings the host creates for alerts and panels must be released too, not only the object
        // classes listed above.
        EXPECT_EQ(liveStrings(), 0);
    }

    // The accessory view of both file panels: the filter combo box, bound to its delegate.
    static void expectFilterAccessory(const PanelRecord& p)
    {
        // In a void helper, ASSERT returns only from the helper, so a missing accessory or combo
        // stops the dereferences below without ending the calling test.
        ASSERT_TRUE(p.accessory);
        // The 400×26 combo sits at y 2 inside the 420×32 view, which leaves 20 points on its right
        // and 4 above it.
        EXPECT_EQ(p.accessory->frame, (Frame{0, 0, 420, 32}));
        EXPECT_EQ(p.accessory->subviews, 1u);
        ASSERT_TRUE(p.accessory->combo);
        EXPECT_EQ(p.accessory->combo->frame, (Frame{0, 2, 400, 26}));
        // A non-editable combo lets the user pick only the listed filter entries.
        EXPECT_FALSE(p.accessory->combo->editable);
        EXPECT_TRUE(p.accessory->combo->hasDelegate);
    }

    // The EXPECT records a failure when the count is not one, yet the helper still returns a
    // record, the first one or a default one, so the caller's checks run without indexing an empty
    // vector.
    PanelRecord onlyPanel()
    {
        const std::vector<PanelRecord> panels = shownPanels();
        EXPECT_EQ(panels.size(), 1u);
        return panels.empty() ? PanelRecord() : panels.front();
    }
};

TEST_F(MacPanels, MessageBoxAnswersOnlyAConfirmationsDefaultButton)
{
    // Each row gives the user's button, the expected answer and the titles the alert shows, where
    // nullopt means no title is passed. Only a confirmation's default button answers true, and
    // Other and Cancel both count as No. An alert ignores given titles, as in the Ok/Cancel row.
    // Each empty title falls back on its own, so "Save" with an empty alternate shows Save and No.
    const struct
    {
        bool yesNo;
        const char* defaultTitle;
        const char* alternateTitle;
        AlertButton button;
        bool answer;
        std::optional<std::string> shownDefault;
        std::optional<std::string> shownAlternate;
    } cases[] = {
        // An alert has the system's one button and answers true whatever the user does.
        {false, "", "", AlertButton::Default, true, std::nullopt, std::nullopt},
        {false, "", "", AlertButton::Alternate, true, std::nullopt, std::nullopt},
        {false, "", "", AlertButton::Cancel, true, std::nullopt, std::nullopt},
        {false, "Ok", "Cancel", AlertButton::Other, true, std::nullopt, std::nullopt},
        // A confirmation without titles asks Yes or No.
        {true, "", "", AlertButton::Default, true, "Yes", "No"},
        {true, "", "", AlertButton::Alternate, false, "Yes", "No"},
        {true, "", "", AlertButton::Other, false, "Yes", "No"},
        {true, "", "", AlertButton::Cancel, false, "Yes", "No"},
        {true, "Да", "Нет", AlertButton::Default, true, "Да", "Нет"},
        {true, "Save", "", AlertButton::Alternate, false, "Save", "No"},
    };
    for (const auto& c : cases) {
        // The trace names the kind, both titles and the button's numeric value, so a failing row
        // can be found.
        SCOPED_TRACE(std::string(c.yesNo ? "confirmation " : "alert ") + c.defaultTitle + "/" + c.alternateTitle +
                     " button " + std::to_string(static_cast<int>(c.button)));
        // Reset inside the loop so that the single-alert check below sees only this call's alert.
        resetAlerts();
        // Queues the button the user presses on the next alert.
        answerAlerts({c.button});
        EXPECT_EQ(MacOSPanels::messageBox("", "Продолжить?", c.yesNo, c.defaultTitle, c.alternateTitle), c.answer);
        const std::vector<AlertRecord> alerts = shownAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        const AlertRecord& a = alerts.front();
        // Every alert uses the note level with no timeout, since 0 waits for the user, and no
        // icon, sound or localization.
        EXPECT_EQ(a.flags, static_cast<unsigned long>(kCFUserNotificationNoteAlertLevel));
        EXPECT_EQ(a.timeout, 0);
        EXPECT_FALSE(a.icon || a.sound || a.localization);
        EXPECT_EQ(a.defaultButton, c.shownDefault);
        EXPECT_EQ(a.alternateButton, c.shownAlternate);
        EXPECT_EQ(a.otherButton, std::nullopt);
        // The check runs per case: each call must release its strings before it returns, not only
        // by the end of the test.
        EXPECT_EQ(liveStrings(), 0);
    }
}

TEST_F(MacPanels, MessageBoxShowsHeaderAndMessageByteForByte)
{
    // The texts cover an empty header, an empty message, newlines, tabs, quotes, a percent sign,
    // non-ASCII text and a zero byte. The explicit length of 23 keeps the zero and the " byte"
    // after it, which the C-string constructor would drop.
    const struct
    {
        std::string header;
        std::string message;
    } cases[] = {
        {"", "Сканер не найден"},
        {"Kestrune", "Line 1\nLine 2\t\"quoted\" 100%"},
        {"Ошибка: порт занят", ""},
        {"", std::string("emoji \xF0\x9F\x93\xA6 and a \0 byte", 23)},
    };
    // Alerts and confirmations must carry the same text. No answer is queued here, so the return
    // value goes unchecked.
    for (const bool yesNo : {false, true})
        for (const auto& c : cases) {
            resetAlerts();
            MacOSPanels::messageBox(c.header, c.message, yesNo);
            const std::vector<AlertRecord> alerts = shownAlerts();
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts.front().header, c.header);
            EXPECT_EQ(alerts.front().message, c.message);
        }
}

// The filter text fills the combo box; picking an entry switches the allowed types.
TEST_F(MacPanels, FilterEntriesSwitchTheAllowedFileTypes)
{
    // A default-constructed FileTypes means that every type is allowed.
    const FileTypes all;
    // filterIndex is the index passed in, picks are the user's later selections, selectedShown and
    // typesShown describe the panel as it opens, and typesAfterPicks gives the allowed types after
    // each pick. In the first row, "Text|*.txt;*.log|All|*.*" gives two entries, and index -1
    // opens on every type. Picking 0 allows txt and log, then picking 1 allows every type again. A
    // trailing ";" adds nothing, a space before "*.log" breaks the pattern, and an empty pattern
    // allows every type.
    const struct
    {
        const char* filter;
        int filterIndex;
        std::vector<long> picks;
        Strings entries;
        long selectedShown;
        FileTypes typesShown;
        std::vector<FileTypes> typesAfterPicks;
    } cases[] = {
        {"Text|*.txt;*.log|All|*.*", -1, {0, 1}, {"Text", "All"}, -1, all, {Strings{"txt", "log"}, all}},
        {"Text|*.txt;*.log|All|*.*", 0, {}, {"Text", "All"}, 0, Strings{"txt", "log"}, {}},
        {"Text|*.txt;*.log|All|*.*", 1, {0}, {"Text", "All"}, 1, all, {Strings{"txt", "log"}}},
        // An index outside the entries selects nothing: every type until the user picks.
        {"Text|*.txt;*.log|All|*.*", 5, {1, 0}, {"Text", "All"}, -1, all, {all, Strings{"txt", "log"}}},
        // A pattern that is not "*.ext", or names every extension, allows every type.
        {"X|a.txt", 0, {}, {"X"}, 0, all, {}},
        {"X|*.*", 0, {}, {"X"}, 0, all, {}},
        {"X|*.txt;*.*", 0, {}, {"X"}, 0, all, {}},
        {"X|*.txt; *.log", 0, {}, {"X"}, 0, all, {}},
        {"X||Y|*.y", 1, {0}, {"X", "Y"}, 1, Strings{"y"}, {all}},
        {"X|*.txt;", 0, {}, {"X"}, 0, Strings{"txt"}, {}},
        {"Отчёт|*.отч", 0, {}, {"Отчёт"}, 0, Strings{"отч"}, {}},
        // A description without a following "|" adds no entry.
        {"A|*.a|B", 1, {0}, {"A"}, -1, all, {Strings{"a"}}},
        {"A", 0, {}, {}, -1, all, {}},
        {"", 0, {}, {}, -1, all, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " index " + std::to_string(c.filterIndex));
        resetAppKit();
        // chosen answers with the last pick, or with the opening selection when there is none.
        // Index 5 with picks {1, 0} gives 0, and index 5 with no picks would give -1.
        const long lastPick = c.picks.empty() ? c.selectedShown : c.picks.back();
        answerPanels({{c.picks, true, {"/tmp/a"}}});
        std::vector<std::string> paths;
        // -7 is no valid answer, so an output left unchanged shows up.
        int chosen = -7;
        // The panel is confirmed with one file, so every row expects true.
        EXPECT_TRUE(MacOSPanels::chooseFiles("Open", "", false, c.filter, paths, c.filterIndex, chosen));
        EXPECT_EQ(chosen, lastPick);
        const PanelRecord p = onlyPanel();
        ASSERT_TRUE(p.accessory && p.accessory->combo);
        EXPECT_EQ(p.accessory->combo->entries, c.entries);
        EXPECT_EQ(p.accessory->combo->selected, c.selectedShown);
        EXPECT_EQ(p.typesShown, c.typesShown);
        EXPECT_EQ(p.typesAfterPicks, c.typesAfterPicks);
        // Every entry selected, by the index or by the user, asks the panel to update.
        EXPECT_EQ(p.updates, (c.selectedShown >= 0 ? 1 : 0) + static_cast<int>(c.picks.size()));
    }
}

TEST_F(MacPanels, ChooseFilesShowsAFilePanelAboveOtherWindows)
{
    for (const bool multiple : {false, true}) {
        resetAppKit();
        std::vector<std::string> paths;
        int chosen = 0;
        // The title and directory are non-ASCII and must reach the panel unchanged.
        MacOSPanels::chooseFiles("Выбор файла", "/Users/кассир", multiple, "All|*.*", paths, 0, chosen);
        const PanelRecord p = onlyPanel();
        EXPECT_EQ(p.kind, PanelRecord::Open);
        EXPECT_EQ(p.title, "Выбор файла");
        EXPECT_EQ(p.directory, "/Users/кассир");
        EXPECT_TRUE(p.canChooseFiles);
        EXPECT_FALSE(p.canChooseDirectories);
        EXPECT_EQ(p.allowsMultipleSelection, multiple);
        // The shielding window level keeps the panel above other windows.
        EXPECT_EQ(p.level, CGShieldingWindowLevel());
        expectFilterAccessory(p);
    }
}

// A cancelled panel leaves both outputs untouched, and chosen keeps 9. Confirmed paths are
// appended after "/kept" in the panel's order, unsorted. With no pick, chosen takes the filter
// index 0 passed in.
TEST_F(MacPanels, ChooseFilesAppendsWhatTheUserConfirmed)
{
    const struct
    {
        const char* name;
        PanelAnswer answer;
        bool result;
        Strings paths;
        int chosen;
    } cases[] = {
        {"cancelled", {{1}, false, {"/a"}}, false, {"/kept"}, 9},
        {"two files", {{1}, true, {"/b/2.log", "/a/1 файл.txt"}}, true, {"/kept", "/b/2.log", "/a/1 файл.txt"}, 1},
        {"no pick", {{}, true, {"/a"}}, true, {"/kept", "/a"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAppKit();
        answerPanels({c.answer});
        std::vector<std::string> paths{"/kept"};
        int chosen = 9;
        EXPECT_EQ(MacOSPanels::chooseFiles("Open", "/", true, "Text|*.txt|Log|*.log", paths, 0, chosen), c.result);
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(chosen, c.chosen);
    }
    // Confirmed without a file and nothing in the list: nothing to answer with.
    answerPanels({{{}, true, {}}});
    std::vector<std::string> paths;
    int chosen = 9;
    EXPECT_FALSE(MacOSPanels::chooseFiles("Open", "/", false, "", paths, 0, chosen));
}

// Cancelling, confirming without a URL and confirming an empty name all answer false and leave the
// path and chosen untouched.
TEST_F(MacPanels, SelectNameForSaveAnswersTheConfirmedName)
{
    const struct
    {
        const char* name;
        PanelAnswer answer;
        bool result;
        const char* path;
        int chosen;
    } cases[] = {
        {"cancelled", {{}, false, {"/a.txt"}}, false, "/kept", 9},
        {"no file given", {{}, true, {}}, false, "/kept", 9},
        {"empty name", {{}, true, {""}}, false, "/kept", 9},
        {"confirmed", {{1}, true, {"/Users/u/отчёт.log"}}, true, "/Users/u/отчёт.log", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAppKit();
        answerPanels({c.answer});
        std::string path = "/kept";
        int chosen = 9;
        EXPECT_EQ(MacOSPanels::selectNameForSave("Сохранить", "/Users/u", "отчёт.txt", "Text|*.txt|Log|*.log", path,
                                                 0, chosen),
                  c.result);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(chosen, c.chosen);
        const PanelRecord p = onlyPanel();
        EXPECT_EQ(p.kind, PanelRecord::Save);
        EXPECT_EQ(p.title, "Сохранить");
        EXPECT_EQ(p.directory, "/Users/u");
        EXPECT_EQ(p.proposedName, "отчёт.txt");
        expectFilterAccessory(p);
        ASSERT_TRUE(p.accessory && p.accessory->combo);
        EXPECT_EQ(p.accessory->combo->entries, (Strings{"Text", "Log"}));
        // Filter index 0 selects "Text", so the save panel opens allowing only txt.
        EXPECT_EQ(p.typesShown, Strings{"txt"});
    }
}

// A directory panel allows folders only, in a single selection and without a filter accessory.
// With two URLs returned, the first one wins.
TEST_F(MacPanels, SelectDirectoryAnswersTheFirstChosenFolder)
{
    const struct
    {
        const char* name;
        PanelAnswer answer;
        bool result;
        const char* path;
    } cases[] = {
        {"cancelled", {{}, false, {"/a"}}, false, "/kept"},
        {"no choice", {{}, true, {}}, false, "/kept"},
        {"two folders", {{}, true, {"/Папка", "/b"}}, true, "/Папка"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAppKit();
        answerPanels({c.answer});
        std::string path = "/kept";
        EXPECT_EQ(MacOSPanels::selectDirectory("Папка", path), c.result);
        EXPECT_EQ(path, c.path);
        const PanelRecord p = onlyPanel();
        EXPECT_EQ(p.kind, PanelRecord::Open);
        EXPECT_EQ(p.title, "Папка");
        EXPECT_FALSE(p.canChooseFiles);
        EXPECT_TRUE(p.canChooseDirectories);
        EXPECT_FALSE(p.allowsMultipleSelection);
        EXPECT_FALSE(p.accessory);
    }
}

// The workspace gets the path and arguments as they are, and its answer is the caller's.
TEST_F(MacPanels, LaunchersPassTheirInputUnchangedAndAnswerTheWorkspacesResult)
{
    // Spaces, shell metacharacters, an empty string and non-ASCII text must each arrive as one
    // unchanged argument.
    const Strings arguments{"--a", "two words", "'; rm -rf ~", "", "кириллица"};
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "workspace succeeds" : "workspace fails");
        resetAppKit();
        // The workspace's result, true or false, becomes the return value of both calls.
        setWorkspaceSucceeds(succeeds);
        EXPECT_EQ(MacOSPanels::launchApp("/Applications/My App.app", arguments), succeeds);
        EXPECT_EQ(MacOSPanels::openDocument("/Users/u/отчёт $(x).pdf"), succeeds);
        const std::vector<WorkspaceRequest> requests = workspaceRequests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].kind, WorkspaceRequest::Launch);
        EXPECT_EQ(requests[0].path, "/Applications/My App.app");
        EXPECT_EQ(requests[0].options, 0u);
        EXPECT_EQ(requests[0].arguments, arguments);
        EXPECT_EQ(requests[0].configurationEntries, 1u);
        EXPECT_EQ(requests[1].kind, WorkspaceRequest::Open);
        EXPECT_EQ(requests[1].path, "/Users/u/отчёт $(x).pdf");
    }
    // resetAppKit makes the workspace succeed again, as the true result below expects. Empty
    // arguments must go out as an empty list.
    resetAppKit();
    EXPECT_TRUE(MacOSPanels::launchApp("/Applications/A.app", {}));
    ASSERT_EQ(workspaceRequests().size(), 1u);
    EXPECT_EQ(workspaceRequests()[0].arguments, Strings{});
}

} // namespace
