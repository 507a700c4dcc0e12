/*
 * Checks on Windows how systemError builds a PError from a system error code. A code of zero
 * stands for the calling thread's last error. A known code carries the system's message text with
 * the module, method and line passed in. A code the system has no text for keeps only the code.
 */
#include "psystemerror.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(SystemError, CodeZeroReadsTheLastError)
{
    SetLastError(0);
    EXPECT_EQ(systemError(0, "f", "m", 1).code(), 0) << "no error after a success";

    SetLastError(ERROR_ACCESS_DENIED);
    const PError error = systemError(0, "file", "method", 7);
    EXPECT_EQ(error.code(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(error.message().toStdString().empty());
}

TEST(SystemError, CarriesTheSystemTextAndWhere)
{
    const PError error = systemError(ERROR_FILE_NOT_FOUND, "NativeAPI/x", "open", 42);
    EXPECT_EQ(error.code(), 2);
    EXPECT_FALSE(error.message().toStdString().empty());
    EXPECT_EQ(error.module().toStdString(), "NativeAPI/x");
    EXPECT_EQ(error.method().toStdString(), "open");
    EXPECT_EQ(error.line(), 42);
}

TEST(SystemError, WithoutASystemTextOnlyTheCodeIsKept)
{
    // When the system has no message for the code, method and line are expected to be empty and
    // zero too, not only the text.
    const PError error = systemError(0x2FFFFFFF, "file", "method", 3);
    EXPECT_EQ(error.code(), 0x2FFFFFFF);
    EXPECT_TRUE(error.message().toStdString().empty());
    EXPECT_TRUE(error.method().toStdString().empty());
    EXPECT_EQ(error.line(), 0);
}

} // namespace
