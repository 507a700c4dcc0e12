/*
 * Stores a frame's colours by slot: each method forwards to the key-value table in the private
 * record, reading through the const path and writing through data().
 */
#include "PGuiStyle.h"

PGuiStyle::PGuiStyle() : d(new PGuiStylePrivate) {}

unsigned PGuiStyle::value(unsigned key, unsigned defaultValue) const
{
    return d->colors.value(key, defaultValue);
}

void PGuiStyle::setValue(unsigned key, unsigned color)
{
    d.data()->colors.setValue(key, color);
}

bool PGuiStyle::contains(unsigned key) const
{
    return d->colors.contains(key);
}

std::vector<unsigned> PGuiStyle::keys() const
{
    return d->colors.keys();
}
