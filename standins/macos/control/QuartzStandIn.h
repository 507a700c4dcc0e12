#pragma once

// C++ controls of the Quartz stand-in for tests: key events delivered through the calling
// thread's run loop, records of what was posted and what reached the application, and counts
// of what is alive.

#include <cstdint>
#include <string>
#include <vector>

namespace macos_standin {

struct KeyEvent
{
    std::uint32_t type = 10; // kCGEventKeyDown
    std::uint64_t flags = 0;
    std::int64_t keyCode = 0;
    std::u16string text;
};

// While refused, CGEventTapCreateForPSN answers NULL, as for a process without the right to tap.
void setEventTapRefused(bool refused);

// The system delivering one event to this process through the calling thread's run loop: each
// enabled tap whose source is in that run loop and that asks for the type (tap-disabled notices
// reach every tap) is called in the order the sources were added, with the event that the
// previous one passed on; what is left reaches the application. The stand-in releases its own
// event afterwards; a tap's other event put in its place is recorded but not released.
void deliverKeyEvent(const KeyEvent& event);
// The same, with each tap's user info replaced by NULL.
void deliverKeyEventWithoutUserInfo(const KeyEvent& event);

struct PostedEvent
{
    KeyEvent event;
    bool toThisProcess; // posted to the serial number GetCurrentProcess gives
};
std::vector<PostedEvent> postedEvents();
std::vector<KeyEvent> applicationEvents();

// Events, taps and run-loop sources not yet released.
long liveEvents();
long liveTaps();
long liveRunLoopSources();
// Sources in the calling thread's run loop.
long runLoopSources();

// Forgets the records and the refusal; run loops and live objects stay.
void resetQuartz();

} // namespace macos_standin
