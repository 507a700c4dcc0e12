#pragma once

// C++ controls of the CoreFoundation stand-in for tests: the buttons the user takes in the
// user-notification alerts, what each alert showed, and the loaded bundles.

#include <optional>
#include <string>
#include <vector>

namespace macos_standin {

enum class AlertButton { Default, Alternate, Other, Cancel };

struct AlertRecord
{
    double timeout = 0;
    unsigned long flags = 0;
    bool icon = false;
    bool sound = false;
    bool localization = false;
    // UTF-8; none where the caller passed NULL.
    std::optional<std::string> header;
    std::optional<std::string> message;
    std::optional<std::string> defaultButton;
    std::optional<std::string> alternateButton;
    std::optional<std::string> otherButton;
};

// Forgets the answers and the records.
void resetAlerts();
// The buttons of the next alerts, in turn; past them the user takes the default button.
void answerAlerts(const std::vector<AlertButton>& buttons);
std::vector<AlertRecord> shownAlerts();
// Strings created and not yet released.
long liveStrings();

// The application has loaded the bundle in this folder: it is found by the identifier its
// Contents/Info.plist gives (replacing an earlier one); false when that names none.
bool registerBundle(const std::string& folder);
void forgetBundles();
// Bundles created from a folder and not yet released; those whose code is loaded.
long liveBundles();
long loadedBundles();

} // namespace macos_standin
