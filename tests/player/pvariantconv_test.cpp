#include "pvariantconv.h"

#include <gtest/gtest.h>

#include "support/CountingMemoryManager.h"

TEST(TVariantRoundTrip, TextComesBackZeroTerminated)
{
    CountingMemoryManager mm;
    tVariant v{};
    ASSERT_TRUE(player::make_variant(&v, PVariant(PString("abc")), &mm));
    EXPECT_EQ(v.vt, VTYPE_PWSTR);
    EXPECT_EQ(v.wstrLen, 3u);
    EXPECT_EQ(v.pwstrVal[3], 0);
    EXPECT_EQ(player::var2var(&v).toStdString(), "abc");
    player::freeTVariantMemory(&v, &mm);
}
