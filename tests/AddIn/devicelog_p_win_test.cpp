/*
 * Windows counterpart of the log-file checks. appendToLogFile and the LogType 0 handler must
 * refuse each path in a list that includes a live named pipe, the NUL device and the temporary
 * directory. They must also refuse a symbolic link, where the system can make one, and its target
 * must keep its text. A plain file with a Cyrillic name is appended to, then rewritten when the
 * third argument is true, and read back through a UTF-8 path.
 */
#include "PPropertyBag.h"
#include "devicelog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../support/LogFiles.h"

namespace {

// A named pipe with a server end, so that its name can be opened as a file.
class PipeServer
{
public:
    // Creates one inbound-only instance with a 4096-byte input buffer. On failure the handle is
    // INVALID_HANDLE_VALUE, which ok() reports.
    explicit PipeServer(const std::string& name)
        : m_handle(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 4096, 0, nullptr))
    {
    }
    // Closes the handle only if creation succeeded.
    ~PipeServer()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    bool ok() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

std::string readUtf8Path(const std::string& path)
{
    // u8path turns the UTF-8 string into a filesystem path, so the Cyrillic name opens correctly.
    // Binary mode keeps the line ends as written.
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DeviceLog, TheLogFileIsOnlyAPlainDiskFile)
{
    TempDir dir;
    // The process id keeps the pipe name apart from other test processes.
    const std::string pipe = "\\\\.\\pipe\\kestrune-log-" + std::to_string(GetCurrentProcessId());
    PipeServer server(pipe);
    // The pipe must really exist with a server end, so that a refusal comes from the log code and
    // not from a missing name.
    ASSERT_TRUE(server.ok());

    for (const std::string& path : {pipe, std::string("NUL"), dir.file(""), std::string("\xff\xfe.txt")}) {
        EXPECT_FALSE(appendToLogFile(path, "x\n", true)) << path;
        PDebugMessageHandler handler = makeDebugMessageHandler(
            bagOf({{"LogType", PVariant(0)}, {"LogFilePath", PVariant(path)}}));
        handler(DebugMessageContext(), "must not land");
    }

    // Non-ASCII names go through the wide API.
    const std::string plain = dir.file("журнал.txt");
    // Two appends to the same file keep both lines in order.
    EXPECT_TRUE(appendToLogFile(plain, "one\n"));
    EXPECT_TRUE(appendToLogFile(plain, "two\n"));
    EXPECT_EQ(readUtf8Path(plain), "one\ntwo\n");
    // true as the third argument drops the earlier lines.
    EXPECT_TRUE(appendToLogFile(plain, "fresh\n", true));
    EXPECT_EQ(readUtf8Path(plain), "fresh\n");
}

TEST(DeviceLog, ASymbolicLinkIsRefused)
{
    TempDir dir;
    const std::string target = dir.file("victim");
    { std::ofstream(target, std::ios::binary) << "keep me\n"; }
    const std::string link = dir.file("log-link");
    const std::wstring wideLink = std::filesystem::u8path(link).wstring();
    // The call's result is not checked. Whether a link now exists is read from the attributes
    // below.
    CreateSymbolicLinkW(wideLink.c_str(), std::filesystem::u8path(target).wstring().c_str(),
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = GetFileAttributesW(wideLink.c_str());
    // Without a reparse point no link was made, and the test is skipped rather than failed.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system makes no symbolic links (wine 8 answers success and makes none)";

    EXPECT_FALSE(appendToLogFile(link, "x\n", true));
    PDebugMessageHandler handler =
        makeDebugMessageHandler(bagOf({{"LogType", PVariant(0)}, {"LogFilePath", PVariant(link)}}));
    handler(DebugMessageContext(), "must not land");
    // The target still holds its text, so the refused handler wrote nothing through the link.
    EXPECT_EQ(readFile(target), "keep me\n");
}

} // namespace
