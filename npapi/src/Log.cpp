/*
 * Writes tagged lines to a single appended file held by the global gLog. OpenLog must succeed
 * first, since every write answers false while no file is open, and each line is flushed as soon
 * as it is written.
 */
#include "Log.h"

#include "TextUtils.h"

#include <cstdarg>
#include <cstring>

Log gLog;

bool Log::OpenLog(const char*)
{
    if (m_file)
        return false;
    m_file = std::fopen("~/pluginLog.txt", "a");
    return m_file != nullptr;
}

bool Log::writeLine(const char* tag, const char* format, ...)
{
    if (!m_file)
        return false;
    int length = std::snprintf(m_line, sizeof m_line, "[%s] ", tag);
    if (length < 0)
        return false;
    // The text goes in only when the tag prefix fit; snprintf returns the length it wanted, which
    // may exceed the buffer.
    if (static_cast<std::size_t>(length) < sizeof m_line) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(m_line + length, sizeof m_line - length, format, args);
        va_end(args);
    }
    // Cut at the buffer's size, the line feed included.
    const std::size_t used = std::strlen(m_line);
    // With 2048 bytes, a text of 2047 characters leaves no room, so that line is written without
    // its line feed.
    if (used + 1 < sizeof m_line) {
        m_line[used] = '\n';
        m_line[used + 1] = 0;
    }
    const std::size_t n = std::strlen(m_line);
    const bool written = std::fwrite(m_line, 1, n, m_file) == n;
    return std::fflush(m_file) == 0 && written;
}

bool Log::WriteLog(const char* tag, const char* text)
{
    return writeLine(tag, "%s", text);
}

bool Log::WriteLog(const char* tag, int number)
{
    return writeLine(tag, "%d", number);
}

bool Log::WriteLog(const char* tag, const std::u16string& text)
{
    std::string utf8;
    try {
        Utils::wideToUTF8(text, utf8);
    } catch (...) {
        return true;
    }
    writeLine(tag, "%s", utf8.c_str());
    return true;
}

bool Log::CloseLog()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    return true;
}
