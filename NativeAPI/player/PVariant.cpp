/*
 * Implements PVariant as a shared pointer to a private record holding a type code and one of three
 * payloads: an eight-byte scalar buffer for integers and reals, a PString for every text kind, or
 * a PByteArray. Each constructor builds a fresh record, and copies share it. A move hands the
 * record over and leaves the source with a fresh invalid record. Each reader dispatches on the
 * class held in the type code's high byte. It converts through helpers that widen integers by
 * signedness, read reals by width, or parse text with the C library, and it reports through the
 * optional flag whether the source class suits the target.
 */
#include "PVariant.h"

#include <cstdlib>
#include <cstring>

#include "pconversion.h"
#include "pnumcast.h"

// type starts as Invalid, so a default-built record is the invalid value; only the payload that
// matches the type's class is meaningful.
struct PVariantPrivate {
    int32_t type = PVariant::Invalid;
    // A number sits in the low bytes at its own width; the rest stays 0.
    unsigned char scalar[8] = {};
    PByteArray bytes;
    PString text;
};

namespace {

// Copies the value's own bytes to the front of the zeroed buffer; for example, a char -1 writes
// 0xFF into byte 0 and leaves bytes 1 to 7 at 0.
template <typename T>
std::shared_ptr<PVariantPrivate> makeScalar(int type, T value)
{
    static_assert(sizeof(T) <= 8, "scalar holds at most 8 bytes");
    auto p = std::make_shared<PVariantPrivate>();
    p->type = type;
    std::memcpy(p->scalar, &value, sizeof(T));
    return p;
}

std::shared_ptr<PVariantPrivate> makeText(int type, PString const& text)
{
    auto p = std::make_shared<PVariantPrivate>();
    p->type = type;
    p->text = text;
    return p;
}

std::shared_ptr<PVariantPrivate> makeBytes(PByteArray const& bytes)
{
    auto p = std::make_shared<PVariantPrivate>();
    p->type = PVariant::ByteArray;
    p->bytes = bytes;
    return p;
}

// Masks off the kind byte: Short (0x104) gives IntegerClass (0x100).
int typeClass(int type)
{
    return type & PVariant::ClassMask;
}

// Only the two named real kinds count; any other code in RealClass is treated by the readers as
// having no value.
bool isRealKind(int type)
{
    return type == PVariant::Float || type == PVariant::Double;
}

// Bool and the unsigned kinds fall to false, so widened zero-extends them.
bool isSignedKind(int type)
{
    switch (type) {
    case PVariant::Char:
    case PVariant::Short:
    case PVariant::Int:
    case PVariant::Long:
    case PVariant::LongLong:
        return true;
    default:
        return false;
    }
}

// Bytes of the scalar a kind occupies.
unsigned storedWidth(int type)
{
    switch (type) {
    case 0x101: case 0x102: case 0x103: case 0x10C:
        return 1;
    case 0x104: case 0x105: case 0x10D:
        return 2;
    case 0x106: case 0x107: case 0x109: case 0x10E:
        return 4;
    // The long constructor copies a whole long, so this kind takes sizeof(long) bytes, which is 4
    // or 8 depending on the platform.
    case PVariant::Long:
        return sizeof(long);
    default:
        return 8;
    }
}

// Bytes that toByteArray takes; the long kind gives its low half whatever its width.
unsigned byteFormWidth(int type)
{
    switch (type) {
    case 0x101: case 0x102: case 0x103: case 0x10C:
        return 1;
    case 0x104: case 0x105: case 0x10D:
        return 2;
    case 0x106: case 0x107: case 0x108: case 0x109: case 0x10E: case 0x201:
        return 4;
    default:
        return 8;
    }
}

// Reads all eight bytes; this is meaningful for narrower kinds only because makeScalar leaves the
// unused bytes at zero.
uint64_t rawScalar(PVariantPrivate const& p)
{
    uint64_t v;
    std::memcpy(&v, p.scalar, sizeof v);
    return v;
}

// The integer widened to 64 bits by its kind's signedness, so that a short holding
// -1 reads as -1 through every wider reader and in the text forms.
uint64_t widened(PVariantPrivate const& p)
{
    uint64_t v = rawScalar(p);
    unsigned w = storedWidth(p.type);
    if (w < 8) {
        // Example: a Short holding -1 stores 0xFFFF; w is 2, the mask is 0xFFFF and bit 15 is set,
        // so v becomes all ones, which reads as -1 in int64.
        uint64_t mask = (uint64_t(1) << (w * 8)) - 1;
        v &= mask;
        if (isSignedKind(p.type) && (v >> (w * 8 - 1)) & 1)
            v |= ~mask;
    }
    return v;
}

double integerAsDouble(PVariantPrivate const& p)
{
    uint64_t v = widened(p);
    // Signedness picks the reading, so a UInt holding 0xFFFFFFFF gives 4294967295.0 rather than
    // -1.0.
    return isSignedKind(p.type) ? static_cast<double>(static_cast<int64_t>(v)) : static_cast<double>(v);
}

double realValue(PVariantPrivate const& p)
{
    if (p.type == PVariant::Float) {
        float f;
        std::memcpy(&f, p.scalar, sizeof f);
        return f;
    }
    double d;
    std::memcpy(&d, p.scalar, sizeof d);
    return d;
}

// atoi over the UTF-8 text. strtol saturates where atoi is undefined on overflow.
int textToInt(PVariantPrivate const& p)
{
    // Parsing skips leading spaces, takes an optional sign and stops at the first non-digit; text
    // with no leading digits gives 0.
    std::string s = p.text.toStdString();
    long v = std::strtol(s.c_str(), nullptr, 10);
    // Keeps the low bits through the unsigned type; where long is 64 bits, "4294967297" gives 1.
    return static_cast<int>(static_cast<unsigned long>(v));
}

double textToDouble(PVariantPrivate const& p)
{
    std::string s = p.text.toStdString();
    // strtod follows the C locale's decimal point; text with no number gives 0.0.
    return std::strtod(s.c_str(), nullptr);
}

// ok may be null, so every reader writes the flag through this helper.
void setFlag(bool* ok, bool value)
{
    if (ok)
        *ok = value;
}

// Prints the widened value, so an Int holding -5 prints "-5" and a UInt holding 0xFFFFFFFF prints
// "4294967295".
std::string integerText(PVariantPrivate const& p)
{
    uint64_t v = widened(p);
    if (isSignedKind(p.type))
        return player::t2s<char>(static_cast<long long>(static_cast<int64_t>(v)));
    return player::t2s<char>(static_cast<unsigned long long>(v));
}

std::wstring widenAscii(std::string const& s)
{
    // Copies each char to one wchar_t, which suits only the ASCII digits, signs and letters that
    // the number forms produce.
    return std::wstring(s.begin(), s.end());
}

} // namespace

