/*
 * Checks PError, a value type that holds an error code, message, module, method and line, and its
 * toString text. Copies are independent, so changing or clearing one leaves the other unchanged,
 * and a moved-from PError can still be assigned or written. A default PError reads as code 0 with
 * empty parts.
 */
#include "PError.h"

#include <gtest/gtest.h>

namespace {

struct TextCase
{
    const char* module;
    const char* method;
    int line;
    int code;
    const char* message;
    const char* expected;
};

class PErrorTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(PErrorTextTest, ModuleMethodLineCodeMessage)
{
    const auto& c = GetParam();
    const PError e(c.code, c.message, c.module, c.method, c.line);
    EXPECT_EQ(e.toString().toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PErrorTextTest,
                         ::testing::Values(TextCase{"", "", 0, 0, "", "[0]"},
                                           TextCase{"", "", 0, 100, "bad semantic", "[100]bad semantic"},
                                           TextCase{"m", "", 7, 2, "x", "m:7[2]x"},
                                           TextCase{"m", "", 0, 2, "x", "m:[2]x"},
                                           TextCase{"m", "", -3, 2, "x", "m:[2]x"},
                                           TextCase{"", "open", 0, 1, "", "open:[1]"},
                                           TextCase{"", "", 0, -5, "y", "[-5]y"},
                                           TextCase{"player/pconversion", "check", 42, 103, "type",
                                                    "player/pconversion:check:42[103]type"}));

TEST(PError, DefaultIsNoError)
{
    const PError e;
    EXPECT_EQ(e.code(), 0);
    EXPECT_EQ(e.message().size(), 0u);
    EXPECT_EQ(e.module().size(), 0u);
    EXPECT_EQ(e.method().size(), 0u);
    EXPECT_EQ(e.line(), 0);
    EXPECT_EQ(e.toString().toStdString(), "[0]");
}

TEST(PError, FieldsAndNonAsciiMessage)
{
    const PError e(2, PString(u"Ошибка"), "mod", "fn", 9);
    EXPECT_EQ(e.code(), 2);
    EXPECT_EQ(e.message(), PString(u"Ошибка"));
    EXPECT_EQ(e.module(), PString("mod"));
    EXPECT_EQ(e.method(), PString("fn"));
    EXPECT_EQ(e.line(), 9);
    // Non-ASCII message text comes through toString unchanged.
    EXPECT_EQ(e.toString(), PString(u"mod:fn:9[2]Ошибка"));
}

TEST(PError, ChangingACopyLeavesOriginal)
{
    const PError original(1, "old", "m", "f", 3);
    PError copy = original;
    copy.setError(5, "new");
    copy.setInfo("m2", "f2", 4);
    EXPECT_EQ(original.code(), 1);
    EXPECT_EQ(original.message(), PString("old"));
    EXPECT_EQ(original.line(), 3);
    EXPECT_EQ(copy.toString().toStdString(), "m2:f2:4[5]new");
}

TEST(PError, ClearingACopyLeavesOriginal)
{
    const PError original(1, "old", "m", "f", 3);
    PError copy = original;
    copy.clear();
    EXPECT_EQ(copy.toString().toStdString(), "[0]");
    EXPECT_EQ(copy.module().size(), 0u);
    EXPECT_EQ(original.toString().toStdString(), "m:f:3[1]old");
}

TEST(PError, ThrownAndCaughtByValue)
{
    try {
        throw PError(100, "bad input");
    } catch (const PError& e) {
        EXPECT_EQ(e.code(), 100);
        EXPECT_EQ(e.message(), PString("bad input"));
    }
}

TEST(PError, MovedFromCanBeAssignedAndWrittenAgain)
{
    PError a(3, "x");
    PError b(std::move(a));
    EXPECT_EQ(b.code(), 3);
    a = PError(4, "y");  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.code(), 4);
    PError c(std::move(a));
    a.setError(6, "z");  // a fresh record, not a null one
    EXPECT_EQ(a.toString().toStdString(), "[6]z");
    EXPECT_EQ(c.code(), 4);
}

} // namespace
