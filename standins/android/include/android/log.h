/*
 * Declares with C linkage the priorities and two write calls that log.cpp defines and records.
 */
#pragma once
// The logcat calls the Android build makes.

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
    ANDROID_LOG_UNKNOWN = 0,
    ANDROID_LOG_DEFAULT,
    ANDROID_LOG_VERBOSE,
    ANDROID_LOG_DEBUG,
    ANDROID_LOG_INFO,
    ANDROID_LOG_WARN,
    ANDROID_LOG_ERROR,
    ANDROID_LOG_FATAL,
    ANDROID_LOG_SILENT
} android_LogPriority;

int __android_log_write(int prio, const char* tag, const char* text);
// Formats like vprintf; log.cpp answers the text's length, or vsnprintf's negative result on
// failure.
int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap);

#ifdef __cplusplus
}
#endif
