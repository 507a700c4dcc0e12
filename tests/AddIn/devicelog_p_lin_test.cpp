/*
 * Checks that appendToLogFile, and the file handler made for LogType 0, refuse a symbolic link, a
 * FIFO and a directory path. The link's target keeps its text, so neither one wrote through the
 * link. A plain file is appended to, and passing true as the third argument replaces its contents.
 */
#include "PPropertyBag.h"
#include "devicelog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "../support/LogFiles.h"

namespace {

TEST(DeviceLog, TheLogFileIsOnlyARegularFileReachedWithoutSymbolicLink)
{
    TempDir dir;
    const std::string target = dir.file("victim");
    { std::ofstream(target) << "keep me\n"; }
    const std::string link = dir.file("log-link");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string fifo = dir.file("log-fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Each bad path is tried both directly and through a handler, and the path is printed if the
    // direct call does not refuse it.
    for (const std::string& path : {link, fifo, dir.file("")}) {
        EXPECT_FALSE(appendToLogFile(path, "x\n", true)) << path;
        PDebugMessageHandler handler = makeDebugMessageHandler(
            bagOf({{"LogType", PVariant(0)}, {"LogFilePath", PVariant(path)}}));
        handler(DebugMessageContext(), "must not land");
    }
    EXPECT_EQ(readFile(target), "keep me\n");

    const std::string plain = dir.file("plain");
    EXPECT_TRUE(appendToLogFile(plain, "one\n"));
    EXPECT_TRUE(appendToLogFile(plain, "two\n"));
    EXPECT_EQ(readFile(plain), "one\ntwo\n");
    // With true, the earlier two lines are gone and only the new one remains.
    EXPECT_TRUE(appendToLogFile(plain, "fresh\n", true));
    EXPECT_EQ(readFile(plain), "fresh\n");
}

} // namespace
