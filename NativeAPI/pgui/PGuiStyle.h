#pragma once

#include "KeyValue.h"
#include "PSharedDataPtr.h"

#include <vector>

// The colour table of a frame: colour slot (the toolkit's colour order) to a colour packed as
// red | green << 8 | blue << 16 | alpha << 24. Copies share the table until one changes.
struct PGuiStylePrivate
{
    KeyValue<unsigned, unsigned> colors;
};

class PGuiStyle
{
public:
    PGuiStyle();

    unsigned value(unsigned key, unsigned defaultValue = 0) const;
    void setValue(unsigned key, unsigned color);
    bool contains(unsigned key) const;
    // The stored slots, in no fixed order.
    std::vector<unsigned> keys() const;

private:
    PSharedDataPtr<PGuiStylePrivate, PDataCopyer<PGuiStylePrivate>> d;
};
