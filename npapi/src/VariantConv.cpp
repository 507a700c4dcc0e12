// The plug-in's mapping between page values and the component's variant records.

#include "CNPObject.h"
#include "Utils.h"
#include "VariantText.h"

#include <npfunctions.h>

#include <cmath>
#include <cstring>
#include <ctime>

namespace {

// The text is built in a variant of its own and only then assigned, so the target is replaced by
// one assignment; for length 0 a buffer is still asked for, but nothing is copied into it.
void setString(CNPVariant& target, const char* bytes, std::size_t length)
{
    CNPVariant text;
    char* buffer = text.allocString(static_cast<uint32_t>(length));
    if (length)
        std::memcpy(buffer, bytes, length);
    target = text;
}

// The C library's fixed form: 24 characters and a line feed.
std::string asctimeText(const struct tm& t)
{
    // asctime_r writes 26 bytes with its terminating zero, so 64 leave room; when it fails, as for
    // a year it cannot print, the result is an empty text.
    char buffer[64];
    return asctime_r(&t, buffer) ? std::string(buffer) : std::string();
}

// A date held as a day count from 30 December 1899, the fraction being the time of day.
struct tm dayCountToTm(double date)
{
    // Flooring keeps the fraction in [0, 1) also for negative counts: -0.25 gives day -1 and 64800
    // seconds, 18:00 on 29 December 1899.
    double days = std::floor(date);
    long seconds = std::lround((date - days) * 86400.0);
    // Rounding can reach a whole day: a fraction of 0.9999999 rounds to 86400 seconds, which
    // becomes 00:00:00 of the next day.
    if (seconds >= 86400) {
        days += 1;
        seconds -= 86400;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    long z = static_cast<long>(days) - 25569 + 719468;
    // Days are grouped in 400-year eras of 146097 days counted from 1 March of year 0, and the
    // subtraction makes the division round down for negative z. For 25569.5, z is 719468, era 4,
    // doe 135080, yoe 369, doy 306 and mp 10, which gives 1 January 1970.
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are counted from March (mp 0), so February and its leap day end the year; mp 10 and
    // 11 are January and February.
    const long mp = (5 * doy + 2) / 153;
    const long day = doy - (153 * mp + 2) / 5 + 1;
    const long month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the civil year after the March-based one they were counted
    // in.
    const long year = yoe + era * 400 + (month <= 2);
    struct tm t
    {};
    t.tm_year = static_cast<int>(year - 1900);
    t.tm_mon = static_cast<int>(month - 1);
    t.tm_mday = static_cast<int>(day);
    t.tm_hour = static_cast<int>(seconds / 3600);
    t.tm_min = static_cast<int>(seconds / 60 % 60);
    t.tm_sec = static_cast<int>(seconds % 60);
    // % keeps the dividend's sign, so a day before 1970 is brought into 0..6: day 0 gives -1 and
    // then 6, a Saturday.
    const long weekday = (static_cast<long>(days) - 25569 + 4) % 7; // 1970-01-01 was a Thursday
    t.tm_wday = static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
    return t;
}

} // namespace

namespace Utils {

void initVariant(bool value, NPVariant& target)
{
    target.type = NPVariantType_Bool;
    target.value.boolValue = value;
}

void initVariant(int value, NPVariant& target)
{
    target.type = NPVariantType_Int32;
    target.value.intValue = value;
}

void initVariant(double value, NPVariant& target)
{
    target.type = NPVariantType_Double;
    target.value.doubleValue = value;
}

void initVariant(const std::u16string& text, NPVariant& target)
{
    initVariant(text.data(), static_cast<int>(text.size()), target);
}

void initVariant(const WCHAR_T* text, NPVariant& target)
{
    // A null text counts as empty: the loop does not run and count stays 0.
    int count = 0;
    while (text && text[count])
        ++count;
    initVariant(text, count, target);
}

void initVariant(const WCHAR_T* text, int count, NPVariant& target)
{
    std::string utf8;
    // The UTF-8 form is made in a std::string first, since the page's buffer can only be sized
    // once its byte count is known.
    wideToUTF8(text, count, utf8);
    char* buffer = CNPVariant::allocString(target, static_cast<uint32_t>(utf8.size()));
    std::memcpy(buffer, utf8.data(), utf8.size());
}

void initVariant(NPObject* object, NPVariant& target)
{
    target.type = NPVariantType_Object;
    target.value.objectValue = object;
    // The variant holds a reference of its own, so releasing it does not use up the caller's; a
    // null object gives an object variant with no reference taken.
    if (object)
        NPN_RetainObject(object);
}

void initVariant(const CNPObject& object, NPVariant& target)
{
    initVariant(object.object(), target);
}

bool NPVariantToVariant(const NPVariant& v, tVariant* target)
{
    switch (v.type) {
    case NPVariantType_Void:
        target->vt = VTYPE_EMPTY;
        return true;
    case NPVariantType_Null:
        target->vt = VTYPE_NULL;
        return true;
    case NPVariantType_Bool:
        target->bVal = v.value.boolValue;
        target->vt = VTYPE_BOOL;
        return true;
    case NPVariantType_Int32:
        target->lVal = v.value.intValue;
        target->vt = VTYPE_I4;
        return true;
    case NPVariantType_Double:
        target->dblVal = v.value.doubleValue;
        target->vt = VTYPE_R8;
        return true;
    case NPVariantType_String:
        pageStringToVariant(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length, target);
        return true;
    default:
        return false;
    }
}

bool VariantToNPVariant(const tVariant* v, CNPVariant& target)
{
    std::string text;
    switch (v->vt) {
    case VTYPE_EMPTY:
        target.free();
        return true;
    case VTYPE_NULL:
        target.free();
        target.type = NPVariantType_Null;
        return true;
    // Narrower integers widen into the page's Int32 unchanged: a UI2 of 65535 stays 65535.
    case VTYPE_I2:
        target = CNPVariant(static_cast<int>(v->shortVal));
        return true;
    case VTYPE_I1:
        target = CNPVariant(static_cast<int>(v->i8Val));
        return true;
    case VTYPE_UI1:
        target = CNPVariant(static_cast<int>(v->ui8Val));
        return true;
    case VTYPE_UI2:
        target = CNPVariant(static_cast<int>(v->ushortVal));
        return true;
    case VTYPE_I4:
        target = CNPVariant(static_cast<int>(v->lVal));
        return true;
    case VTYPE_INT:
        target = CNPVariant(v->intVal);
        return true;
    case VTYPE_UI4: // above 2147483647 the page sees the same 32 bits as a negative number
        target = CNPVariant(static_cast<int>(v->ulVal));
        return true;
    case VTYPE_UINT:
        target = CNPVariant(static_cast<int>(v->uintVal));
        return true;
    case VTYPE_R4:
        target = CNPVariant(static_cast<double>(v->fltVal));
        return true;
    case VTYPE_R8:
        target = CNPVariant(v->dblVal);
        return true;
    case VTYPE_DATE:
        // Dates reach the page as asctime text, not as a number: 25569.5 becomes "Thu Jan  1
        // 12:00:00 1970" with a line feed.
        text = asctimeText(dayCountToTm(v->date));
        setString(target, text.data(), text.size());
        return true;
    case VTYPE_TM:
        text = asctimeText(v->tmVal);
        setString(target, text.data(), text.size());
        return true;
    case VTYPE_PSTR: {
        // The byte count is kept; what follows the first zero byte is not.
        CNPVariant narrow;
        char* buffer = narrow.allocString(v->strLen);
        if (v->strLen) {
            // Zero-filling first pads out the count: with strLen 5 and the bytes "ab", a zero,
            // "cd", strnlen stops at 2, so the page gets a, b and three zero bytes.
            std::memset(buffer, 0, v->strLen);
            if (v->pstrVal)
                std::memcpy(buffer, v->pstrVal, strnlen(v->pstrVal, v->strLen));
        }
        target = narrow;
        return true;
    }
    case VTYPE_BOOL:
        target = CNPVariant(static_cast<bool>(v->bVal));
        return true;
    case VTYPE_PWSTR:
        wideToUTF8(v->pwstrVal, static_cast<int>(v->wstrLen), text);
        setString(target, text.data(), text.size());
        return true;
    case VTYPE_BLOB:
        text = blobToPageString(v);
        setString(target, text.data(), text.size());
        return true;
    default:
        return false;
    }
}

void jsArrayTotVariantArray(const CJSArray& array, std::vector<CtVariant>& variants)
{
    const int length = array.length();
    // Only as many elements as both sides hold are converted: an array of 3 into 2 variants
    // converts indexes 0 and 1. An element with no component form leaves its variant as it was,
    // since the result is not checked.
    for (int i = 0; i < length && static_cast<std::size_t>(i) < variants.size(); ++i) {
        CNPVariant element;
        array.get(i, element);
        NPVariantToVariant(element, &variants[i]);
    }
}

void tVariantArrayTojsArray(const std::vector<CtVariant>& variants, CJSArray& array)
{
    for (std::size_t i = 0; i < variants.size(); ++i) {
        CNPVariant element;
        // Starting as Null means a variant with no page form reaches the array as null rather than
        // as undefined.
        element.type = NPVariantType_Null;
        VariantToNPVariant(&variants[i], element);
        array.set(static_cast<int>(i), element);
    }
}

} // namespace Utils