PVariant::PVariant() : d(std::make_shared<PVariantPrivate>()) {}
// Stored as one byte, 0 or 1, so a true value always compares equal to another true value.
PVariant::PVariant(bool v) : d(makeScalar<unsigned char>(Bool, v ? 1 : 0)) {}
PVariant::PVariant(char v) : d(makeScalar(Char, v)) {}
PVariant::PVariant(short v) : d(makeScalar(Short, v)) {}
PVariant::PVariant(int v) : d(makeScalar(Int, v)) {}
PVariant::PVariant(long v) : d(makeScalar(Long, v)) {}
PVariant::PVariant(long long v) : d(makeScalar(LongLong, v)) {}
PVariant::PVariant(unsigned char v) : d(makeScalar(UChar, v)) {}
PVariant::PVariant(unsigned short v) : d(makeScalar(UShort, v)) {}
PVariant::PVariant(unsigned int v) : d(makeScalar(UInt, v)) {}
PVariant::PVariant(unsigned long long v) : d(makeScalar(ULongLong, v)) {}
PVariant::PVariant(float v) : d(makeScalar(Float, v)) {}
PVariant::PVariant(double v) : d(makeScalar(Double, v)) {}
PVariant::PVariant(char const* utf8) : d(makeText(String, utf8 ? PString(utf8) : PString())) {}
PVariant::PVariant(std::string const& utf8) : d(makeText(String, PString(utf8))) {}
PVariant::PVariant(wchar_t const* wide) : d(makeText(WString, wide ? PString(wide) : PString())) {}
PVariant::PVariant(std::wstring const& wide) : d(makeText(WString, PString(wide))) {}
PVariant::PVariant(PString const& text) : d(makeText(PStringType, text)) {}
PVariant::PVariant(PByteArray const& bytes) : d(makeBytes(bytes)) {}
PVariant::PVariant(unsigned char const* data, unsigned long size) : d(makeBytes(PByteArray(data, size))) {}

