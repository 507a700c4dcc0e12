/*
 * Converts values both ways between page VARIANTs and the component's tVariant records. Every
 * integer kind becomes a 32-bit integer, and wider values keep only their low 32 bits. Floats
 * become doubles, and dates cross as broken-down times. A text that starts with BinaryMarker
 * carries a Base64 blob, and any other text becomes a wide string. Record buffers are allocated
 * and freed only through the IMemoryManager passed in. tVariantToVariant releases the record it
 * has read, and variantToTVariant releases the record before it writes.
 */
#include "ComVariantConv.h"

#include "Base64.h"
#include "ComObject.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace {

// A record of type 9: the object pointer, then the interface identifier.
static_assert(sizeof(void*) + sizeof(IID) <= offsetof(tVariant, cbElements), "an interface fits the value area");

// Accepts a null block or a null manager, so a record that never held a buffer can be released
// without a check.
void freeBlock(IMemoryManager* memory, void* block)
{
    if (block && memory)
        memory->FreeMemory(&block);
}

// Null when there is no manager or the manager refuses. The byte count is narrowed to the unsigned
// long the manager's call takes.
void* allocBlock(IMemoryManager* memory, std::size_t bytes)
{
    void* block = nullptr;
    if (!memory || !memory->AllocMemory(&block, static_cast<unsigned long>(bytes)))
        return nullptr;
    return block;
}

// Clears the whole record, value area and lengths included, before setting its type, so no pointer
// or length from an earlier kind survives.
void zero(tVariant& record, TYPEVAR type)
{
    std::memset(&record, 0, sizeof record);
    record.vt = type;
}

// Text of the thread's ANSI code page as a BSTR; null when it cannot be made.
BSTR bstrFromAnsi(const char* text, int length)
{
    // An empty input returns an empty BSTR without calling the conversion. A zero length would
    // make that call fail.
    if (length == 0)
        return SysAllocStringLen(L"", 0);
    // The first call only measures the wide units. A failed measurement yields an empty text, so a
    // null result means only that the BSTR could not be allocated.
    const int units = MultiByteToWideChar(CP_THREAD_ACP, 0, text, length, nullptr, 0);
    if (units <= 0)
        return SysAllocStringLen(L"", 0);
    BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(units));
    if (out)
        MultiByteToWideChar(CP_THREAD_ACP, 0, text, length, out, units);
    return out;
}

// tm_year counts from 1900 and tm_mon from 0, hence the offsets. Weekday and day of year are
// ignored. Fields the system rejects give a date of 0.
double dateOf(const struct tm& t)
{
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(t.tm_year + 1900);
    st.wMonth = static_cast<WORD>(t.tm_mon + 1);
    st.wDay = static_cast<WORD>(t.tm_mday);
    st.wHour = static_cast<WORD>(t.tm_hour);
    st.wMinute = static_cast<WORD>(t.tm_min);
    st.wSecond = static_cast<WORD>(t.tm_sec);
    DATE date = 0;
    if (!SystemTimeToVariantTime(&st, &date))
        date = 0;
    return date;
}

struct tm brokenDownOf(const VARIANT& value)
{
    DATE date = 0;
    bool valid = true;
    if (value.vt == VT_DATE) {
        date = value.date;
    } else {
        VARIANT changed;
        VariantInit(&changed);
        // The source is passed through const_cast because the API's source parameter is not const.
        // changed.date is read even after a failure, but valid keeps that value from being used.
        valid = SUCCEEDED(VariantChangeType(&changed, const_cast<VARIANT*>(&value), 0, VT_DATE));
        date = changed.date;
        VariantClear(&changed);
    }
    struct tm t = {};
    SYSTEMTIME st = {};
    if (valid && VariantTimeToSystemTime(date, &st)) {
        t.tm_year = st.wYear - 1900;
        t.tm_mon = st.wMonth - 1;
        t.tm_mday = st.wDay;
        t.tm_hour = st.wHour;
        t.tm_min = st.wMinute;
        t.tm_sec = st.wSecond;
        // tm_wday is filled as 1 to 7, with the system's Sunday (0) reading 1.
        t.tm_wday = st.wDayOfWeek + 1;
    } else {
        // A value that is no date sets these fields to -1 and tm_mon to -2.
        t.tm_year = t.tm_mday = t.tm_hour = t.tm_min = t.tm_sec = t.tm_wday = t.tm_isdst = -1;
        t.tm_mon = -2;
    }
    UDATE udate = {};
    t.tm_yday = valid && SUCCEEDED(VarUdateFromDate(date, 0, &udate)) ? udate.wDayOfYear : -1;
    return t;
}

