#pragma once
// The host's desktop services: a message box, file and folder panels, and launching
// applications and documents. Texts in and out are UTF-8. Each call shows its panel modally on
// the calling thread and returns when the user has answered.
//
// macOS shows AppKit panels and a user-notification alert. The Linux host has no desktop
// service: it logs alerts and confirmations and answers them as their default would be, and
// its panels and launchers do nothing and answer false.

#include <string>
#include <vector>

class MacOSPanels
{
public:
    // Without yesNo: an alert with the system's one button, always true. With it: a
    // confirmation, true only for the default button; empty titles show "Yes" and "No".
    static bool messageBox(const std::string& header, const std::string& message, bool yesNo,
                           const std::string& defaultTitle = std::string(),
                           const std::string& alternateTitle = std::string());

    // The filter is "description|*.ext;*.ext|description|..." and fills the panel's filter
    // list; filterIndex selects an entry when inside it. On confirmation the chosen files are
    // appended to paths and chosenFilterIndex is the list's index then; true when paths is not
    // empty.
    static bool chooseFiles(const std::string& title, const std::string& startDirectory, bool multiple,
                            const std::string& filter, std::vector<std::string>& paths, int filterIndex,
                            int& chosenFilterIndex);
    // True with the path and the filter list's index when the user confirmed a file name.
    static bool selectNameForSave(const std::string& title, const std::string& startDirectory,
                                  const std::string& proposedName, const std::string& filter, std::string& path,
                                  int filterIndex, int& chosenFilterIndex);
    // True with the first chosen folder when the user confirmed a choice.
    static bool selectDirectory(const std::string& title, std::string& path);

    // Whether the workspace started the application at that path, with the arguments as they are.
    static bool launchApp(const std::string& appPath, const std::vector<std::string>& arguments);
    // Whether the workspace opened the file with its application.
    static bool openDocument(const std::string& path);
};
