/*
 * Creates and releases CoreFoundation strings on the shared CFObject reference count, and handles
 * user-notification alerts by recording them. Each alert is appended to a list that shownAlerts
 * copies out. It is answered from a queue of buttons, filled by answerAlerts or, once per process,
 * by the environment; resetAlerts empties both the list and the queue. The button chosen sets the
 * response flags the caller passed.
 */
#include <CoreFoundation/CoreFoundation.h>

#include "CFObject.h"
#include "CoreFoundationStandIn.h"

#include <atomic>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

using namespace macos_standin;

namespace {

// Strings created and not yet destroyed, as liveStrings() reports.
std::atomic<long> g_liveStrings{0};

// Guards the answer queue, the record list and the append to the record file.
std::mutex g_alertsMutex;
std::deque<AlertButton> g_answers;
std::vector<AlertRecord> g_alerts;

// A process the test cannot reach through the controls (a host it starts) is scripted by its
// environment: KESTRUNE_STANDIN_ALERT_ANSWERS lists the buttons of its first alerts
// ("default", "alternate", "other", "cancel", comma-separated), and each alert's message is
// appended as a line to the file KESTRUNE_STANDIN_ALERT_RECORD names.
void answersFromEnvironment()
{
    const char* list = std::getenv("KESTRUNE_STANDIN_ALERT_ANSWERS");
    if (!list)
        return;
    std::istringstream in(list);
    std::string name;
    // Names other than the three listed, empty ones included, answer Default: "cancel,,other"
    // queues Cancel, Default, Other.
    while (std::getline(in, name, ',')) {
        if (name == "alternate")
            g_answers.push_back(AlertButton::Alternate);
        else if (name == "other")
            g_answers.push_back(AlertButton::Other);
        else if (name == "cancel")
            g_answers.push_back(AlertButton::Cancel);
        else
            g_answers.push_back(AlertButton::Default);
    }
}

void recordToEnvironment(const AlertRecord& record)
{
    // An alert without a message writes an empty line.
    if (const char* file = std::getenv("KESTRUNE_STANDIN_ALERT_RECORD"))
        std::ofstream(file, std::ios::app) << record.message.value_or("") << "\n";
}

} // namespace

struct __CFString : CFObject
{
    explicit __CFString(std::string t) : utf8(std::move(t)) { ++g_liveStrings; }
    ~__CFString() override { --g_liveStrings; }
    const std::string utf8;
};

namespace {

std::optional<std::string> text(CFStringRef string)
{
    if (!string)
        return std::nullopt;
    return string->utf8;
}

} // namespace

namespace macos_standin {

void resetAlerts()
{
    std::lock_guard<std::mutex> lock(g_alertsMutex);
    g_answers.clear();
    g_alerts.clear();
}

void answerAlerts(const std::vector<AlertButton>& buttons)
{
    std::lock_guard<std::mutex> lock(g_alertsMutex);
    // Replaces whatever answers are still pending rather than adding to them.
    g_answers.assign(buttons.begin(), buttons.end());
}

std::vector<AlertRecord> shownAlerts()
{
    std::lock_guard<std::mutex> lock(g_alertsMutex);
    return g_alerts;
}

long liveStrings()
{
    return g_liveStrings;
}

std::string stringText(CFStringRef string)
{
    return string ? string->utf8 : std::string();
}

} // namespace macos_standin

extern "C" {

const CFAllocatorRef kCFAllocatorDefault = nullptr;

void CFRelease(CFTypeRef object)
{
    // As on the platform, releasing NULL is a fault, not a no-op.
    if (!object)
        std::abort();
    release(static_cast<CFObject*>(const_cast<void*>(object)));
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex length, CFStringEncoding encoding,
                                    Boolean)
{
    // Only UTF-8 is accepted; a zero length with null bytes gives an empty string, while a
    // positive length with null bytes gives null.
    if (encoding != kCFStringEncodingUTF8 || length < 0 || (length > 0 && !bytes))
        return nullptr;
    return new __CFString(std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
}

SInt32 CFUserNotificationDisplayAlert(CFTimeInterval timeout, CFOptionFlags flags, CFURLRef iconURL, CFURLRef soundURL,
                                      CFURLRef localizationURL, CFStringRef alertHeader, CFStringRef alertMessage,
                                      CFStringRef defaultButtonTitle, CFStringRef alternateButtonTitle,
                                      CFStringRef otherButtonTitle, CFOptionFlags* responseFlags)
{
    AlertRecord record;
    record.timeout = timeout;
    record.flags = flags;
    record.icon = iconURL != nullptr;
    record.sound = soundURL != nullptr;
    record.localization = localizationURL != nullptr;
    record.header = text(alertHeader);
    record.message = text(alertMessage);
    record.defaultButton = text(defaultButtonTitle);
    record.alternateButton = text(alternateButtonTitle);
    record.otherButton = text(otherButtonTitle);
    AlertButton button = AlertButton::Default;
    {
        std::lock_guard<std::mutex> lock(g_alertsMutex);
        static std::once_flag scripted;
        // The environment is read once per process, at the first alert; its answers queue behind
        // any set earlier by answerAlerts, and resetAlerts does not read it again.
        std::call_once(scripted, answersFromEnvironment);
        recordToEnvironment(record);
        g_alerts.push_back(record);
        // With no answers left, the alert answers with the default button.
        if (!g_answers.empty()) {
            button = g_answers.front();
            g_answers.pop_front();
        }
    }
    if (responseFlags) {
        switch (button) {
        case AlertButton::Default: *responseFlags = kCFUserNotificationDefaultResponse; break;
        case AlertButton::Alternate: *responseFlags = kCFUserNotificationAlternateResponse; break;
        case AlertButton::Other: *responseFlags = kCFUserNotificationOtherResponse; break;
        case AlertButton::Cancel: *responseFlags = kCFUserNotificationCancelResponse; break;
        }
    }
    // The result is always 0 whatever the answer; only responseFlags carries which button was
    // chosen.
    return 0;
}

} // extern "C"