PVariant::PVariant(PVariant const& other) = default;
PVariant& PVariant::operator=(PVariant const& other) = default;

// The fresh record is made before the swap, so if make_shared throws, other keeps its value.
PVariant::PVariant(PVariant&& other) : d(std::make_shared<PVariantPrivate>())
{
    d.swap(other.d);
}

PVariant& PVariant::operator=(PVariant&& other)
{
    // Without this check, a self-move would first take its own record and then overwrite it with
    // the fresh invalid one, losing the value.
    if (this != &other) {
        auto fresh = std::make_shared<PVariantPrivate>();
        d = std::move(other.d);
        other.d = std::move(fresh);
    }
    return *this;
}

PVariant::~PVariant() = default;

int PVariant::type() const
{
    return d->type;
}

bool PVariant::isValid() const
{
    return d->type != Invalid;
}

bool PVariant::toBool(bool* ok) const
{
    PVariantPrivate const& p = *d;
    switch (typeClass(p.type)) {
    case IntegerClass:
        setFlag(ok, true);
        // Any nonzero byte in the scalar makes the result true.
        return rawScalar(p) != 0;
    case RealClass:
        setFlag(ok, isRealKind(p.type));
        // A real counts as true only above zero, so -1.5 and NaN both give false.
        return isRealKind(p.type) && realValue(p) > 0;
    case TextClass: {
        setFlag(ok, true);
        // Matches true and false in any case; otherwise the leading integer decides, so "2" gives
        // true while "0", "-3" and "yes" give false.
        PString lower = p.text.lowerCased();
        if (lower == PString("true"))
            return true;
        if (lower == PString("false"))
            return false;
        return textToInt(p) > 0;
    }
    default:
        setFlag(ok, false);
        return false;
    }
}

char PVariant::toChar(bool* ok) const
{
    bool isInt = typeClass(d->type) == IntegerClass;
    setFlag(ok, isInt);
    // Only the low byte is kept: an Int holding 300 gives char 44.
    return isInt ? static_cast<char>(d->scalar[0]) : 0;
}

unsigned char PVariant::toUChar(bool* ok) const
{
    bool isInt = typeClass(d->type) == IntegerClass;
    setFlag(ok, isInt);
    return isInt ? d->scalar[0] : 0;
}

uint8_t PVariant::toByte(bool* ok) const
{
    return toUChar(ok);
}

short PVariant::toShort(bool* ok) const
{
    PVariantPrivate const& p = *d;
    switch (typeClass(p.type)) {
    case IntegerClass:
        setFlag(ok, true);
        // Keeps the low 16 bits of the widened value: an Int holding 70000 gives 4464.
        return static_cast<short>(static_cast<uint16_t>(widened(p)));
    case RealClass:
        setFlag(ok, false);
        return isRealKind(p.type) ? static_cast<short>(static_cast<uint16_t>(player::truncToInt32(realValue(p)))) : 0;
    case TextClass:
        setFlag(ok, false);
        return static_cast<short>(static_cast<uint16_t>(textToInt(p)));
    default:
        setFlag(ok, false);
        return 0;
    }
}

unsigned short PVariant::toUShort(bool* ok) const
{
    // Reinterprets the bits from toShort, so a Short holding -1 gives 65535, and the flag is
    // whatever toShort set.
    return static_cast<unsigned short>(toShort(ok));
}

uint16_t PVariant::toWord(bool* ok) const
{
    return toUShort(ok);
}

int PVariant::toInt(bool* ok) const
{
    PVariantPrivate const& p = *d;
    switch (typeClass(p.type)) {
    case IntegerClass:
        setFlag(ok, true);
        // Keeps the low 32 bits: a LongLong holding 4294967297 gives 1, while a UShort holding
        // 65535 stays 65535 because widened zero-extends it.
        return static_cast<int>(static_cast<uint32_t>(widened(p)));
    case RealClass:
        setFlag(ok, isRealKind(p.type));
        return isRealKind(p.type) ? player::truncToInt32(realValue(p)) : 0;
    case TextClass:
        setFlag(ok, true);
        return textToInt(p);
    default:
        setFlag(ok, false);
        return 0;
    }
}