HRESULT textToRecord(BSTR text, tVariant& record, IMemoryManager* memory)
{
    const UINT n = SysStringLen(text);
    // The marker is compared on wide units. The text is then converted whole to the ANSI code
    // page, and BinaryMarkerLength bytes are skipped before decoding.
    if (n >= BinaryMarkerLength) {
        const std::wstring marker(BinaryMarker, BinaryMarker + BinaryMarkerLength);
        if (std::wmemcmp(text, marker.c_str(), BinaryMarkerLength) == 0) {
            const int bytes = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
            std::string ansi(bytes > 0 ? bytes : 0, '\0');
            if (bytes > 0)
                WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), &ansi[0], bytes, nullptr, nullptr);
            const std::string blob = ansi.size() >= BinaryMarkerLength
                                         ? decode_base64(ansi.data() + BinaryMarkerLength, ansi.size() - BinaryMarkerLength)
                                         : std::string();
            zero(record, VTYPE_BLOB);
            // An empty blob is a blob record with a null pointer and zero length, and the call
            // still succeeds.
            if (blob.empty())
                return S_OK;
            void* block = allocBlock(memory, blob.size());
            if (!block) {
                zero(record, VTYPE_EMPTY);
                return E_OUTOFMEMORY;
            }
            std::memcpy(block, blob.data(), blob.size());
            record.pstrVal = static_cast<char*>(block);
            record.strLen = static_cast<uint32_t>(blob.size());
            return S_OK;
        }
    }
    // Allocates n+1 zeroed units, so the copy is terminated. wstrLen excludes the terminator:
    // "abc" allocates 4 units and gets a wstrLen of 3.
    void* block = allocBlock(memory, (n + 1) * sizeof(WCHAR_T));
    if (!block) {
        zero(record, VTYPE_EMPTY);
        return E_OUTOFMEMORY;
    }
    std::memset(block, 0, (n + 1) * sizeof(WCHAR_T));
    if (n)
        std::memcpy(block, text, n * sizeof(WCHAR_T));
    zero(record, VTYPE_PWSTR);
    record.pwstrVal = static_cast<WCHAR_T*>(block);
    record.wstrLen = n;
    return S_OK;
}

// Keeps the low 32 bits as a signed value. 0xFFFFFFFF gives -1, and 2^32+5 gives 5.
int32_t low32(uint64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

} // namespace

// The three text and blob kinds share one pointer in the value area, so one free serves them all.
// A type-12 record releases its target but not the pointer itself. Other kinds are left untouched,
// and the result is always true.
bool releaseTVariant(tVariant& record, IMemoryManager* memory) noexcept
{
    switch (record.vt) {
    case VTYPE_PSTR:
    case VTYPE_BLOB:
    case VTYPE_PWSTR:
        freeBlock(memory, record.pstrVal);
        zero(record, VTYPE_EMPTY);
        break;
    case VTYPE_VARIANT:
        if (record.pvarVal)
            releaseTVariant(*record.pvarVal, memory);
        break;
    default:
        break;
    }
    return true;
}

