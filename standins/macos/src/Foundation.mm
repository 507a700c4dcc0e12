#include <Foundation/Foundation.h>

#include "FoundationStandIn.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Instances are allocated here, not by libobjc, so that leak reports name our objects while
// libobjc's own class tables (never freed) are suppressed (LeakSuppressions.cpp).
std::mutex liveMutex;
std::map<std::string, long>& live()
{
    static std::map<std::string, long>* counts = new std::map<std::string, long>;
    return *counts;
}

void countInstance(Class cls, long delta)
{
    std::lock_guard<std::mutex> lock(liveMutex);
    live()[class_getName(cls)] += delta;
}

thread_local std::vector<id> autoreleased;

char* copyBytes(const void* bytes, NSUInteger length)
{
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (length)
        std::memcpy(copy, bytes, length);
    copy[length] = 0;
    return copy;
}

} // namespace

namespace macos_standin {

void drainAutoreleasePool()
{
    // Releasing may autorelease more (a dealloc that hands something on): drain until empty.
    while (!autoreleased.empty()) {
        std::vector<id> batch;
        batch.swap(autoreleased);
        for (id object : batch)
            [object release];
    }
}

long liveObjects(const char* className)
{
    std::lock_guard<std::mutex> lock(liveMutex);
    const auto it = live().find(className);
    return it == live().end() ? 0 : it->second;
}

} // namespace macos_standin

@implementation NSObject

+ (id)alloc
{
    NSObject* object = static_cast<NSObject*>(std::calloc(1, class_getInstanceSize(self)));
    object_setClass(object, self);
    object->_standInReferences = 1;
    countInstance(self, 1);
    return object;
}

- (id)init
{
    return self;
}

- (void)dealloc
{
    countInstance(object_getClass(self), -1);
    std::free(self);
}

- (id)retain
{
    __atomic_add_fetch(&_standInReferences, 1, __ATOMIC_RELAXED);
    return self;
}

- (oneway void)release
{
    if (__atomic_sub_fetch(&_standInReferences, 1, __ATOMIC_ACQ_REL) == 0)
        [self dealloc];
}

- (id)autorelease
{
    autoreleased.push_back(self);
    return self;
}

- (BOOL)respondsToSelector:(SEL)selector
{
    return class_respondsToSelector(object_getClass(self), selector);
}

@end

@implementation NSString

+ (id)stringWithUTF8String:(const char*)text
{
    if (!text)
        return nil;
    return [[[self alloc] initWithBytes:text length:std::strlen(text) encoding:NSUTF8StringEncoding]
        autorelease];
}

+ (id)stringWithCString:(const char*)text encoding:(NSStringEncoding)encoding
{
    if (!text)
        return nil;
    return [[[self alloc] initWithBytes:text length:std::strlen(text) encoding:encoding] autorelease];
}

- (id)initWithBytes:(const void*)bytes length:(NSUInteger)length encoding:(NSStringEncoding)encoding
{
    if (encoding != NSUTF8StringEncoding) {
        [self release];
        return nil;
    }
    _utf8 = copyBytes(bytes, length);
    _byteLength = length;
    return self;
}

- (void)dealloc
{
    std::free(_utf8);
    [super dealloc];
}

- (const char*)UTF8String
{
    return _utf8;
}

- (NSComparisonResult)compare:(NSString*)other
{
    const char* theirs = other ? [other UTF8String] : "";
    const int order = std::strcmp(_utf8, theirs);
    return order < 0 ? NSOrderedAscending : order > 0 ? NSOrderedDescending : NSOrderedSame;
}

- (NSData*)dataUsingEncoding:(NSStringEncoding)encoding
{
    if (encoding != NSUTF8StringEncoding)
        return nil;
    return [NSData dataWithBytes:_utf8 length:_byteLength];
}

@end

@implementation NSData

+ (id)dataWithBytes:(const void*)bytes length:(NSUInteger)length
{
    return [[[self alloc] initWithBytes:bytes length:length] autorelease];
}

