/*
 * Wraps one monitor record behind a shared pointer to const, so every getter reads one record that
 * copies share.
 */
#include "PMonitorInfo.h"

PMonitorInfo::PMonitorInfo() : d(std::make_shared<PMonitorInfoPrivate>()) {}

PMonitorInfo::PMonitorInfo(const PMonitorInfoPrivate& record) : d(std::make_shared<PMonitorInfoPrivate>(record)) {}

bool PMonitorInfo::isValid() const
{
    // A default record has index 0, so it is invalid until a record with an index of 1 or more and
    // a nonzero size replaces it.
    return d->index > 0 && d->geometry.width > 0 && d->geometry.height > 0;
}

bool PMonitorInfo::isPrimary() const
{
    return d->primary;
}

int PMonitorInfo::index() const
{
    return d->index;
}

PMonitorRect PMonitorInfo::geometry() const
{
    return d->geometry;
}

PMonitorRect PMonitorInfo::rect() const
{
    return d->available;
}
