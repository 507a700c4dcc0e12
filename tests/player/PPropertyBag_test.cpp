/*
 * Tests PPropertyBag, a string-keyed map of PVariant values. addValue inserts only new keys,
 * setValue only replaces existing ones, and value reads with an optional default without inserting
 * anything. Copies, assignments and bags built from a KeyValue stay independent once either side
 * is written, and moves leave an empty but usable source. merge lays every pair of the other bag
 * over this one. isEqual compares either the listed keys or, with an empty list, the whole bags,
 * whatever their insertion order.
 */
#include "PPropertyBag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

// Builds the bag through addValue, so if a key is repeated in the list, its first value is kept.
PPropertyBag bagOf(std::initializer_list<std::pair<const char*, PVariant>> pairs)
{
    PPropertyBag bag;
    for (const auto& p : pairs)
        bag.addValue(p.first, p.second);
    return bag;
}

// keys() follows the hash map's order, so the keys are sorted before tests compare them.
std::vector<std::string> sortedKeys(const PPropertyBag& bag)
{
    std::vector<std::string> keys;
    for (const PString& k : bag.keys())
        keys.push_back(k.toStdString());
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

TEST(PPropertyBagInsertReplace, AddValueKeepsTheFirstValue)
{
    PPropertyBag bag;
    EXPECT_TRUE(bag.addValue("Port", PVariant("COM1")));
    // The refused add leaves the first value in place, so the bag still holds one pair with COM1.
    EXPECT_FALSE(bag.addValue("Port", PVariant("COM2")));
    EXPECT_EQ(bag.value("Port").toStdString(), "COM1");
    EXPECT_EQ(bag.size(), 1u);
}

TEST(PPropertyBagInsertReplace, SetValueNeverInserts)
{
    PPropertyBag bag;
    bag.setValue("Port", PVariant("COM1"));
    EXPECT_TRUE(bag.empty());
    EXPECT_FALSE(bag.hasKey("Port"));

    bag.addValue("Port", PVariant("COM1"));
    bag.setValue("Port", PVariant(7));
    // The replacement brings its own type code, the one for the integer 7, rather than keeping the
    // string's.
    EXPECT_EQ(bag.value("Port").type(), 0x106);
    EXPECT_EQ(bag.value("Port").toInt(), 7);
}

TEST(PPropertyBagInsertReplace, KeysAreCaseSensitiveAndValueGivesTheDefault)
{
    PPropertyBag bag = bagOf({{"Port", PVariant(1)}});
    EXPECT_FALSE(bag.hasKey("port"));
    EXPECT_EQ(bag.value("port", PVariant(42)).toInt(), 42);
    // Without a default, a missing key reads as an invalid PVariant.
    EXPECT_FALSE(bag.value("port").isValid());
    // Reading with a default inserts nothing.
    EXPECT_EQ(bag.size(), 1u);
}

TEST(PPropertyBagSharing, CopiesDoNotSeeEachOthersChanges)
{
    PPropertyBag original = bagOf({{"Port", PVariant("0")}});
    PPropertyBag copy = original;
    // Writing to the copy gives it its own data first, so original keeps one pair and its old
    // Port.
    copy.addValue("Suffix", PVariant("-1"));
    copy.setValue("Port", PVariant("COM3"));
    EXPECT_EQ(original.size(), 1u);
    EXPECT_EQ(original.value("Port").toStdString(), "0");
    EXPECT_EQ(copy.size(), 2u);

    PPropertyBag assigned;
    assigned = original;
    // Clearing the source after the assignment leaves the assigned bag's pair intact.
    original.clear();
    EXPECT_TRUE(original.empty());
    EXPECT_EQ(assigned.value("Port").toStdString(), "0");
}

TEST(PPropertyBagSharing, BagFromKeyValueDoesNotChangeTheKeyValue)
{
    KeyValue<PString, PVariant> values;
    values.setValue("a", PVariant(1));
    // Later changes through the bag do not reach values, which keeps one pair with a=1.
    PPropertyBag bag(values);
    bag.addValue("b", PVariant(2));
    bag.setValue("a", PVariant(3));
    EXPECT_EQ(values.size(), 1u);
    EXPECT_EQ(values.value("a").toInt(), 1);
    EXPECT_EQ(bag.value("a").toInt(), 3);
}

TEST(PPropertyBagSharing, MovedFromBagIsEmptyAndUsable)
{
    PPropertyBag source = bagOf({{"Port", PVariant("0")}});
    PPropertyBag target(std::move(source));
    EXPECT_EQ(target.size(), 1u);
    EXPECT_EQ(source.size(), 0u);
    EXPECT_TRUE(source.empty());
    // The moved-from bag is left empty, and insertion into it still works.
    EXPECT_TRUE(source.addValue("x", PVariant(1)));

    PPropertyBag assigned;
    assigned = std::move(target);
    EXPECT_TRUE(target.empty());
    EXPECT_TRUE(target.addValue("y", PVariant(2)));
    EXPECT_EQ(assigned.value("Port").toStdString(), "0");
    // Adding to target after the move does not reach the bag that took its data.
    EXPECT_FALSE(assigned.hasKey("y"));
}

TEST(PPropertyBagMerge, OtherValuesWinAndOwnKeysStay)
{
    PPropertyBag bag = bagOf({{"Port", PVariant("0")}, {"Prefix", PVariant("01")}});
    const PPropertyBag other = bagOf({{"Port", PVariant("COM1")}, {"Suffix", PVariant("13")}});
    // merge returns the bag itself and only reads other, which keeps its two pairs.
    PPropertyBag& result = bag.merge(other);
    EXPECT_EQ(&result, &bag);
    EXPECT_EQ(sortedKeys(bag), (std::vector<std::string>{"Port", "Prefix", "Suffix"}));
    // Port shows that the other bag's value wins; Prefix shows that keys only this bag has stay.
    EXPECT_EQ(bag.value("Port").toStdString(), "COM1");
    EXPECT_EQ(bag.value("Prefix").toStdString(), "01");
    EXPECT_EQ(other.size(), 2u);
}

TEST(PPropertyBagMerge, MergeIntoCopyLeavesTheOriginalAndSelfMergeIsHarmless)
{
    PPropertyBag original = bagOf({{"a", PVariant(1)}});
    PPropertyBag copy = original;
    copy.merge(bagOf({{"a", PVariant(2)}, {"b", PVariant(3)}}));
    EXPECT_EQ(original.size(), 1u);
    EXPECT_EQ(original.value("a").toInt(), 1);

    // Merging a bag into itself leaves both its keys and its values as they were.
    copy.merge(copy);
    EXPECT_EQ(sortedKeys(copy), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(copy.value("a").toInt(), 2);
}

TEST(PPropertyBagIsEqual, Table)
{
    struct Case {
        const char* what;
        PPropertyBag a;
        PPropertyBag b;
        std::vector<PString> keys;
        bool equal;
    };
    // With a key list, only the listed keys count, and a key missing from one bag reads as an
    // invalid PVariant. An int and a string with the same text compare equal, as with 13 and "13".
    // With an empty list, sizes, keys and values must all match.
    const Case cases[] = {
        {"listed keys equal, other keys differ", bagOf({{"Port", PVariant("0")}, {"x", PVariant(1)}}),
         bagOf({{"Port", PVariant("0")}, {"y", PVariant(2)}}), {"Port"}, true},
        {"listed key differs", bagOf({{"Port", PVariant("0")}}), bagOf({{"Port", PVariant("1")}}),
         {"Port"}, false},
        {"values compared across kinds", bagOf({{"Suffix", PVariant(13)}}),
         bagOf({{"Suffix", PVariant("13")}}), {"Suffix"}, true},
        {"listed key in one bag only meets the invalid default", bagOf({{"Port", PVariant("0")}}),
         PPropertyBag(), {"Port"}, false},
        {"no list, different sizes", bagOf({{"a", PVariant(1)}}),
         bagOf({{"a", PVariant(1)}, {"b", PVariant(2)}}), {}, false},
        {"no list, same pairs", bagOf({{"a", PVariant(1)}, {"b", PVariant("x")}}),
         bagOf({{"a", PVariant(1)}, {"b", PVariant("x")}}), {}, true},
        {"no list, same size, different keys", bagOf({{"a", PVariant(1)}}), bagOf({{"b", PVariant(1)}}),
         {}, false},
        {"no list, a value differs", bagOf({{"a", PVariant(1)}, {"b", PVariant(2)}}),
         bagOf({{"a", PVariant(1)}, {"b", PVariant(3)}}), {}, false},
        {"no list, both empty", PPropertyBag(), PPropertyBag(), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is checked both ways round, so a comparison that held in only one direction
        // would fail one of the two checks.
        EXPECT_EQ(c.a.isEqual(c.b, c.keys), c.equal);
        EXPECT_EQ(c.b.isEqual(c.a, c.keys), c.equal);
    }
}

// Insertion order must not matter: fill two bags in opposite orders with
// enough keys that their hash maps iterate differently.
TEST(PPropertyBagIsEqual, EmptyListIgnoresInsertionOrder)
{
    PPropertyBag forward;
    PPropertyBag backward;
    const int n = 200;
    for (int i = 0; i < n; ++i)
        forward.addValue(PString(std::to_string(i)), PVariant(i));
    for (int i = n - 1; i >= 0; --i)
        backward.addValue(PString(std::to_string(i)), PVariant(i));
    // Guards the fixture: if both bags listed their keys alike, the test would not show that order
    // is ignored.
    ASSERT_NE(forward.keys(), backward.keys()) << "fixture must give two different key orders";
    EXPECT_TRUE(forward.isEqual(backward, {}));
    // Changing a single value shows that the empty-list comparison still looks at values and not
    // only at keys.
    backward.setValue("17", PVariant(-17));
    EXPECT_FALSE(forward.isEqual(backward, {}));
}
