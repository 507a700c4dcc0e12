#ifndef KESTRUNE_STANDIN_FOUNDATION_H
#define KESTRUNE_STANDIN_FOUNDATION_H

// Stand-in for the Foundation framework, over GCC's Objective-C runtime (libobjc): a root class
// with manual reference counting and the few value classes the macOS back ends use.
// Autoreleased objects wait in a per-thread pool until FoundationStandIn.h drains it.

#include <objc/objc.h>
#include <objc/runtime.h>
#include <stddef.h>

typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef double NSTimeInterval;

typedef NSUInteger NSStringEncoding;
enum { NSUTF8StringEncoding = 4 };

typedef NSInteger NSComparisonResult;
enum { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };

typedef double CGFloat;
typedef struct NSPoint {
    CGFloat x;
    CGFloat y;
} NSPoint;
typedef struct NSSize {
    CGFloat width;
    CGFloat height;
} NSSize;
typedef struct NSRect {
    NSPoint origin;
    NSSize size;
} NSRect;

static inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat width, CGFloat height)
{
    NSRect rect = {{x, y}, {width, height}};
    return rect;
}

@class NSData;
@class NSString;

__attribute__((objc_root_class))
@interface NSObject
{
    Class isa;
    int _standInReferences;
}
+ (id)alloc;
- (id)init;
- (void)dealloc;
- (id)retain;
- (oneway void)release;
- (id)autorelease;
- (BOOL)respondsToSelector:(SEL)selector;
@end

@interface NSString : NSObject
{
    char* _utf8;
    NSUInteger _byteLength;
}
+ (id)stringWithUTF8String:(const char*)text;
// Only NSUTF8StringEncoding is known; other encodings answer nil.
+ (id)stringWithCString:(const char*)text encoding:(NSStringEncoding)encoding;
- (id)initWithBytes:(const void*)bytes length:(NSUInteger)length encoding:(NSStringEncoding)encoding;
- (const char*)UTF8String;
// Exact comparison of the characters.
- (NSComparisonResult)compare:(NSString*)other;
- (NSData*)dataUsingEncoding:(NSStringEncoding)encoding;
@end

@interface NSData : NSObject
{
    unsigned char* _bytes;
    NSUInteger _length;
}
+ (id)dataWithBytes:(const void*)bytes length:(NSUInteger)length;
- (id)initWithBytes:(const void*)bytes length:(NSUInteger)length;
- (const void*)bytes;
- (NSUInteger)length;
@end

// Retains its elements.
@interface NSArray : NSObject
{
    id* _items;
    NSUInteger _count;
}
+ (id)arrayWithObject:(id)object;
+ (id)arrayWithObjects:(const id*)objects count:(NSUInteger)count;
- (id)initWithObjects:(const id*)objects count:(NSUInteger)count;
- (NSUInteger)count;
// Raises for an index outside the array.
- (id)objectAtIndex:(NSUInteger)index;
@end

// One entry. Keys compare by identity: the only keys are the platform's constant objects.
@interface NSDictionary : NSObject
{
    id _key;
    id _object;
}
+ (id)dictionaryWithObject:(id)object forKey:(id)key;
- (NSUInteger)count;
- (id)objectForKey:(id)key;
@end

// File URLs only.
@interface NSURL : NSObject
{
    NSString* _path;
}
+ (id)fileURLWithPath:(NSString*)path;
- (NSString*)path;
@end

// Carries only its object: no receiver reads a notification's name.
@interface NSNotification : NSObject
{
    id _object;
}
+ (id)notificationWithName:(NSString*)name object:(id)object;
- (id)object;
@end

@interface NSDate : NSObject
{
    NSTimeInterval _sinceReferenceDate;
}
+ (id)dateWithTimeIntervalSinceReferenceDate:(NSTimeInterval)seconds;
- (NSTimeInterval)timeIntervalSinceReferenceDate;
// The later of the two; the receiver when the other is nil or not later.
- (NSDate*)laterDate:(NSDate*)other;
@end

// Raised with @throw: with -fobjc-exceptions it unwinds through C++ frames like a C++ exception.
@interface NSException : NSObject
{
    NSString* _name;
    NSString* _reason;
}
+ (NSException*)exceptionWithName:(NSString*)name reason:(NSString*)reason userInfo:(id)userInfo;
- (void)raise;
@end

#endif