HRESULT tVariantToVariant(tVariant& record, VARIANT& value, IMemoryManager* memory) noexcept
{
    VariantClear(&value);
    switch (record.vt) {
    case VTYPE_NULL:
        value.vt = VT_NULL;
        return S_OK;
    case VTYPE_I2:
    case VTYPE_I4:
    case VTYPE_I1:
    case VTYPE_UI1:
    case VTYPE_UI2:
    case VTYPE_UI4:
        // All small integer kinds are read from lVal and handed to the page as VT_I4.
        value.vt = VT_I4;
        value.lVal = record.lVal;
        return S_OK;
    case VTYPE_R4:
        value.vt = VT_R8;
        value.dblVal = record.fltVal;
        return S_OK;
    case VTYPE_R8:
        value.vt = VT_R8;
        value.dblVal = record.dblVal;
        return S_OK;
    case VTYPE_DATE:
        value.vt = VT_DATE;
        value.date = record.date;
        return S_OK;
    case VTYPE_TM:
        value.vt = VT_DATE;
        value.date = dateOf(record.tmVal);
        return S_OK;
    case VTYPE_BOOL:
        value.vt = VT_BOOL;
        value.boolVal = record.ui8Val;
        return S_OK;
    case VTYPE_PSTR:
    case VTYPE_PWSTR:
    case VTYPE_BLOB:
        break;
    default:
        // VTYPE_EMPTY, interface records and any other kind leave value as VT_EMPTY after the
        // clear. They return before the release, which only text and blob records need.
        return S_OK;
    }

    // The texts are built inside com::guard. The record is released after it, whatever HRESULT the
    // lambda gave, so the page's value never points into the manager's memory.
    const HRESULT hr = com::guard([&] {
        BSTR text = nullptr;
        if (record.vt == VTYPE_PWSTR) {
            // A null pointer gives an empty BSTR, not a null one.
            text = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(record.pwstrVal), record.pwstrVal ? record.wstrLen : 0);
        } else if (record.vt == VTYPE_PSTR) {
            // A null text stays a null BSTR; the record's count bounds the search for its end.
            if (!record.pstrVal) {
                value.vt = VT_BSTR;
                value.bstrVal = nullptr;
                return S_OK;
            }
            // strnlen stops at strLen when no terminator comes first. For example, "ab\0cd" with
            // strLen 5 gives "ab".
            text = bstrFromAnsi(record.pstrVal, static_cast<int>(strnlen(record.pstrVal, record.strLen)));
        } else {
            // The inverse of textToRecord's blob branch: the marker, then the Base64 of the bytes,
            // converted through the thread's ANSI code page.
            const std::string blob = BinaryMarker
                + encode_base64(reinterpret_cast<const unsigned char*>(record.pstrVal), record.pstrVal ? record.strLen : 0);
            text = bstrFromAnsi(blob.data(), static_cast<int>(blob.size()));
        }
        if (!text)
            return E_OUTOFMEMORY;
        value.vt = VT_BSTR;
        value.bstrVal = text;
        return S_OK;
    });
    releaseTVariant(record, memory);
    return hr;
}

HRESULT variantToTVariant(const VARIANT& value, tVariant& record, IMemoryManager* memory) noexcept
{
    // Releasing first means the record's earlier buffer is never leaked when a new kind is written
    // over it.
    releaseTVariant(record, memory);
    switch (value.vt) {
    case VT_EMPTY:
        // VT_EMPTY becomes VTYPE_NULL, while VT_VOID becomes VTYPE_EMPTY.
        zero(record, VTYPE_NULL);
        return S_OK;
    case VT_VOID:
        zero(record, VTYPE_EMPTY);
        return S_OK;
    case VT_I2:
    case VT_I4:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8: {
        int32_t v = 0;
        switch (value.vt) {
        case VT_I2: v = value.iVal; break;
        case VT_I4: v = value.lVal; break;
        // The cast to signed char makes the byte 0xFF read as -1.
        case VT_I1: v = static_cast<signed char>(value.cVal); break;
        case VT_UI1: v = value.bVal; break;
        case VT_UI2: v = value.uiVal; break;
        // A VT_UI4 above 2147483647 wraps negative: 0x80000000 becomes INT32_MIN.
        case VT_UI4: v = low32(value.ulVal); break;
        case VT_I8: v = low32(static_cast<uint64_t>(value.llVal)); break;
        default: v = low32(value.ullVal); break;
        }
        zero(record, VTYPE_I4);
        record.lVal = v;
        return S_OK;
    }
    case VT_R4:
        zero(record, VTYPE_R8);
        record.dblVal = value.fltVal;
        return S_OK;
    case VT_R8:
        zero(record, VTYPE_R8);
        record.dblVal = value.dblVal;
        return S_OK;
    case VT_DATE: {
        const struct tm t = brokenDownOf(value);
        zero(record, VTYPE_TM);
        record.tmVal = t;
        return S_OK;
    }
    case VT_BOOL:
        zero(record, VTYPE_BOOL);
        // VARIANT_TRUE (-1) is stored as 1, and any zero as 0.
        record.bVal = value.boolVal != 0;
        return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        // The record holds the raw pointer and then the IID, as the static_assert allows. No
        // reference is taken here.
        IUnknown* object = value.vt == VT_DISPATCH ? value.pdispVal : value.punkVal;
        const IID& iid = value.vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
        zero(record, VTYPE_INTERFACE);
        std::memcpy(&record, &object, sizeof object);
        std::memcpy(reinterpret_cast<char*>(&record) + sizeof object, &iid, sizeof iid);
        return S_OK;
    }
    case VT_BSTR:
        return com::guard([&] { return textToRecord(value.bstrVal, record, memory); });
    default:
        // Kinds with no mapping leave the record exactly as the release left it.
        return S_OK;
    }
}
