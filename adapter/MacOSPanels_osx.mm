#include "MacOSPanels.h"

#include <AppKit/AppKit.h>
#include <CoreFoundation/CoreFoundation.h>

#include <string>
#include <vector>

// Switches the panel's allowed file types to those of the filter the user picks.
@interface CustomPanelDelegate : NSObject <NSComboBoxDelegate>
{
    NSSavePanel* savePanel; // not retained: the panel outlives its delegate
    NSArray* fileTypes;     // per filter entry, an array of extensions; empty allows every type
}
- (void)setPanel:(NSSavePanel*)panel;
- (void)setFileTypes:(NSArray*)types;
- (void)comboBoxSelectionDidChange:(NSNotification*)notification;
@end

@implementation CustomPanelDelegate

- (void)dealloc
{
    [fileTypes release];
    [super dealloc];
}

- (void)setPanel:(NSSavePanel*)panel
{
    savePanel = panel;
}

- (void)setFileTypes:(NSArray*)types
{
    [types retain];
    [fileTypes release];
    fileTypes = types;
}

- (void)comboBoxSelectionDidChange:(NSNotification*)notification
{
    if (!fileTypes)
        return;
    const NSInteger index = [static_cast<NSComboBox*>([notification object]) indexOfSelectedItem];
    if (index < 0 || static_cast<NSUInteger>(index) >= [fileTypes count])
        return;
    NSArray* types = [fileTypes objectAtIndex:static_cast<NSUInteger>(index)];
    [savePanel setAllowedFileTypes:[types count] ? types : nil];
    [savePanel update];
}

@end

namespace {

const CGFloat kAccessoryWidth = 420;
const CGFloat kAccessoryHeight = 32;
const CGFloat kComboWidth = 400;
const CGFloat kComboHeight = 26;

NSString* nsString(const std::string& text)
{
    return [[[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSUTF8StringEncoding]
        autorelease];
}

std::string utf8(NSString* text)
{
    if (!text)
        return std::string();
    NSData* bytes = [text dataUsingEncoding:NSUTF8StringEncoding];
    return std::string(static_cast<const char*>([bytes bytes]), [bytes length]);
}

NSArray* nsArray(const std::vector<id>& objects)
{
    return [NSArray arrayWithObjects:objects.data() count:objects.size()];
}

// The extensions of a pattern list such as "*.txt;*.log"; none when a pattern is not of that
// form or names every extension ("*.*"), which allows every file type.
std::vector<id> extensionsOf(const std::string& patterns)
{
    std::vector<id> extensions;
    std::size_t pos = 0;
    while (pos < patterns.size()) {
        if (patterns.compare(pos, 2, "*.") != 0 || (pos + 2 < patterns.size() && patterns[pos + 2] == '*'))
            return {};
        std::size_t end = patterns.find(';', pos);
        if (end == std::string::npos)
            end = patterns.size();
        extensions.push_back(nsString(patterns.substr(pos + 2, end - pos - 2)));
        pos = end + 1;
    }
    return extensions;
}

// Fills the combo box from a filter "description|patterns|description|patterns" and gives the
// delegate the extensions of each entry; selects the entry at filterIndex when there is one.
void setupFileTypes(const std::string& filter, NSComboBox* combo, CustomPanelDelegate* delegate, int filterIndex)
{
    if (filter.empty()) {
        [delegate setFileTypes:nil];
        return;
    }
    std::vector<id> types;
    std::size_t pos = 0;
    while (pos < filter.size()) {
        const std::size_t bar = filter.find('|', pos);
        if (bar == std::string::npos)
            break;
        std::size_t end = filter.find('|', bar + 1);
        if (end == std::string::npos)
            end = filter.size();
        [combo addItemWithObjectValue:nsString(filter.substr(pos, bar - pos))];
        types.push_back(nsArray(extensionsOf(filter.substr(bar + 1, end - bar - 1))));
        pos = end + 1;
    }
    [delegate setFileTypes:nsArray(types)];
    if (filterIndex >= 0 && filterIndex < [combo numberOfItems])
        [combo selectItemAtIndex:filterIndex];
}

// The filter combo box below a file panel, and the delegate that serves it. The combo box does
// not retain its delegate, and the panel may keep the combo box: unhook the delegate before it
// goes.
class FilterAccessory
{
public:
    FilterAccessory(NSSavePanel* panel, const std::string& filter, int filterIndex)
        : m_delegate([[CustomPanelDelegate alloc] init])
    {
        NSView* view = [[[NSView alloc] initWithFrame:NSMakeRect(0, 0, kAccessoryWidth, kAccessoryHeight)] autorelease];
        m_combo = [[NSComboBox alloc] initWithFrame:NSMakeRect(0, 2, kComboWidth, kComboHeight)];
        [m_combo setEditable:NO];
        [m_delegate setPanel:panel];
        [m_combo setDelegate:m_delegate];
        [view addSubview:m_combo];
        [panel setAccessoryView:view];
        setupFileTypes(filter, m_combo, m_delegate, filterIndex);
    }
    ~FilterAccessory()
    {
        [m_combo setDelegate:nil];
        [m_combo release];
        [m_delegate release];
    }
    FilterAccessory(const FilterAccessory&) = delete;
    FilterAccessory& operator=(const FilterAccessory&) = delete;

    int selectedIndex() const { return static_cast<int>([m_combo indexOfSelectedItem]); }

private:
    CustomPanelDelegate* m_delegate;
    NSComboBox* m_combo;
};

void setStartDirectory(NSSavePanel* panel, const std::string& directory)
{
    if (!directory.empty())
        [panel setDirectoryURL:[NSURL fileURLWithPath:nsString(directory)]];
}

// Released when it goes out of scope; a string that could not be made stays NULL.
class CFText
{
public:
    explicit CFText(const std::string& text)
        : m_string(CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                           static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false))
    {
    }
    ~CFText()
    {
        // CFRelease of NULL is a fault.
        if (m_string)
            CFRelease(m_string);
    }
    CFText(const CFText&) = delete;
    CFText& operator=(const CFText&) = delete;

    CFStringRef get() const { return m_string; }

private:
    CFStringRef m_string;
};

} // namespace

