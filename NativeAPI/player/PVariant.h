#pragma once
// PVariant: an immutable tagged value (number, text or bytes). Copies share one
// record; readers convert to the type asked for and say through an optional flag
// whether the conversion was a proper one.

#include <cstdint>
#include <memory>
#include <string>

#include "PByteArray.h"
#include "PString.h"

struct PVariantPrivate;

class PVariant {
public:
    // Type codes; the high byte names the class.
    enum Type : int {
        Invalid = 0,
        Bool = 0x101,
        Char = 0x102,
        Short = 0x104,
        Int = 0x106,
        Long = 0x108,
        LongLong = 0x10A,
        UChar = 0x10C,
        UShort = 0x10D,
        UInt = 0x10E,
        ULongLong = 0x10F,
        Float = 0x201,
        Double = 0x202,
        String = 0x401,
        WString = 0x402,
        PStringType = 0x403,
        ByteArray = 0x801
    };
    enum TypeClass : int {
        IntegerClass = 0x100,
        RealClass = 0x200,
        TextClass = 0x400,
        BytesClass = 0x800,
        ClassMask = 0xFF00
    };

    PVariant();
    PVariant(bool v);
    PVariant(char v);
    PVariant(short v);
    PVariant(int v);
    PVariant(long v);
    PVariant(long long v);
    PVariant(unsigned char v);
    PVariant(unsigned short v);
    PVariant(unsigned int v);
    PVariant(unsigned long long v);
    PVariant(float v);
    PVariant(double v);
    PVariant(char const* utf8);          // null gives an empty text
    PVariant(std::string const& utf8);
    PVariant(wchar_t const* wide);       // null gives an empty text
    PVariant(std::wstring const& wide);
    PVariant(PString const& text);
    PVariant(PByteArray const& bytes);
    PVariant(unsigned char const* data, unsigned long size);

    PVariant(PVariant const& other);
    PVariant& operator=(PVariant const& other);
    // The moved-from value becomes invalid.
    PVariant(PVariant&& other);
    PVariant& operator=(PVariant&& other);
    ~PVariant();

    int type() const;
    bool isValid() const;

    bool toBool(bool* ok = nullptr) const;
    char toChar(bool* ok = nullptr) const;
    unsigned char toUChar(bool* ok = nullptr) const;
    uint8_t toByte(bool* ok = nullptr) const;
    short toShort(bool* ok = nullptr) const;
    unsigned short toUShort(bool* ok = nullptr) const;
    uint16_t toWord(bool* ok = nullptr) const;
    int toInt(bool* ok = nullptr) const;
    unsigned int toUInt(bool* ok = nullptr) const;
    uint32_t toDWord(bool* ok = nullptr) const;
    int64_t toLong(bool* ok = nullptr) const;
    uint64_t toULong(bool* ok = nullptr) const;
    long long toLongLong(bool* ok = nullptr) const;
    unsigned long long toULongLong(bool* ok = nullptr) const;
    uint64_t toQWord(bool* ok = nullptr) const;
    float toFloat(bool* ok = nullptr) const;
    double toDouble(bool* ok = nullptr) const;

    // Text forms. The flag is false only for the invalid value (an empty text).
    std::string toStdString(bool* ok = nullptr) const;
    std::wstring toStdWString() const;
    PString toPString(bool* ok = nullptr) const;
    PByteArray toByteArray() const;

    bool operator==(PVariant const& other) const;
    bool operator!=(PVariant const& other) const;

private:
    std::shared_ptr<PVariantPrivate> d;
};

template <typename T>
T pvariant_cast(PVariant const& v);

template <>
inline PString pvariant_cast<PString>(PVariant const& v)
{
    return v.toPString();
}
