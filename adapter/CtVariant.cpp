/*
 * Gives the platform's variant record ownership of its text and blob buffers: a move hands them
 * over and leaves the source an empty record, and clear frees them through release, so every
 * buffer it holds must come from allocate.
 */
#include "CtVariant.h"

CtVariant::CtVariant() : tVariant() {}

CtVariant::~CtVariant()
{
    clear();
}

CtVariant::CtVariant(CtVariant&& other) noexcept : tVariant(other)
{
    // The source becomes an empty record, so its destructor frees nothing the new owner now holds.
    static_cast<tVariant&>(other) = tVariant();
}

CtVariant& CtVariant::operator=(CtVariant&& other) noexcept
{
    if (this != &other) {
        clear();
        static_cast<tVariant&>(*this) = other;
        static_cast<tVariant&>(other) = tVariant();
    }
    return *this;
}

static void clearRecord(tVariant& v)
{
    switch (v.vt) {
    case VTYPE_PSTR:
    // A blob is held through the same narrow pointer as a text and is freed the same way.
    case VTYPE_BLOB:
        CtVariant::release(v.pstrVal);
        v.pstrVal = nullptr;
        break;
    case VTYPE_PWSTR:
        CtVariant::release(v.pwstrVal);
        v.pwstrVal = nullptr;
        break;
    case VTYPE_VARIANT:
        // The referenced record is not ours, only what it points at.
        if (v.pvarVal && v.pvarVal != &v)
            clearRecord(*v.pvarVal);
        break;
    default:
        break;
    }
}

void CtVariant::clear()
{
    clearRecord(*this);
}

char* CtVariant::allocate(std::size_t bytes)
{
    return new char[bytes];
}

void CtVariant::release(void* buffer)
{
    delete[] static_cast<char*>(buffer);
}
