#include "PString.h"

#include <gtest/gtest.h>

TEST(PStringBasics, RoundTripsUtf8)
{
    PString s("h\xC3\xA9llo");
    EXPECT_EQ(s.size(), 5u);
    EXPECT_EQ(s.toStdString(), "h\xC3\xA9llo");
}