- (id)initWithBytes:(const void*)bytes length:(NSUInteger)length
{
    _bytes = reinterpret_cast<unsigned char*>(copyBytes(bytes, length));
    _length = length;
    return self;
}

- (void)dealloc
{
    std::free(_bytes);
    [super dealloc];
}

- (const void*)bytes
{
    return _bytes;
}

- (NSUInteger)length
{
    return _length;
}

@end

@implementation NSArray

+ (id)arrayWithObject:(id)object
{
    return [self arrayWithObjects:&object count:1];
}

+ (id)arrayWithObjects:(const id*)objects count:(NSUInteger)count
{
    return [[[self alloc] initWithObjects:objects count:count] autorelease];
}

- (id)initWithObjects:(const id*)objects count:(NSUInteger)count
{
    _items = static_cast<id*>(std::calloc(count ? count : 1, sizeof(id)));
    _count = count;
    for (NSUInteger i = 0; i < count; ++i)
        _items[i] = [objects[i] retain];
    return self;
}

- (void)dealloc
{
    for (NSUInteger i = 0; i < _count; ++i)
        [_items[i] release];
    std::free(_items);
    [super dealloc];
}

- (NSUInteger)count
{
    return _count;
}

- (id)objectAtIndex:(NSUInteger)index
{
    if (index >= _count)
        [[NSException exceptionWithName:[NSString stringWithUTF8String:"NSRangeException"]
                                 reason:[NSString stringWithUTF8String:"index beyond bounds"]
                               userInfo:nil] raise];
    return _items[index];
}

@end

@implementation NSDictionary

+ (id)dictionaryWithObject:(id)object forKey:(id)key
{
    NSDictionary* dictionary = [[self alloc] init];
    dictionary->_key = [key retain];
    dictionary->_object = [object retain];
    return [dictionary autorelease];
}

- (void)dealloc
{
    [_key release];
    [_object release];
    [super dealloc];
}

- (NSUInteger)count
{
    return _key ? 1 : 0;
}

- (id)objectForKey:(id)key
{
    return key && key == _key ? _object : nil;
}

@end

@implementation NSURL

+ (id)fileURLWithPath:(NSString*)path
{
    if (!path)
        [[NSException exceptionWithName:[NSString stringWithUTF8String:"NSInvalidArgumentException"]
                                 reason:[NSString stringWithUTF8String:"nil string parameter"]
                               userInfo:nil] raise];
    NSURL* url = [[self alloc] init];
    url->_path = [path retain];
    return [url autorelease];
}

- (void)dealloc
{
    [_path release];
    [super dealloc];
}

- (NSString*)path
{
    return _path;
}

@end

@implementation NSNotification

+ (id)notificationWithName:(NSString*)name object:(id)object
{
    (void)name;
    NSNotification* notification = [[self alloc] init];
    notification->_object = [object retain];
    return [notification autorelease];
}

- (void)dealloc
{
    [_object release];
    [super dealloc];
}

- (id)object
{
    return _object;
}

@end

@implementation NSDate

+ (id)dateWithTimeIntervalSinceReferenceDate:(NSTimeInterval)seconds
{
    NSDate* date = [[self alloc] init];
    date->_sinceReferenceDate = seconds;
    return [date autorelease];
}

- (NSTimeInterval)timeIntervalSinceReferenceDate
{
    return _sinceReferenceDate;
}

- (NSDate*)laterDate:(NSDate*)other
{
    if (!other || [other timeIntervalSinceReferenceDate] <= _sinceReferenceDate)
        return self;
    return other;
}

@end

@implementation NSException

+ (NSException*)exceptionWithName:(NSString*)name reason:(NSString*)reason userInfo:(id)userInfo
{
    (void)userInfo;
    NSException* exception = [[self alloc] init];
    exception->_name = [name retain];
    exception->_reason = [reason retain];
    return [exception autorelease];
}

- (void)dealloc
{
    [_name release];
    [_reason release];
    [super dealloc];
}

- (void)raise
{
    @throw self;
}

@end
