// The mapping between page values and the component's variant records.

#include "Date.h"
#include "Utils.h"
#include "VariantText.h"
#include "lib_exception.h"

namespace Utils {

// Accepts what the JSON library converts to int. For example, -5, true or null (read as 0) pass,
// while 3000000000 or any string throws invalid_args.
int32_t pageInt32(const Json::Value& value)
{
    if (!value.isConvertibleTo(Json::intValue))
        throw invalid_args();
    return value.asInt();
}

bool NPVariantToVariant(const CNPVariant& page, tVariant* target)
{
    const Json::Value& v = page.value();
    // An empty object stands for an empty value, and an object with a date key becomes a struct
    // tm. Any other object leaves target as it was, yet the call still returns true.
    if (v.isObject()) {
        if (v.empty()) {
            target->vt = VTYPE_EMPTY;
        } else if (v.isMember("date")) {
            target->tmVal = Date::fromJSON(v["date"]).to_struct_tm();
            target->vt = VTYPE_TM;
        }
        return true;
    }
    if (v.isString()) {
        const std::string text = v.asString();
        // The length comes from the std::string, so zero bytes inside the string reach the blob or
        // text conversion.
        pageStringToVariant(text.data(), text.size(), target);
        return true;
    }
    switch (v.type()) {
    case Json::nullValue:
        target->vt = VTYPE_NULL;
        return true;
    case Json::intValue:
    case Json::uintValue:
        // pageInt32 throws invalid_args for an integer outside the 32-bit range, for example
        // 2147483648 held as uint, rather than wrapping it.
        target->lVal = pageInt32(v);
        target->vt = VTYPE_I4;
        return true;
    case Json::realValue:
        target->dblVal = v.asDouble();
        target->vt = VTYPE_R8;
        return true;
    case Json::booleanValue:
        target->bVal = v.asBool();
        target->vt = VTYPE_BOOL;
        return true;
    // Objects and strings are handled above, so only arrays arrive here; they are refused with
    // false.
    default:
        return false;
    }
}

bool VariantToNPVariantShared(const tVariant* v, CNPVariant& target)
{
    switch (v->vt) {
    case VTYPE_EMPTY:
        // This is the reverse of the empty-object rule in NPVariantToVariant, so an empty value
        // survives the round trip.
        target = Json::Value(Json::objectValue);
        return true;
    case VTYPE_NULL:
        target = Json::Value();
        return true;
    case VTYPE_I4:
        target = Json::Value(v->lVal);
        return true;
    case VTYPE_INT:
        target = Json::Value(v->intVal);
        return true;
    case VTYPE_UI4:
        // Unsigned values keep their full range in JSON, so 4000000000 stays positive. Converting
        // it back through NPVariantToVariant then throws invalid_args.
        target = Json::Value(v->ulVal);
        return true;
    case VTYPE_UINT:
        target = Json::Value(v->uintVal);
        return true;
    case VTYPE_R4:
        target = Json::Value(static_cast<double>(v->fltVal));
        return true;
    case VTYPE_R8:
        target = Json::Value(v->dblVal);
        return true;
    default:
        return false;
    }
}

// Handles first the types whose page form is specific to this flavour, then falls back to the
// shared numeric, empty and null mapping. A type that neither switch knows returns false and
// leaves target unchanged.
bool VariantToNPVariant(const tVariant* v, CNPVariant& target)
{
    std::string text;
    switch (v->vt) {
    case VTYPE_TM:
        target = Date(v->tmVal).toJson();
        return true;
    case VTYPE_PSTR:
        ANSIToUTF8(v->pstrVal, text);
        target = Json::Value(text);
        return true;
    case VTYPE_BOOL:
        target = Json::Value(v->bVal);
        return true;
    case VTYPE_PWSTR:
        // The stored length is used rather than a terminating zero, so zero units inside the text
        // are kept.
        wideToUTF8(v->pwstrVal, static_cast<int>(v->wstrLen), text);
        target = Json::Value(text);
        return true;
    case VTYPE_BLOB:
        target = Json::Value(blobToPageString(v));
        return true;
    default:
        return VariantToNPVariantShared(v, target);
    }
}

void jsArrayTotVariantArray(const CJSArray& array, std::vector<CtVariant>& variants)
{
    // Only as many elements are converted as both sides hold. Extra page elements are ignored,
    // extra variants keep their contents, and a failure on one element is not reported.
    for (unsigned i = 0; i < array.length() && i < variants.size(); ++i) {
        CNPVariant element;
        array.get(i, element);
        NPVariantToVariant(element, &variants[i]);
    }
}

void tVariantArrayTojsArray(const std::vector<CtVariant>& variants, CJSArray& array)
{
    // Every variant is written back. When the conversion returns false, the unconverted element is
    // still stored at that index.
    for (unsigned i = 0; i < variants.size(); ++i) {
        CNPVariant element;
        VariantToNPVariant(&variants[i], element);
        array.set(i, element);
    }
}

} // namespace Utils
