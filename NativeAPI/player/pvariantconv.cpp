/*
 * Moves values between the platform's _tVariant record and the component's PVariant, PString,
 * PByteArray and standard strings, in both directions. Writers fill the type code and the union
 * member it selects; texts and blobs are copied into blocks from IMemoryManager through allocate,
 * and UTF-16 copies are made by allocUnits after unitsBeforeZero has cut the text at its first
 * zero unit. Readers go through readNumber, which captures any accepted numeric type in a Number
 * that numberAs or var2dword then converts. A record written here keeps its block until the
 * platform frees it or freeTVariantMemory is called with the same memory manager.
 */
#include "pvariantconv.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <exception>
#include <limits>
#include <string>

#include "pnumcast.h"

namespace player {

namespace {

// Module name carried by every PError raised in this file.
const char* const kPvariantconvModule = "player/pconversion";

// The record's length fields are 32-bit; longer data cannot be described.
constexpr unsigned long long kMaxLength = std::numeric_limits<uint32_t>::max();

// A block from the platform. A false answer counts as failure even when the
// manager left a pointer behind: nothing would be written into such a block.
void* allocate(IMemoryManager* mm, unsigned long long size)
{
    // unsigned long is 32-bit on Windows, so a larger size is refused rather than truncated into a
    // smaller block.
    if (size > std::numeric_limits<unsigned long>::max())
        return nullptr;
    void* block = nullptr;
    if (!mm->AllocMemory(&block, static_cast<unsigned long>(size)))
        return nullptr;
    return block;
}

template <typename Char>
std::size_t unitsBeforeZero(Char const* text, std::size_t size)
{
    std::size_t n = 0;
    while (n < size && text[n] != Char())
        ++n;
    return n;
}

// Zero-terminated UTF-16 copy of n units in platform memory, each the low 16 bits
// of the source element; null when the allocation fails. The terminator is written
// here: a block from the platform is not promised to be zeroed.
template <typename Char>
WCHAR_T* allocUnits(IMemoryManager* mm, Char const* text, std::size_t n)
{
    // Keeps n strictly below the 32-bit maximum so the length field can hold it.
    if (n >= kMaxLength)
        return nullptr;
    // One unit more for the terminator: n = 3 asks for 4 units, 8 bytes.
    auto* block = static_cast<WCHAR_T*>(allocate(mm, (static_cast<unsigned long long>(n) + 1) * sizeof(WCHAR_T)));
    if (!block)
        return nullptr;
    for (std::size_t i = 0; i < n; ++i)
        block[i] = static_cast<WCHAR_T>(text[i]);
    block[n] = 0;
    return block;
}

// The UTF-16 text record shared by wstr2var, istr2var and pstring2var.
template <typename Char>
bool storeText(_tVariant* v, std::basic_string<Char> const& text, IMemoryManager* mm)
{
    if (!v || !mm)
        return false;
    // The record becomes an empty text before any allocation, so a failed allocation still leaves
    // type 22 with a null pointer and length 0.
    v->vt = VTYPE_PWSTR;
    v->pwstrVal = nullptr;
    v->wstrLen = 0;
    std::size_t n = unitsBeforeZero(text.data(), text.size());
    // An empty text, or one starting with a zero unit, stays a null pointer with no block taken.
    if (n == 0)
        return true;
    WCHAR_T* block = allocUnits(mm, text.data(), n);
    if (!block)
        return false;
    v->pwstrVal = block;
    v->wstrLen = static_cast<uint32_t>(n);
    return true;
}

// pstrVal and pwstrVal share offset 0, and strLen and wstrLen share the next field, so this clears
// both text forms; returns false so callers can return it directly.
bool failRecord(_tVariant* v)
{
    v->vt = VTYPE_EMPTY;
    v->pstrVal = nullptr;
    v->strLen = 0;
    return false;
}

// A number of the accepted types, kept as the record holds it.
struct Number {
    // For Single, readNumber also stores the value in d, so code that reads only d covers both
    // real kinds.
    enum Kind { Signed, Unsigned, Single, Double } kind;
    int64_t s;
    uint64_t u;
    float f;
    double d;
};

// Types narrower than 32 bits are read at their own width, so bytes the platform
// leaves after the value do not change it.
bool readNumber(_tVariant const& v, Number& n)
{
    switch (v.vt) {
    case VTYPE_I2:
        n = {Number::Signed, v.shortVal, 0, 0, 0};
        return true;
    case VTYPE_I4:
    case VTYPE_ERROR:
        n = {Number::Signed, v.lVal, 0, 0, 0};
        return true;
    case VTYPE_UI1:
        // Unsigned types narrower than 32 bits fit a signed 64-bit value and are kept as Signed;
        // only types 16 and 18 use the Unsigned slot.
        n = {Number::Signed, v.ui8Val, 0, 0, 0};
        return true;
    case VTYPE_UI2:
        n = {Number::Signed, v.ushortVal, 0, 0, 0};
        return true;
    case VTYPE_UI4:
        n = {Number::Unsigned, 0, v.ulVal, 0, 0};
        return true;
    case VTYPE_I8:
        n = {Number::Signed, v.llVal, 0, 0, 0};
        return true;
    case VTYPE_UI8:
        n = {Number::Unsigned, 0, v.ullVal, 0, 0};
        return true;
    case VTYPE_R4:
        n = {Number::Single, 0, 0, v.fltVal, v.fltVal};
        return true;
    case VTYPE_R8:
        n = {Number::Double, 0, 0, 0, v.dblVal};
        return true;
    default:
        return false;
    }
}

template <typename T>
T numberAs(Number const& n)
{
    switch (n.kind) {
    case Number::Signed:
        return static_cast<T>(n.s);
    case Number::Unsigned:
        return static_cast<T>(n.u);
    case Number::Single:
        return static_cast<T>(n.f);
    default:
        return static_cast<T>(n.d);
    }
}

// Each unit is zero-extended into a wchar_t; a null pointer gives an empty string whatever n says,
// and exactly n units are copied, zeros included.
std::wstring widenUnits(WCHAR_T const* units, uint32_t n)
{
    std::wstring w;
    if (!units)
        return w;
    w.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
        w.push_back(static_cast<wchar_t>(static_cast<uint16_t>(units[i])));
    return w;
}

} // namespace

bool empty2var(_tVariant* v)
{
    if (!v)
        return false;
    // Clears the value area, cbElements and the type code together, leaving type 0.
    std::memset(static_cast<void*>(v), 0, sizeof *v);
    return true;
}

bool null2var(_tVariant* v)
{
    if (!v)
        return false;
    // The value area and cbElements keep whatever they held.
    v->vt = VTYPE_NULL;
    return true;
}

bool bool2var(_tVariant* v, bool value)
{
    if (!v)
        return false;
    v->vt = VTYPE_BOOL;
    // Only the low byte of the value area is written.
    v->ui8Val = value ? 1 : 0;
    return true;
}

bool int2var(_tVariant* v, unsigned long long value, int type)
{
    if (!v)
        return false;
    // The type code is taken as given, without checking that it names an integer type.
    v->vt = static_cast<TYPEVAR>(type);
    v->ullVal = value;
    return true;
}

bool double2var(_tVariant* v, double value, int type)
{
    if (!v)
        return false;
    // Any type other than 4 is stored as an 8-byte real.
    if (type == VTYPE_R4) {
        v->vt = VTYPE_R4;
        v->fltVal = static_cast<float>(value);
    } else {
        v->vt = VTYPE_R8;
        v->dblVal = value;
    }
    return true;
}

bool blob2var(_tVariant* v, unsigned char const* data, unsigned long n, IMemoryManager* mm)
{
    if (!v)
        return false;
    // Starts from the empty record so that each false answer below leaves type 0 with no pointer.
    failRecord(v);
    // An empty blob is refused rather than stored as a null pointer.
    if (!data || !mm || n == 0 || n > kMaxLength)
        return false;
    void* block = allocate(mm, n);
    if (!block)
        return false;
    std::memcpy(block, data, n);
    v->pstrVal = static_cast<char*>(block);
    v->strLen = static_cast<uint32_t>(n);
    // The type is set last, so the record claims a blob only once the copy is in place.
    v->vt = VTYPE_BLOB;
    return true;
}

bool blob2var(_tVariant* v, char const* data, unsigned long n, IMemoryManager* mm)
{
    return blob2var(v, reinterpret_cast<unsigned char const*>(data), n, mm);
}

bool wstr2var(_tVariant* v, std::wstring const& text, IMemoryManager* mm)
{
    return storeText(v, text, mm);
}

bool istr2var(_tVariant* v, std::u16string const& text, IMemoryManager* mm)
{
    return storeText(v, text, mm);
}

bool pstring2var(_tVariant* v, PString const& text, IMemoryManager* mm)
{
    // Checked here as well so the text is not converted when storeText would refuse it anyway.
    if (!v || !mm)
        return false;
    return storeText(v, text.toInternalString(), mm);
}

WCHAR_T* AllocAndConvert(IMemoryManager* mm, wchar_t const* text, unsigned long* length)
{
    // The length is reported even when no block is produced afterwards.
    std::size_t n = std::wcslen(text);
    if (length)
        *length = static_cast<unsigned long>(n);
    return mm ? allocUnits(mm, text, n) : nullptr;
}

WCHAR_T* AllocAndConvert(IMemoryManager* mm, char16_t const* text, unsigned long* length)
{
    std::size_t n = std::char_traits<char16_t>::length(text);
    if (length)
        *length = static_cast<unsigned long>(n);
    return mm ? allocUnits(mm, text, n) : nullptr;
}

bool make_variant(_tVariant* v, PVariant const& value, IMemoryManager* mm)
{
    if (!v)
        return false;
    // Set first so that the default case and every failing branch leave type 0.
    v->vt = VTYPE_EMPTY;
    switch (value.type()) {
    case PVariant::Bool:
        // The full 8 bytes are cleared before a narrower member is written, so the bytes after the
        // value read as zero.
        v->ullVal = 0;
        v->ui8Val = value.toBool() ? 1 : 0;
        v->vt = VTYPE_BOOL;
        return true;
    case 0x102: case 0x103: case 0x10C:
        v->ullVal = 0;
        v->ui8Val = value.toUChar();
        v->vt = VTYPE_I1;
        return true;
    case 0x104: case 0x105: case 0x10D:
        v->ullVal = 0;
        v->ushortVal = value.toUShort();
        v->vt = VTYPE_I2;
        return true;
    case 0x106: case 0x107: case 0x108: case 0x109: case 0x10E:
        v->ullVal = 0;
        v->ulVal = value.toUInt();
        v->vt = VTYPE_I4;
        return true;
    case 0x10A: case 0x10B: case 0x10F:
        v->ullVal = value.toULongLong();
        v->vt = VTYPE_I8;
        return true;
    case PVariant::Float:
        v->ullVal = 0;
        v->fltVal = value.toFloat();
        v->vt = VTYPE_R4;
        return true;
    case PVariant::Double:
        v->dblVal = value.toDouble();
        v->vt = VTYPE_R8;
        return true;
    case PVariant::String: {
        if (!mm)
            return failRecord(v);
        std::string s = value.toStdString();
        // The copy needs size + 1 bytes for the terminator, which strLen does not count.
        if (s.size() >= kMaxLength)
            return failRecord(v);
        auto* block = static_cast<char*>(allocate(mm, s.size() + 1));
        if (!block)
            return failRecord(v);
        std::memcpy(block, s.data(), s.size());
        block[s.size()] = 0;
        v->pstrVal = block;
        v->strLen = static_cast<uint32_t>(s.size());
        v->vt = VTYPE_PSTR;
        return true;
    }
    case PVariant::WString:
    case PVariant::PStringType: {
        if (!mm)
            return failRecord(v);
        std::u16string u = value.toPString().toInternalString();
        // The copy stops at the first zero unit, as in storeText.
        std::size_t n = unitsBeforeZero(u.data(), u.size());
        WCHAR_T* block = allocUnits(mm, u.data(), n);
        if (!block)
            return failRecord(v);
        v->pwstrVal = block;
        v->wstrLen = static_cast<uint32_t>(n);
        v->vt = VTYPE_PWSTR;
        return true;
    }
    case PVariant::ByteArray: {
        if (!mm)
            return failRecord(v);
        PByteArray b = value.toByteArray();
        if (b.size() > kMaxLength)
            return failRecord(v);
        void* block = allocate(mm, b.size());
        if (!block)
            return failRecord(v);
        // The copy is skipped when there are no bytes to copy.
        if (b.size())
            std::memcpy(block, b.constData(), b.size());
        v->pstrVal = static_cast<char*>(block);
        v->strLen = static_cast<uint32_t>(b.size());
        v->vt = VTYPE_BLOB;
        return true;
    }
    default:
        return failRecord(v);
    }
}

PError var2tvar(PVariant const& value, _tVariant* v, IMemoryManager* mm)
{
    if (!v)
        return PError(2, "dest pointer corrupted", kPvariantconvModule, "var2tvar", __LINE__);
    try {
        int type = value.type();
        // Only the kind's class picks the branch; kinds outside the integer and real classes
        // become text.
        switch (type & PVariant::ClassMask) {
        case PVariant::IntegerClass:
            // 64-bit kinds keep all their bits, as make_variant writes them.
            if (type == 0x10A || type == 0x10B || type == 0x10F || (type == PVariant::Long && sizeof(long) == 8)) {
                v->llVal = value.toLongLong();
                v->vt = VTYPE_I8;
            } else {
                // The whole 8-byte member is written, so bytes after the 32-bit value hold its
                // sign extension.
                v->llVal = value.toInt();
                v->vt = VTYPE_I4;
            }
            break;
        case PVariant::RealClass:
            // Real kinds other than Float and Double are written as 0.0.
            v->dblVal = (type == PVariant::Float || type == PVariant::Double) ? value.toDouble() : 0.0;
            v->vt = VTYPE_R8;
            break;
        default:
            if (mm)
                pstring2var(v, value.toPString(), mm);
            break;
        }
    } catch (PError const& e) {
        return e;
    } catch (...) {
        return PError(2, PString(), kPvariantconvModule, "var2tvar", __LINE__);
    }
    return PError();
}

void freeTVariantMemory(_tVariant* v, IMemoryManager* mm)
{
    if (!v)
        return;
    if (v->vt == VTYPE_PSTR || v->vt == VTYPE_PWSTR || v->vt == VTYPE_BLOB) {
        // Returning before the clear leaves the pointer in the record rather than losing track of
        // the block.
        if (!mm)
            return;
        // pwstrVal shares pstrVal's offset, so this frees type 22 texts as well.
        if (v->pstrVal)
            mm->FreeMemory(reinterpret_cast<void**>(&v->pstrVal));
    }
    // Every other type is simply cleared, cbElements included.
    std::memset(static_cast<void*>(v), 0, sizeof *v);
}

bool var2int(_tVariant const& v, int& value)
{
    switch (v.vt) {
    case VTYPE_I2:
        value = v.shortVal;
        return true;
    case VTYPE_I4:
    case VTYPE_ERROR:
        value = v.lVal;
        return true;
    case VTYPE_UI1:
        value = v.ui8Val;
        return true;
    case VTYPE_R4:
        // Reals truncate toward zero and saturate: -2.9 gives -2, 3e9 gives INT32_MAX and NaN
        // gives 0.
        value = truncToInt32(v.fltVal);
        return true;
    case VTYPE_R8:
        value = truncToInt32(v.dblVal);
        return true;
    default:
        return false;
    }
}

bool var2dword(_tVariant const& v, unsigned long& value)
{
    Number n;
    if (!readNumber(v, n))
        return false;
    switch (n.kind) {
    case Number::Signed:
        // A negative value wraps to the width of unsigned long: -1 becomes its maximum.
        value = static_cast<unsigned long>(static_cast<uint64_t>(n.s));
        break;
    case Number::Unsigned:
        value = static_cast<unsigned long>(n.u);
        break;
    default:
        // Both real kinds take this path through n.d; 3.7 gives 3, and a negative real wraps as
        // its signed truncation does.
        value = static_cast<unsigned long>(truncToUInt64(n.d));
        break;
    }
    return true;
}

bool var2float(_tVariant const& v, float& value)
{
    Number n;
    if (!readNumber(v, n))
        return false;
    // A large 64-bit integer is rounded to the nearest float.
    value = numberAs<float>(n);
    return true;
}

bool var2double(_tVariant const& v, double& value)
{
    Number n;
    if (!readNumber(v, n))
        return false;
    value = numberAs<double>(n);
    return true;
}

int var2int(_tVariant* v, PError* error)
{
    // Starts as the empty error, so a successful call still passes an empty outcome to *error.
    PError outcome;
    int result = 0;
    try {
        if (!v)
            throw PError(2, "source data corrupted", kPvariantconvModule, "var2int", __LINE__);
        if (!var2int(*v, result))
            throw PError(2, "var->int convertion suddenly failed", kPvariantconvModule, "var2int", __LINE__);
    } catch (PError const& e) {
        outcome = e;
        // Every failing path answers 0, whatever the reader left in result.
        result = 0;
    } catch (std::exception const& e) {
        outcome = PError(2, PString(e.what()), kPvariantconvModule, "var2int", __LINE__);
        result = 0;
    } catch (...) {
        outcome = PError(2, "unexpected var->int conversion error", kPvariantconvModule, "var2int", __LINE__);
        result = 0;
    }
    if (error)
        *error = outcome;
    return result;
}

std::wstring var2wstr(_tVariant const* v)
{
    if (!v || v->vt != VTYPE_PWSTR)
        return std::wstring();
    return widenUnits(v->pwstrVal, v->wstrLen);
}

PString var2pstring(_tVariant const* v)
{
    // A null pointer or zero length gives the empty PString; otherwise exactly wstrLen units are
    // copied, zeros included.
    if (!v || v->vt != VTYPE_PWSTR || !v->pwstrVal || v->wstrLen == 0)
        return PString();
    return PString(std::u16string(v->pwstrVal, v->wstrLen));
}

PByteArray var2blob(_tVariant const* v)
{
    if (!v || v->vt != VTYPE_BLOB || !v->pstrVal)
        return PByteArray();
    // strLen bytes are copied from the block.
    return PByteArray(reinterpret_cast<unsigned char const*>(v->pstrVal), v->strLen);
}

PVariant var2var(_tVariant const* v)
{
    if (!v)
        return PVariant();
    switch (v->vt) {
    case VTYPE_I2:
        return PVariant(static_cast<int>(v->shortVal));
    case VTYPE_I1:
        return PVariant(static_cast<int>(v->i8Val));
    case VTYPE_UI1:
        return PVariant(static_cast<int>(v->ui8Val));
    case VTYPE_UI2:
        return PVariant(static_cast<int>(v->ushortVal));
    case VTYPE_I4:
    case VTYPE_UI4:
    case VTYPE_INT:
    case VTYPE_UINT:
    case VTYPE_HRESULT:
        // Unsigned 32-bit values pass through int, so 4294967295 becomes -1.
        return PVariant(static_cast<int>(v->lVal));
    case VTYPE_R4:
        return PVariant(v->fltVal);
    case VTYPE_R8:
        return PVariant(v->dblVal);
    case VTYPE_PSTR:
        // Exactly strLen bytes are taken; a null pointer gives an empty string variant.
        return PVariant(v->pstrVal ? std::string(v->pstrVal, v->strLen) : std::string());
    case VTYPE_BOOL:
        return PVariant(v->ui8Val != 0);
    case VTYPE_I8:
    case VTYPE_UI8:
        // Type 18 is read as signed, so values above INT64_MAX turn negative.
        return PVariant(static_cast<long long>(v->llVal));
    case VTYPE_PWSTR:
        return PVariant(widenUnits(v->pwstrVal, v->wstrLen));
    case VTYPE_BLOB:
        // A blob with no block still gives a byte-array variant, not the invalid one.
        return v->pstrVal ? PVariant(reinterpret_cast<unsigned char const*>(v->pstrVal), v->strLen)
                          : PVariant(PByteArray());
    default:
        return PVariant();
    }
}

} // namespace player
