#pragma once
// The platform's variant record and the basic types of its Native API. The record
// crosses the library boundary by address, so its layout is fixed per build and
// checked below.

#include <cstddef>
#include <cstdint>
#include <ctime>

// The platform's interface tables use stdcall on 32-bit Windows.
#if defined(_WIN32) && !defined(_WIN64)
#define ADDIN_API __stdcall
#else
#define ADDIN_API
#endif

// Texts of the Native API are zero-terminated UTF-16 on every platform.
typedef char16_t WCHAR_T;

typedef unsigned short TYPEVAR;

// Type codes of the platform's variant record.
enum ENUMVAR {
    VTYPE_EMPTY = 0,
    VTYPE_NULL = 1,
    VTYPE_I2 = 2,
    VTYPE_I4 = 3,
    VTYPE_R4 = 4,
    VTYPE_R8 = 5,
    VTYPE_DATE = 6,
    VTYPE_TM = 7,
    VTYPE_PSTR = 8,
    VTYPE_INTERFACE = 9,
    VTYPE_ERROR = 10,
    VTYPE_BOOL = 11,
    VTYPE_VARIANT = 12,
    VTYPE_I1 = 13,
    VTYPE_UI1 = 14,
    VTYPE_UI2 = 15,
    VTYPE_UI4 = 16,
    VTYPE_I8 = 17,
    VTYPE_UI8 = 18,
    VTYPE_INT = 19,
    VTYPE_UINT = 20,
    VTYPE_HRESULT = 21,
    VTYPE_PWSTR = 22,
    VTYPE_BLOB = 23
};

struct _tVariant {
    // The value area. The broken-down time is its largest member and so fixes its
    // size per platform: 56 bytes on 64-bit Linux and macOS, 40 on Windows, 44 on
    // 32-bit Android and Linux.
    union {
        int8_t i8Val;
        int16_t shortVal;
        int32_t lVal;
        int intVal;
        unsigned int uintVal;
        int64_t llVal;
        uint8_t ui8Val;
        uint16_t ushortVal;
        uint32_t ulVal;
        uint64_t ullVal;
        int32_t errCode;
        long hRes;
        float fltVal;
        double dblVal;
        bool bVal;
        char chVal;
        wchar_t wchVal;
        double date;
        struct tm tmVal;
        struct _tVariant* pvarVal;
        struct {
            char* pstrVal;   // types 8 and 23
            uint32_t strLen; // bytes, terminating zero not counted
        };
        struct {
            WCHAR_T* pwstrVal; // type 22
            uint32_t wstrLen;  // UTF-16 units, terminating zero not counted
        };
    };
    // Owned by the platform; the component only clears it with the whole record.
    int32_t cbElements;
    TYPEVAR vt;
};

typedef _tVariant tVariant;

static_assert(offsetof(_tVariant, pstrVal) == 0 && offsetof(_tVariant, pwstrVal) == 0,
              "string pointer at the start of the record");
static_assert(offsetof(_tVariant, strLen) == sizeof(void*) && offsetof(_tVariant, wstrLen) == sizeof(void*),
              "string length right after the pointer");
static_assert(offsetof(_tVariant, vt) == offsetof(_tVariant, cbElements) + 4,
              "the 32-bit field precedes the type code");

#if defined(_WIN64)
static_assert(sizeof(_tVariant) == 48 && offsetof(_tVariant, vt) == 44 && offsetof(_tVariant, strLen) == 8,
              "64-bit Windows record layout");
#elif defined(_WIN32)
static_assert(sizeof(_tVariant) == 48 && offsetof(_tVariant, vt) == 44 && offsetof(_tVariant, strLen) == 4,
              "32-bit Windows record layout");
#elif defined(__i386__)
static_assert(sizeof(_tVariant) == 52 && offsetof(_tVariant, vt) == 48 && offsetof(_tVariant, strLen) == 4,
              "32-bit Android and Linux record layout");
#elif defined(__LP64__)
static_assert(sizeof(_tVariant) == 64 && offsetof(_tVariant, vt) == 60 && offsetof(_tVariant, strLen) == 8,
              "64-bit Linux and macOS record layout");
#else
static_assert(offsetof(_tVariant, strLen) == 4, "32-bit record layout");
#endif
