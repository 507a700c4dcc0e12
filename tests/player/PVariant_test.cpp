#include "PVariant.h"

#include <gtest/gtest.h>

TEST(PVariantBasics, IntReadsBackAndPrints)
{
    PVariant v(42);
    bool ok = false;
    EXPECT_EQ(v.toInt(&ok), 42);
    EXPECT_TRUE(ok);
    EXPECT_EQ(v.toStdString(), "42");
}