unsigned int PVariant::toUInt(bool* ok) const
{
    PVariantPrivate const& p = *d;
    switch (typeClass(p.type)) {
    case IntegerClass:
        setFlag(ok, true);
        return static_cast<uint32_t>(widened(p));
    case RealClass:
        setFlag(ok, isRealKind(p.type));
        // Truncates to 64 bits first, then keeps the low 32 bits.
        return isRealKind(p.type) ? static_cast<uint32_t>(static_cast<uint64_t>(player::truncToInt64(realValue(p)))) : 0;
    case TextClass:
        setFlag(ok, false);
        return static_cast<uint32_t>(textToInt(p));
    default:
        setFlag(ok, false);
        return 0;
    }
}

uint32_t PVariant::toDWord(bool* ok) const
{
    return toUInt(ok);
}

int64_t PVariant::toLong(bool* ok) const
{
    PVariantPrivate const& p = *d;
    switch (typeClass(p.type)) {
    case IntegerClass:
        setFlag(ok, true);
        // The widened bits are read as signed, so a ULongLong above INT64_MAX comes back negative.
        return static_cast<int64_t>(widened(p));
    case RealClass:
        setFlag(ok, false);
        return isRealKind(p.type) ? player::truncToInt64(realValue(p)) : 0;
    case TextClass:
        setFlag(ok, false);
        return textToInt(p);
    default:
        setFlag(ok, false);
        return 0;
    }
}

uint64_t PVariant::toULong(bool* ok) const
{
    PVariantPrivate const& p = *d;
    switch (typeClass(p.type)) {
    case IntegerClass:
        setFlag(ok, true);
        return widened(p);
    case RealClass:
        setFlag(ok, false);
        return isRealKind(p.type) ? player::truncToUInt64(realValue(p)) : 0;
    case TextClass:
        setFlag(ok, false);
        // Text is parsed as an int and then sign-extended, so "-1" gives 0xFFFFFFFFFFFFFFFF.
        return static_cast<uint64_t>(static_cast<int64_t>(textToInt(p)));
    default:
        setFlag(ok, false);
        return 0;
    }
}

long long PVariant::toLongLong(bool* ok) const
{
    return toLong(ok);
}

unsigned long long PVariant::toULongLong(bool* ok) const
{
    return toULong(ok);
}

uint64_t PVariant::toQWord(bool* ok) const
{
    return toULong(ok);
}

double PVariant::toDouble(bool* ok) const
{
    PVariantPrivate const& p = *d;
    switch (typeClass(p.type)) {
    case IntegerClass:
        setFlag(ok, true);
        return integerAsDouble(p);
    case RealClass:
        setFlag(ok, isRealKind(p.type));
        return isRealKind(p.type) ? realValue(p) : 0.0;
    case TextClass:
        setFlag(ok, true);
        return textToDouble(p);
    default:
        setFlag(ok, false);
        return 0.0;
    }
}

float PVariant::toFloat(bool* ok) const
{
    PVariantPrivate const& p = *d;
    // A Float is returned from its own bytes with no widening to double.
    if (p.type == Float) {
        setFlag(ok, true);
        float f;
        std::memcpy(&f, p.scalar, sizeof f);
        return f;
    }
    if (typeClass(p.type) == IntegerClass) {
        // Converted once, straight from the integer, to round only once.
        setFlag(ok, true);
        uint64_t v = widened(p);
        return isSignedKind(p.type) ? static_cast<float>(static_cast<int64_t>(v)) : static_cast<float>(v);
    }
    return static_cast<float>(toDouble(ok));
}

