#include <AppKit/AppKit.h>

#include "AppKitStandIn.h"

#include <deque>
#include <mutex>

using namespace macos_standin;

namespace {

const CGWindowLevel kShieldingLevel = 1000;

std::mutex g_mutex;
std::deque<PanelAnswer> g_answers;
std::vector<PanelRecord> g_panels;
std::vector<WorkspaceRequest> g_requests;
bool g_workspaceSucceeds = true;

std::string text(NSString* string)
{
    return string ? std::string([string UTF8String]) : std::string();
}

std::vector<std::string> texts(NSArray* strings)
{
    std::vector<std::string> result;
    for (NSUInteger i = 0; i < [strings count]; ++i)
        result.push_back(text([strings objectAtIndex:i]));
    return result;
}

FileTypes fileTypes(NSArray* types)
{
    return types ? FileTypes(texts(types)) : FileTypes();
}

// A new array with the object at the end; releases the old one.
NSArray* appended(NSArray* array, id object)
{
    std::vector<id> items;
    for (NSUInteger i = 0; i < [array count]; ++i)
        items.push_back([array objectAtIndex:i]);
    items.push_back(object);
    NSArray* result = [[NSArray alloc] initWithObjects:items.data() count:items.size()];
    [array release];
    return result;
}

Frame frameOf(NSRect r)
{
    return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

bool isKindOf(id object, const char* className)
{
    const Class wanted = objc_getClass(className);
    for (Class c = object_getClass(object); c; c = class_getSuperclass(c))
        if (c == wanted)
            return true;
    return false;
}

} // namespace

namespace macos_standin {

void resetAppKit()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers.clear();
    g_panels.clear();
    g_requests.clear();
    g_workspaceSucceeds = true;
}

void answerPanels(const std::vector<PanelAnswer>& answers)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers.assign(answers.begin(), answers.end());
}

std::vector<PanelRecord> shownPanels()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_panels;
}

void setWorkspaceSucceeds(bool succeeds)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_workspaceSucceeds = succeeds;
}

std::vector<WorkspaceRequest> workspaceRequests()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_requests;
}

} // namespace macos_standin

extern "C" CGWindowLevel CGShieldingWindowLevel(void)
{
    return kShieldingLevel;
}

NSString* KestruneStandInLaunchArgumentsKey(void)
{
    // Never released, like the platform's constant.
    static NSString* key = [[NSString alloc] initWithBytes:"NSWorkspaceLaunchConfigurationArguments"
                                                    length:39
                                                  encoding:NSUTF8StringEncoding];
    return key;
}

@interface NSView (StandInRecord)
- (NSRect)standInFrame;
- (NSArray*)standInSubviews;
@end

@interface NSComboBox (StandInRecord)
- (ComboRecord)standInRecord;
@end

@interface NSWindow (StandInRecord)
- (void)standInRecord:(PanelRecord&)record;
@end

@interface NSSavePanel (StandInRecord)
- (void)standInRecord:(PanelRecord&)record;
- (void)standInPick:(long)index record:(PanelRecord&)record;
@end

@implementation NSView

- (id)initWithFrame:(NSRect)frame
{
    _frame = frame;
    return self;
}

- (void)dealloc
{
    [_subviews release];
    [super dealloc];
}

- (void)addSubview:(NSView*)view
{
    _subviews = appended(_subviews, view);
}

- (NSRect)standInFrame
{
    return _frame;
}

- (NSArray*)standInSubviews
{
    return _subviews;
}

@end

@implementation NSComboBox

- (id)initWithFrame:(NSRect)frame
{
    self = [super initWithFrame:frame];
    _editable = YES;
    _selected = -1;
    return self;
}

- (void)dealloc
{
    [_items release];
    [super dealloc];
}

- (void)setEditable:(BOOL)editable
{
    _editable = editable;
}

- (void)addItemWithObjectValue:(id)object
{
    _items = appended(_items, object);
}

- (NSInteger)numberOfItems
{
    return static_cast<NSInteger>([_items count]);
}

- (void)selectItemAtIndex:(NSInteger)index
{
    _selected = index >= 0 && index < [self numberOfItems] ? index : -1;
    id delegate = _delegate;
    if (delegate && [delegate respondsToSelector:@selector(comboBoxSelectionDidChange:)])
        [delegate comboBoxSelectionDidChange:[NSNotification notificationWithName:nil object:self]];
}

- (NSInteger)indexOfSelectedItem
{
    return _selected;
}

- (void)setDelegate:(id<NSComboBoxDelegate>)delegate
{
    _delegate = delegate;
}

- (ComboRecord)standInRecord
{
    ComboRecord record;
    record.frame = frameOf(_frame);
    record.editable = _editable;
    record.entries = texts(_items);
    record.selected = _selected;
    record.hasDelegate = _delegate != nil;
    return record;
}

@end

@implementation NSWindow

- (void)dealloc
{
    [_title release];
    [super dealloc];
}

- (void)setTitle:(NSString*)title
{
    [title retain];
    [_title release];
    _title = title;
}

- (void)setLevel:(NSWindowLevel)level
{
    _level = level;
    _levelSet = YES;
}

- (void)update
{
    ++_updates;
}

- (void)standInRecord:(PanelRecord&)record
{
    record.title = text(_title);
    record.level = _levelSet ? std::optional<long>(_level) : std::nullopt;
    record.updates = _updates;
}

