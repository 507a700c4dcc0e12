/*
 * Tests the table of keys offered for the GS symbol. getGSKeyCodeForIndex maps a row to a key
 * code, getGSKeyCodeIndex maps a code back to its row, and both answer -1 outside the 27 rows.
 * Each row's name is checked through getKeyName.
 */
#include <gtest/gtest.h>

#include "gskeycodes.h"
#include "pkeynames.h"

namespace {

TEST(GSKeyCodes, TableHoldsTheKeysInStoredOrder)
{
    // The row index is what users' settings keep, so the order is part of the format.
    const char* const names[] = {
        "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
        "INSERT", "DEL", "HOME", "END", "PGUP", "PGDN", "CAPSLOCK", "ALTR", "NumpadEnter",
        "SPACE", "TAB", "ArrowUp", "ArrowDn", "LeftAlt", "RightAlt",
    };
    // There are 27 rows, so index 27 is the first one past the table.
    const unsigned rows = sizeof(names) / sizeof(names[0]);
    EXPECT_EQ(getGSKeyCodeForIndex(rows), -1);
    for (unsigned i = 0; i < rows; ++i) {
        const int code = getGSKeyCodeForIndex(i);
        ASSERT_GT(code, 0) << "row " << i;
        EXPECT_EQ(getKeyName(static_cast<unsigned>(code)).toStdString(), names[i]) << "row " << i;
        // Code to row must lead back to the same row, so the two lookups are inverses over the
        // table.
        EXPECT_EQ(getGSKeyCodeIndex(static_cast<unsigned>(code)), static_cast<int>(i));
    }
}

struct LookupCase {
    unsigned argument;
    int expected;
};

TEST(GSKeyCodes, LookupsOutsideTheTableAnswerMinusOne)
{
    const LookupCase byIndex[] = {{0, 241}, {7, 248}, {26, 174}, {27, -1}, {1000, -1}, {0xFFFFFFFFu, -1}};
    for (const LookupCase& c : byIndex)
        EXPECT_EQ(getGSKeyCodeForIndex(c.argument), c.expected) << "index " << c.argument;

    // 248 + 256 has the same low byte as the code of row 7, yet it must answer -1, so the code is
    // not cut to 8 bits before the lookup.
    const LookupCase byCode[] = {{248, 7}, {9, 22}, {174, 26}, {29, -1}, {0, -1}, {248 + 256, -1}};
    for (const LookupCase& c : byCode)
        EXPECT_EQ(getGSKeyCodeIndex(c.argument), c.expected) << "code " << c.argument;
}

} // namespace
