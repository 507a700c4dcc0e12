#pragma once

// Runs its step however the scope ends, a failed check's return among the ways:
//     const AtScopeEnd ending{[&] { XCloseDisplay(display); }};
template <typename Step>
struct AtScopeEnd
{
    Step step;
    ~AtScopeEnd() { step(); }
};
template <typename Step>
AtScopeEnd(Step) -> AtScopeEnd<Step>;
