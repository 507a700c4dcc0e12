// The registry of methods and properties: names, aliases and positions.

#include <gtest/gtest.h>

#include "PVKExtention.h"

namespace {

// The handler captures tag by value, always succeeds and writes the tag into result->lVal, so
// registrations that share a name can be told apart afterwards.
PMethod method(const char* name, int tag = 0)
{
    return PMethod(PString(name), PMethodSemantic::fromString("BOOL(REF)"),
                   [tag](tVariant* result, tVariant*, int64_t, IMemoryManager*) {
                       result->lVal = tag;
                       return true;
                   });
}

// Which registration a stored method is, through the tag its handler writes.
int tagOf(PMethod const& m)
{
    tVariant result{};
    tVariant arg{};
    // The handler from method() ignores its argument, count and memory manager, so one zeroed
    // argument and a null manager are enough to run it.
    m(&result, &arg, 1, nullptr);
    return result.lVal;
}

// With withGetter false the Getter stays default-constructed and empty; the registry still stores
// and counts such an entry but never finds it.
PProperty property(const char* name, bool withGetter = true)
{
    PProperty::Getter getter;
    if (withGetter)
        getter = [](tVariant*, IMemoryManager*) { return true; };
    return PProperty(PString(name), PSemanticEntry(VTYPE_I4, false), getter, nullptr, nullptr);
}

TEST(PVKExtentionMethods, FoundByNameOrAliasExactly)
{
    PVKExtention registry;
    registry.addMethod(method("Close"), PString("Отключить"));
    registry.addMethod(method("Open"), PString("Подключить"));
    EXPECT_EQ(2u, registry.methodsCount());
    EXPECT_EQ(1, registry.findMethod(PString("Open")));
    EXPECT_EQ(1, registry.findMethod(PString("Подключить")));
    // Lookup is case-sensitive for names and aliases alike: a lowercased name or alias misses.
    EXPECT_EQ(-1, registry.findMethod(PString("open")));
    EXPECT_EQ(-1, registry.findMethod(PString("подключить")));
    EXPECT_EQ(PString("Подключить"), registry.methodAlias(PString("Open")));
    EXPECT_EQ(PString(), registry.methodAlias(PString("Подключить"))); // aliases are not names
    EXPECT_EQ(PString("Open"), registry.getMethod(PString("Подключить")).name());
    // Positions follow registration order, so Close is 0 and Open is 1.
    EXPECT_EQ(PString("Open"), registry.getMethod(1ul).name());
    EXPECT_FALSE(registry.getMethod(2ul).isValid());
    // -1 cast to unsigned long becomes the largest possible index, which is out of range rather
    // than a valid position.
    EXPECT_FALSE(registry.getMethod(static_cast<unsigned long>(-1L)).isValid());
    EXPECT_FALSE(registry.getMethod(PString("Nothing")).isValid());
}

TEST(PVKExtentionMethods, RepeatedNameLeadsToTheLastPosition)
{
    PVKExtention registry;
    registry.addMethod(method("Do", 1), PString("X"));
    registry.addMethod(method("Other", 2), PString("Y0"));
    registry.addMethod(method("Do", 3), PString("Y"));
    EXPECT_EQ(3u, registry.methodsCount());
    // findMethod resolves an alias through its name, so the old alias X also leads to the last
    // registration of Do at position 2.
    for (const char* text : {"Do", "X", "Y"})
        EXPECT_EQ(2, registry.findMethod(PString(text))) << text;
    EXPECT_EQ(PString("Y"), registry.methodAlias(PString("Do")));
    // Neither registration overwrites the other: position 0 keeps tag 1 and position 2 holds tag
    // 3.
    EXPECT_EQ(1, tagOf(registry.getMethod(0ul)));
    EXPECT_EQ(3, tagOf(registry.getMethod(2ul)));
    // getMethod by alias can therefore disagree with findMethod: X yields the tag-1 method while
    // findMethod gives position 2.
    EXPECT_EQ(1, tagOf(registry.getMethod(PString("X")))); // the alias map keeps what it was given
}

TEST(PVKExtentionMethods, NameWinsOverAnEqualAlias)
{
    PVKExtention registry;
    registry.addMethod(method("A"), PString("B"));
    registry.addMethod(method("B"), PString("C"));
    // B is both the alias of A at position 0 and the name at position 1; the name is checked
    // first, so the result is 1.
    EXPECT_EQ(1, registry.findMethod(PString("B")));

    registry.addMethod(method("E"), PString());
    EXPECT_EQ(2, registry.findMethod(PString())); // an empty alias is found by the empty text
}

TEST(PVKExtentionMethods, InvalidEntriesAreNeverFound)
{
    PVKExtention registry;
    registry.addMethod(PMethod(PString("NoHandler"), PMethodSemantic(), PMethod::Handler()), PString("Без"));
    EXPECT_EQ(1u, registry.methodsCount());
    // The entry has an empty handler, so it is counted but skipped by name and by alias.
    EXPECT_EQ(-1, registry.findMethod(PString("NoHandler")));
    EXPECT_EQ(-1, registry.findMethod(PString("Без")));
}

TEST(PVKExtentionMethods, ChangeAlias)
{
    PVKExtention registry;
    registry.addMethod(method("Open"), PString("Подключить"));
    EXPECT_FALSE(registry.changeMethodAlias(PString("Never"), PString("X")));
    EXPECT_TRUE(registry.changeMethodAlias(PString("Open"), PString("Открыть")));
    EXPECT_EQ(0, registry.findMethod(PString("Открыть")));
    // The old alias is removed rather than kept beside the new one.
    EXPECT_EQ(-1, registry.findMethod(PString("Подключить")));
    EXPECT_EQ(PString("Открыть"), registry.methodAlias(PString("Open")));
}

TEST(PVKExtentionProperties, AliasesSplitAtSemicolons)
{
    PVKExtention registry;
    registry.addProperty(property("Level"), PString("a;;b;"));
    EXPECT_EQ(0, registry.findProperty(PString("a")));
    EXPECT_EQ(0, registry.findProperty(PString("b")));
    // Empty pieces between or after semicolons are dropped, so the empty text matches nothing
    // here, unlike the empty method alias.
    EXPECT_EQ(-1, registry.findProperty(PString()));
    // propAlias returns only the first alias of the list, and empty text for an unknown name.
    EXPECT_EQ(PString("a"), registry.propAlias(PString("Level")));
    EXPECT_EQ(PString(), registry.propAlias(PString("Never")));

    // A second registration extends the name's alias list.
    registry.addProperty(property("Level"), PString("c"));
    EXPECT_EQ(2u, registry.propertiesCount());
    EXPECT_EQ(1, registry.findProperty(PString("c")));
    // Like methods, every alias of the name resolves to the last position holding it, so the old
    // alias a now gives 1 as well.
    EXPECT_EQ(1, registry.findProperty(PString("a")));
    // The new alias c is appended after a, so the first alias is unchanged.
    EXPECT_EQ(PString("a"), registry.propAlias(PString("Level")));
}

TEST(PVKExtentionProperties, WithoutGetterCountsButIsNotFound)
{
    PVKExtention registry;
    registry.addProperty(property("Hidden", false), PString("Скрыто"));
    EXPECT_EQ(1u, registry.propertiesCount());
    EXPECT_EQ(-1, registry.findProperty(PString("Hidden")));
    // Access by index still returns the getter-less entry; only the lookups skip it.
    EXPECT_EQ(PString("Hidden"), registry.getProperty(0ul).name());
    EXPECT_FALSE(registry.getProperty(1ul).isValid());
}

TEST(PVKExtentionProperties, ChangeAliasReplacesOnlyTheFirst)
{
    PVKExtention registry;
    registry.addProperty(property("Level"), PString("a;b"));
    registry.addProperty(property("Bare"), PString());
    // A property registered with no aliases has nothing to replace, so the change fails.
    EXPECT_FALSE(registry.changePropAlias(PString("Bare"), PString("x"))); // empty list
    EXPECT_FALSE(registry.changePropAlias(PString("Never"), PString("x")));
    EXPECT_TRUE(registry.changePropAlias(PString("Level"), PString("z")));
    // Only a, the first alias, is replaced by z; b keeps working.
    EXPECT_EQ(-1, registry.findProperty(PString("a")));
    EXPECT_EQ(0, registry.findProperty(PString("z")));
    EXPECT_EQ(0, registry.findProperty(PString("b")));
    EXPECT_EQ(PString("z"), registry.propAlias(PString("Level")));
}

} // namespace