bool MacOSPanels::messageBox(const std::string& header, const std::string& message, bool yesNo,
                             const std::string& defaultTitle, const std::string& alternateTitle)
{
    const CFText cfHeader(header);
    const CFText cfMessage(message);
    if (!yesNo) {
        CFOptionFlags ignored = 0;
        CFUserNotificationDisplayAlert(0, kCFUserNotificationNoteAlertLevel, nullptr, nullptr, nullptr, cfHeader.get(),
                                       cfMessage.get(), nullptr, nullptr, nullptr, &ignored);
        return true;
    }
    // The site asks its questions without titles: an affirmative default and a negative alternate.
    const CFText cfDefault(defaultTitle.empty() ? std::string("Yes") : defaultTitle);
    const CFText cfAlternate(alternateTitle.empty() ? std::string("No") : alternateTitle);
    CFOptionFlags response = kCFUserNotificationCancelResponse;
    const SInt32 shown =
        CFUserNotificationDisplayAlert(0, kCFUserNotificationNoteAlertLevel, nullptr, nullptr, nullptr, cfHeader.get(),
                                       cfMessage.get(), cfDefault.get(), cfAlternate.get(), nullptr, &response);
    // The low two bits name the button; an alert that could not be shown is no consent.
    return shown == 0 && (response & 0x3) == kCFUserNotificationDefaultResponse;
}

bool MacOSPanels::chooseFiles(const std::string& title, const std::string& startDirectory, bool multiple,
                              const std::string& filter, std::vector<std::string>& paths, int filterIndex,
                              int& chosenFilterIndex)
{
    NSOpenPanel* panel = [NSOpenPanel openPanel];
    [panel setCanChooseFiles:YES];
    [panel setCanChooseDirectories:NO];
    [panel setAllowsMultipleSelection:multiple ? YES : NO];
    [panel setTitle:nsString(title)];
    setStartDirectory(panel, startDirectory);
    // Above the browser's window, which stays in front otherwise.
    [panel setLevel:CGShieldingWindowLevel()];
    const FilterAccessory accessory(panel, filter, filterIndex);
    if ([panel runModal] != NSModalResponseOK)
        return false;
    NSArray* urls = [panel URLs];
    for (NSUInteger i = 0; i < [urls count]; ++i)
        paths.push_back(utf8([[urls objectAtIndex:i] path]));
    chosenFilterIndex = accessory.selectedIndex();
    return !paths.empty();
}

bool MacOSPanels::selectNameForSave(const std::string& title, const std::string& startDirectory,
                                    const std::string& proposedName, const std::string& filter, std::string& path,
                                    int filterIndex, int& chosenFilterIndex)
{
    NSSavePanel* panel = [NSSavePanel savePanel];
    [panel setTitle:nsString(title)];
    setStartDirectory(panel, startDirectory);
    [panel setNameFieldStringValue:nsString(proposedName)];
    const FilterAccessory accessory(panel, filter, filterIndex);
    if ([panel runModal] != NSModalResponseOK)
        return false;
    const std::string chosen = utf8([[panel URL] path]);
    if (chosen.empty())
        return false;
    path = chosen;
    chosenFilterIndex = accessory.selectedIndex();
    return true;
}

bool MacOSPanels::selectDirectory(const std::string& title, std::string& path)
{
    NSOpenPanel* panel = [NSOpenPanel openPanel];
    [panel setCanChooseFiles:NO];
    [panel setCanChooseDirectories:YES];
    [panel setAllowsMultipleSelection:NO];
    [panel setTitle:nsString(title)];
    if ([panel runModal] != NSModalResponseOK || [[panel URLs] count] == 0)
        return false;
    path = utf8([[[panel URLs] objectAtIndex:0] path]);
    return true;
}

bool MacOSPanels::launchApp(const std::string& appPath, const std::vector<std::string>& arguments)
{
    std::vector<id> nsArguments;
    for (const std::string& argument : arguments)
        nsArguments.push_back(nsString(argument));
    NSDictionary* configuration = [NSDictionary dictionaryWithObject:nsArray(nsArguments)
                                                              forKey:NSWorkspaceLaunchConfigurationArguments];
    NSRunningApplication* launched =
        [[NSWorkspace sharedWorkspace] launchApplicationAtURL:[NSURL fileURLWithPath:nsString(appPath)]
                                                      options:0
                                                configuration:configuration
                                                        error:nullptr];
    return launched != nil;
}

bool MacOSPanels::openDocument(const std::string& path)
{
    return [[NSWorkspace sharedWorkspace] openFile:nsString(path)] == YES;
}
