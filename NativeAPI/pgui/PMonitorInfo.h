#pragma once

#include <memory>

// A rectangle as the monitor list gives it: top, left, width, height.
struct PMonitorRect
{
    int top = 0;
    int left = 0;
    int width = 0;
    int height = 0;
};

// What a platform keeps of a monitor besides its rectangles: on Windows the monitor's handle and
// the device context of the enumeration (null, as all monitors are listed); nothing on X11.
struct PMonitorInfoOSSpec
{
#ifdef _WIN32
    void* monitor = nullptr;
    void* dc = nullptr;
#endif
};

struct PMonitorInfoPrivate
{
    bool primary = false;
    int index = 0;
    PMonitorRect geometry;
    PMonitorRect available;
    PMonitorInfoOSSpec os;
};

// One monitor of the display; copies share one record.
class PMonitorInfo
{
public:
    PMonitorInfo();
    explicit PMonitorInfo(const PMonitorInfoPrivate& record);

    // Index, width and height all positive.
    bool isValid() const;
    bool isPrimary() const;
    int index() const;
    PMonitorRect geometry() const;
    // The usable part of the monitor.
    PMonitorRect rect() const;

private:
    std::shared_ptr<const PMonitorInfoPrivate> d;
};
