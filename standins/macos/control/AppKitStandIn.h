#pragma once

// C++ controls of the AppKit stand-in for tests: the user who answers the file panels, what
// each panel showed, and the shared workspace's answers and requests.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace macos_standin {

struct Frame
{
    double x, y, width, height;
    bool operator==(const Frame& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

// Allowed file types: none means every type.
using FileTypes = std::optional<std::vector<std::string>>;

struct ComboRecord
{
    Frame frame{};
    bool editable = true;
    std::vector<std::string> entries;
    long selected = -1; // when the panel was shown
    bool hasDelegate = false;
};

struct AccessoryRecord
{
    Frame frame{};
    std::size_t subviews = 0;
    std::optional<ComboRecord> combo; // the first subview, when it is a combo box
};

struct PanelRecord
{
    enum Kind { Open, Save } kind = Save;
    std::string title;
    std::optional<std::string> directory; // none: not set
    std::string proposedName;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    std::optional<long> level; // none: not set
    std::optional<AccessoryRecord> accessory;
    FileTypes typesShown;                // when the panel was shown
    std::vector<FileTypes> typesAfterPicks; // after each entry the user picked
    int updates = 0;                     // times the panel was asked to update
};

struct PanelAnswer
{
    std::vector<long> picks; // filter entries the user picks, in turn, before answering
    bool confirm = false;
    std::vector<std::string> paths; // the files or folders chosen
};

struct WorkspaceRequest
{
    enum Kind { Launch, Open } kind;
    std::string path;
    unsigned long options = 0;
    std::optional<std::vector<std::string>> arguments; // none: no arguments in the configuration
    unsigned long configurationEntries = 0;
};

// Forgets the answers and records of panels and workspace; the workspace succeeds again.
void resetAppKit();
// The answers to the next panels, in turn; past them the user cancels.
void answerPanels(const std::vector<PanelAnswer>& answers);
std::vector<PanelRecord> shownPanels();
void setWorkspaceSucceeds(bool succeeds);
std::vector<WorkspaceRequest> workspaceRequests();

} // namespace macos_standin