std::string PVariant::toStdString(bool* ok) const
{
    PVariantPrivate const& p = *d;
    // The flag starts true and is cleared only by the fall-through at the end.
    setFlag(ok, true);
    switch (typeClass(p.type)) {
    case TextClass:
        return p.text.toStdString();
    case BytesClass:
        // The bytes are copied into the string unchanged, NUL bytes included.
        return p.bytes.size() ? std::string(reinterpret_cast<char const*>(p.bytes.constData()), p.bytes.size())
                              : std::string();
    case IntegerClass:
        if (p.type == Bool)
            return p.scalar[0] ? "true" : "false";
        if (p.type == Char)
            return std::string(1, static_cast<char>(p.scalar[0]));
        return integerText(p);
    case RealClass:
        if (p.type == Float) {
            float f;
            std::memcpy(&f, p.scalar, sizeof f);
            return player::t2s<char>(f);
        }
        if (p.type == Double)
            return player::t2s<char>(realValue(p));
        break;
    default:
        break;
    }
    setFlag(ok, false);
    return std::string();
}

std::wstring PVariant::toStdWString() const
{
    PVariantPrivate const& p = *d;
    switch (typeClass(p.type)) {
    case TextClass:
        return p.text.toStdWString();
    case BytesClass:
        return player::str2wstr(toStdString());
    case IntegerClass:
        if (p.type == Char)
            return std::wstring(1, static_cast<wchar_t>(static_cast<signed char>(p.scalar[0])));
        return widenAscii(toStdString());
    case RealClass:
        return widenAscii(toStdString());
    default:
        return std::wstring();
    }
}

PString PVariant::toPString(bool* ok) const
{
    PVariantPrivate const& p = *d;
    switch (typeClass(p.type)) {
    case TextClass:
        setFlag(ok, true);
        return p.text;
    case BytesClass: {
        // Read as UTF-16 units in the machine's order; a final odd byte is dropped.
        setFlag(ok, true);
        // A size of 5 gives 2 units.
        std::u16string units(p.bytes.size() / 2, u'\0');
        if (!units.empty())
            std::memcpy(&units[0], p.bytes.constData(), units.size() * 2);
        return PString(units);
    }
    default: {
        // Integers and the two real kinds have a text form; any other code gives an empty text and
        // a false flag.
        bool hasText = typeClass(p.type) == IntegerClass || isRealKind(p.type);
        setFlag(ok, hasText);
        return hasText ? PString(toStdWString()) : PString();
    }
    }
}

PByteArray PVariant::toByteArray() const
{
    PVariantPrivate const& p = *d;
    switch (typeClass(p.type)) {
    case IntegerClass:
    case RealClass:
        // The low bytes of the scalar in memory order, so an Int holding 1 gives 01 00 00 00 on a
        // little-endian machine.
        return PByteArray(p.scalar, byteFormWidth(p.type));
    case TextClass:
        // The String kind gives its UTF-8 bytes; WString and PStringType give raw wchar_t units of
        // sizeof(wchar_t) bytes each.
        if (p.type == String) {
            std::string s = toStdString();
            return PByteArray(reinterpret_cast<unsigned char const*>(s.data()), s.size());
        } else {
            std::wstring w = toStdWString();
            return PByteArray(reinterpret_cast<unsigned char const*>(w.data()), w.size() * sizeof(wchar_t));
        }
    case BytesClass:
        return p.bytes;
    default:
        return PByteArray();
    }
}

bool PVariant::operator==(PVariant const& other) const
{
    PVariantPrivate const& a = *d;
    PVariantPrivate const& b = *other.d;
    if (a.type != b.type)
        return toPString() == other.toPString();
    switch (typeClass(a.type)) {
    case IntegerClass:
        // Within one kind, all eight bytes are compared, which holds because makeScalar zeroes the
        // unused bytes.
        return rawScalar(a) == rawScalar(b);
    case RealClass:
        // A difference of exactly 0: NaNs, and infinities of the same sign, differ.
        if (a.type == Double)
            return realValue(b) - realValue(a) == 0.0;
        if (a.type == Float) {
            float fa, fb;
            std::memcpy(&fa, a.scalar, sizeof fa);
            std::memcpy(&fb, b.scalar, sizeof fb);
            return fb - fa == 0.0f;
        }
        // Any other RealClass code never compares equal, not even to itself.
        return false;
    case TextClass:
        return a.text == b.text;
    case BytesClass:
        return a.bytes == b.bytes;
    default:
        // Two invalid values are equal; a code outside the four classes is never equal.
        return a.type == Invalid;
    }
}

bool PVariant::operator!=(PVariant const& other) const
{
    return !(*this == other);
}
