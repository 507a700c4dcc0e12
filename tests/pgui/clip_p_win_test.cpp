// The clipboard layer under wine: another wine process reads what was placed.
#include <gtest/gtest.h>

#include "clip/clip.h"

#include <windows.h>

#include <string>

namespace {

// The reader's output and exit code.
struct Read
{
    // Everything the reader printed on its standard output, gathered until the pipe closes.
    std::string units;
    // Stays 99 when the pipe or the reader cannot be started, so a launch that failed can never
    // pass the check for exit code 0.
    DWORD status = 99;
};

Read readClipboardElsewhere()
{
    Read read;
    // Inheritable, so the child gets the pipe's write end as its standard output.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = nullptr, in = nullptr;
    if (!CreatePipe(&out, &in, &inherit, 0))
        return read;
    // Only the write end is to reach the child; the read end is kept out of its inheritance.
    SetHandleInformation(out, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = in;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::string command = "\"" KESTRUNE_CLIP_READER "\"";
    const bool started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                        &process) != 0;
    // The parent's copy of the write end is closed before reading, so that once the reader exits
    // no writer is left, ReadFile stops and the loop ends; kept open, the loop would block.
    CloseHandle(in);
    if (started) {
        char buffer[256];
        DWORD n = 0;
        while (ReadFile(out, buffer, sizeof buffer, &n, nullptr) && n > 0)
            read.units.append(buffer, n);
        // Waits 30 s at most; a reader still running reports STILL_ACTIVE rather than 0, and the
        // status check fails.
        WaitForSingleObject(process.hProcess, 30000);
        GetExitCodeProcess(process.hProcess, &read.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(out);
    return read;
}

TEST(WindowsClipboard, AnotherProcessReadsTheTextAsUtf16)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string units;
    } cases[] = {
        {"Cyrillic and digits", "\xD0\x96" "123", "0416 0031 0032 0033"},
        {"line break kept", "a\r\nb", "0061 000d 000a 0062"},
        {"outside the basic plane", "\xF0\x9F\x98\x80", "d83d de00"},
        {"invalid bytes as replacement characters", "a\xFF", "0061 fffd"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(clip::set_text(c.text));
        const Read read = readClipboardElsewhere();
        EXPECT_EQ(read.status, 0u);
        EXPECT_EQ(read.units, c.units);
    }
}

} // namespace
