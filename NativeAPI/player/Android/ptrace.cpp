/*
 * Passes plain text to the Android log and printf-style formats through __android_log_vprint, and
 * drops any call without a tag.
 */
#include "ptrace.h"

#include <android/log.h>

#include <cstdarg>

void trace(const char* tag, const char* text)
{
    // A null text is logged as an empty entry.
    if (tag)
        __android_log_write(ANDROID_LOG_INFO, tag, text ? text : "");
}

void tracef(const char* tag, const char* format, ...)
{
    if (!tag)
        return;
    va_list args;
    va_start(args, format);
    __android_log_vprint(ANDROID_LOG_INFO, tag, format, args);
    va_end(args);
}
