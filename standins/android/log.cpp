/*
 * Records each log call in one mutex-guarded list, in call order; tests read a copy and clear it.
 */
#include <android/log.h>

#include "logcat_records.h"

#include <cstdio>
#include <mutex>

#define LOGCAT_EXPORT __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
std::vector<LogcatEntry> g_entries;

void record(int priority, const char* tag, std::string text)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_entries.push_back(LogcatEntry{priority, tag ? tag : "", std::move(text)});
}

} // namespace

extern "C" LOGCAT_EXPORT int __android_log_write(int prio, const char* tag, const char* text)
{
    // Null text, like a null tag in record, becomes an empty string.
    record(prio, tag, text ? text : "");
    return 1;
}

extern "C" LOGCAT_EXPORT int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap)
{
    va_list measure;
    // A va_list can be walked only once, so a copy measures and the original formats.
    va_copy(measure, ap);
    const int length = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (length < 0)
        return length;
    // One char for vsnprintf's terminator, dropped by the resize: length 4 gives a 5-char buffer,
    // then 4.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), fmt, ap);
    text.resize(static_cast<size_t>(length));
    record(prio, tag, std::move(text));
    return length;
}

LOGCAT_EXPORT std::vector<LogcatEntry> logcatEntries()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_entries;
}

LOGCAT_EXPORT void clearLogcat()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_entries.clear();
}
