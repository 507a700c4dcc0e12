#ifndef KESTRUNE_STANDIN_APPKIT_H
#define KESTRUNE_STANDIN_APPKIT_H

// Stand-in for the AppKit classes of the host's message panels: the open and save panels with
// an accessory view holding a filter combo box, and the shared workspace. Nothing is drawn:
// running a panel records what it shows and takes the answer the test controls
// (AppKitStandIn.h) give; the workspace records each request and starts nothing.

#include <CoreGraphics/CoreGraphics.h>
#include <Foundation/Foundation.h>

typedef NSInteger NSModalResponse;
enum { NSModalResponseCancel = 0, NSModalResponseOK = 1 };

typedef NSInteger NSWindowLevel;

@class NSError;

@interface NSView : NSObject
{
    NSRect _frame;
    NSArray* _subviews;
}
- (id)initWithFrame:(NSRect)frame;
- (void)addSubview:(NSView*)view;
@end

@protocol NSComboBoxDelegate
@optional
// The notification's object is the combo box.
- (void)comboBoxSelectionDidChange:(NSNotification*)notification;
@end

// The delegate is not retained.
@interface NSComboBox : NSView
{
    BOOL _editable;
    NSArray* _items;
    NSInteger _selected;
    id<NSComboBoxDelegate> _delegate;
}
- (void)setEditable:(BOOL)editable;
- (void)addItemWithObjectValue:(id)object;
- (NSInteger)numberOfItems;
// Tells the delegate, as a pick by the user does.
- (void)selectItemAtIndex:(NSInteger)index;
// -1 while nothing is selected.
- (NSInteger)indexOfSelectedItem;
- (void)setDelegate:(id<NSComboBoxDelegate>)delegate;
@end

@interface NSWindow : NSObject
{
    NSString* _title;
    NSWindowLevel _level;
    BOOL _levelSet;
    int _updates;
}
- (void)setTitle:(NSString*)title;
- (void)setLevel:(NSWindowLevel)level;
- (void)update;
@end

@interface NSSavePanel : NSWindow
{
    NSURL* _directoryURL;
    NSString* _nameFieldStringValue;
    NSView* _accessoryView;
    NSArray* _allowedFileTypes;
    NSArray* _chosenURLs;
}
+ (NSSavePanel*)savePanel;
- (void)setDirectoryURL:(NSURL*)url;
- (void)setNameFieldStringValue:(NSString*)name;
- (void)setAccessoryView:(NSView*)view;
// Extensions without the full stop; nil allows every type.
- (void)setAllowedFileTypes:(NSArray*)types;
- (NSModalResponse)runModal;
// The chosen file; nil when the user gave none.
- (NSURL*)URL;
@end

@interface NSOpenPanel : NSSavePanel
{
    BOOL _canChooseFiles;
    BOOL _canChooseDirectories;
    BOOL _allowsMultipleSelection;
}
+ (NSOpenPanel*)openPanel;
- (void)setCanChooseFiles:(BOOL)flag;
- (void)setCanChooseDirectories:(BOOL)flag;
- (void)setAllowsMultipleSelection:(BOOL)flag;
- (NSArray*)URLs;
@end

@interface NSRunningApplication : NSObject
@end

typedef NSUInteger NSWorkspaceLaunchOptions;

// A function behind the platform's constant: an object cannot be built before the runtime has
// loaded its classes.
NSString* KestruneStandInLaunchArgumentsKey(void);
#define NSWorkspaceLaunchConfigurationArguments KestruneStandInLaunchArgumentsKey()

@interface NSWorkspace : NSObject
+ (NSWorkspace*)sharedWorkspace;
// The configuration's arguments are an array of strings. Nil when nothing was launched.
- (NSRunningApplication*)launchApplicationAtURL:(NSURL*)url
                                        options:(NSWorkspaceLaunchOptions)options
                                  configuration:(NSDictionary*)configuration
                                          error:(NSError**)error;
- (BOOL)openFile:(NSString*)path;
@end

#endif