@end

@implementation NSSavePanel

+ (NSSavePanel*)savePanel
{
    return [[[self alloc] init] autorelease];
}

- (void)dealloc
{
    [_directoryURL release];
    [_nameFieldStringValue release];
    [_accessoryView release];
    [_allowedFileTypes release];
    [_chosenURLs release];
    [super dealloc];
}

- (void)setDirectoryURL:(NSURL*)url
{
    [url retain];
    [_directoryURL release];
    _directoryURL = url;
}

- (void)setNameFieldStringValue:(NSString*)name
{
    [name retain];
    [_nameFieldStringValue release];
    _nameFieldStringValue = name;
}

- (void)setAccessoryView:(NSView*)view
{
    [view retain];
    [_accessoryView release];
    _accessoryView = view;
}

- (void)setAllowedFileTypes:(NSArray*)types
{
    [types retain];
    [_allowedFileTypes release];
    _allowedFileTypes = types;
}

- (NSModalResponse)runModal
{
    PanelAnswer answer;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_answers.empty()) {
            answer = g_answers.front();
            g_answers.pop_front();
        }
    }
    PanelRecord record;
    [self standInRecord:record];
    record.typesShown = fileTypes(_allowedFileTypes);
    for (long pick : answer.picks)
        [self standInPick:pick record:record];
    record.updates = _updates;

    std::vector<id> urls;
    for (const std::string& path : answer.paths)
        urls.push_back([NSURL fileURLWithPath:[NSString stringWithUTF8String:path.c_str()]]);
    [_chosenURLs release];
    _chosenURLs = answer.confirm ? [[NSArray alloc] initWithObjects:urls.data() count:urls.size()] : nil;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_panels.push_back(record);
    }
    return answer.confirm ? NSModalResponseOK : NSModalResponseCancel;
}

- (NSURL*)URL
{
    return [_chosenURLs count] ? [_chosenURLs objectAtIndex:0] : nil;
}

- (void)standInRecord:(PanelRecord&)record
{
    [super standInRecord:record];
    record.kind = PanelRecord::Save;
    record.directory = _directoryURL ? std::optional<std::string>(text([_directoryURL path])) : std::nullopt;
    record.proposedName = text(_nameFieldStringValue);
    if (_accessoryView) {
        AccessoryRecord accessory;
        accessory.frame = frameOf([_accessoryView standInFrame]);
        NSArray* subviews = [_accessoryView standInSubviews];
        accessory.subviews = [subviews count];
        if ([subviews count] && isKindOf([subviews objectAtIndex:0], "NSComboBox"))
            accessory.combo = [static_cast<NSComboBox*>([subviews objectAtIndex:0]) standInRecord];
        record.accessory = accessory;
    }
}

// The user picks an entry of the filter combo box, which tells its delegate.
- (void)standInPick:(long)index record:(PanelRecord&)record
{
    NSArray* subviews = _accessoryView ? [_accessoryView standInSubviews] : nil;
    if ([subviews count] && isKindOf([subviews objectAtIndex:0], "NSComboBox"))
        [static_cast<NSComboBox*>([subviews objectAtIndex:0]) selectItemAtIndex:index];
    record.typesAfterPicks.push_back(fileTypes(_allowedFileTypes));
}

@end

@implementation NSOpenPanel

+ (NSOpenPanel*)openPanel
{
    NSOpenPanel* panel = [[self alloc] init];
    panel->_canChooseFiles = YES;
    return [panel autorelease];
}

- (void)setCanChooseFiles:(BOOL)flag
{
    _canChooseFiles = flag;
}

- (void)setCanChooseDirectories:(BOOL)flag
{
    _canChooseDirectories = flag;
}

- (void)setAllowsMultipleSelection:(BOOL)flag
{
    _allowsMultipleSelection = flag;
}

- (NSArray*)URLs
{
    return _chosenURLs ? _chosenURLs : [NSArray arrayWithObjects:nullptr count:0];
}

- (void)standInRecord:(PanelRecord&)record
{
    [super standInRecord:record];
    record.kind = PanelRecord::Open;
    record.canChooseFiles = _canChooseFiles;
    record.canChooseDirectories = _canChooseDirectories;
    record.allowsMultipleSelection = _allowsMultipleSelection;
}

@end

@implementation NSRunningApplication
@end

@implementation NSWorkspace

+ (NSWorkspace*)sharedWorkspace
{
    // Never released, like the platform's.
    static NSWorkspace* workspace = [[NSWorkspace alloc] init];
    return workspace;
}

- (NSRunningApplication*)launchApplicationAtURL:(NSURL*)url
                                        options:(NSWorkspaceLaunchOptions)options
                                  configuration:(NSDictionary*)configuration
                                          error:(NSError**)error
{
    WorkspaceRequest request{WorkspaceRequest::Launch, text([url path]), options, std::nullopt, [configuration count]};
    if (NSArray* arguments = [configuration objectForKey:NSWorkspaceLaunchConfigurationArguments])
        request.arguments = texts(arguments);
    if (error)
        *error = nil;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_requests.push_back(request);
    return g_workspaceSucceeds ? [[[NSRunningApplication alloc] init] autorelease] : nil;
}

- (BOOL)openFile:(NSString*)path
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_requests.push_back({WorkspaceRequest::Open, text(path), 0, std::nullopt, 0});
    return g_workspaceSucceeds ? YES : NO;
}

@end
