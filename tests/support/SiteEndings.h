#pragma once
// Two sites of one component, A and P: the page calls a method of P, which makes A's object ask
// the page for a confirmation, and the page's answer ends A, both sites or the page. What each
// adapter's test shares of these cases: the components' ways of ending, the endings every
// adapter meets alike, and their names in the output.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace siteendings {

// What the component does at an object's end.
struct Component
{
    const char* name;
    // DestroyObject is there to be called (and throws when the object is to be kept).
    bool hasDestroy;
    bool destroyThrows;
};

inline std::vector<Component> components()
{
    return {{"Healthy", true, false}, {"NoDestroyObject", false, false}, {"DestroyObjectThrows", true, true}};
}

// Those a library with (or without) DestroyObject plays.
inline std::vector<Component> componentsWith(bool hasDestroy)
{
    std::vector<Component> with;
    for (const Component& c : components())
        if (c.hasDestroy == hasDestroy)
            with.push_back(c);
    return with;
}

// What the page's answer to A's confirmation does, and what has ended once P's call returned.
template <class Fixture>
struct Ending
{
    const char* name;
    std::function<void(Fixture&)> inAnswer;
    // P's method then answers false: its call fails.
    bool outerFails;
    int ended;
    // Before P's call.
    std::function<void(Fixture&)> before = nullptr;
};

// The endings asked by done(site) of the fixture's sites a and p.
template <class Fixture>
std::vector<Ending<Fixture>> doneEndings()
{
    return {
        {"DoneOfA", [](Fixture& t) { t.done(t.a); }, false, 1},
        // P's end is asked inside A's call; A's end twice.
        {"DoneOfBoth",
         [](Fixture& t) {
             t.done(t.a);
             t.done(t.p);
             t.done(t.a);
         },
         false, 2},
        // The outer call leaves with an exception: the end asked inside still runs.
        {"DoneOfAWhileTheCallFails", [](Fixture& t) { t.done(t.a); }, true, 1},
    };
}

inline void PrintTo(const Component& component, std::ostream* out)
{
    *out << component.name;
}

template <class Fixture>
void PrintTo(const Ending<Fixture>& ending, std::ostream* out)
{
    *out << ending.name;
}

// A case's name: its ending's, then its component's.
template <class Fixture>
std::string caseName(const ::testing::TestParamInfo<std::tuple<Ending<Fixture>, Component>>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

} // namespace siteendings
