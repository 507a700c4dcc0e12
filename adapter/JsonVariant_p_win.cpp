/*
 * Converts between page values and COM VARIANTs one value at a time, and whole arrays element by
 * element. Elements opens a SAFEARRAY's data only when it passes the argument-array check and the
 * lock succeeds, so both array loops see zero elements otherwise, and the data is unlocked when
 * the loop's scope ends. Scalars map by the page value's type one way and by the VARIANT type the
 * other.
 */
#include "JsonVariant.h"

#include "ArgumentArray.h"
#include "TextUtils.h"
#include "Utils.h"

#include <new>

namespace {

// The elements of a one-dimensional array of VARIANTs, released however the caller ends; any
// other array has none.
class Elements
{
public:
    explicit Elements(SAFEARRAY* array) : m_array(array)
    {
        // m_data stays null on any failure, so the destructor unlocks only what
        // SafeArrayAccessData locked.
        if (SUCCEEDED(com::checkArgumentArray(m_array)) &&
            SUCCEEDED(SafeArrayAccessData(m_array, reinterpret_cast<void**>(&m_data))))
            m_count = m_array->rgsabound[0].cElements;
        else
            m_data = nullptr;
    }
    ~Elements()
    {
        if (m_data)
            SafeArrayUnaccessData(m_array);
    }
    Elements(const Elements&) = delete;
    Elements& operator=(const Elements&) = delete;

    ULONG count() const { return m_count; }
    VARIANT& operator[](ULONG i) { return m_data[i]; }

private:
    SAFEARRAY* m_array;
    VARIANT* m_data = nullptr;
    ULONG m_count = 0;
};

} // namespace

bool jsonToVariant(const CNPVariant& page, VARIANT& value)
{
    const Json::Value& v = page.value();
    switch (v.type()) {
    case Json::stringValue: {
        std::u16string text;
        Utils::UTF8ToWide(v.asString(), text);
        BSTR b = nullptr;
        // An empty text leaves the BSTR null, which COM reads as an empty string; only a non-empty
        // one can fail to allocate.
        if (!text.empty()) {
            b = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
            if (!b)
                throw std::bad_alloc();
        }
        V_VT(&value) = VT_BSTR;
        V_BSTR(&value) = b;
        return true;
    }
    case Json::booleanValue:
        V_VT(&value) = VT_BOOL;
        V_BOOL(&value) = v.asBool() ? VARIANT_TRUE : VARIANT_FALSE;
        return true;
    case Json::nullValue:
        V_VT(&value) = VT_NULL;
        return true;
    case Json::intValue:
    case Json::uintValue:
        // Beyond 32 bits an argument error, as for component variants.
        V_I4(&value) = Utils::pageInt32(v);
        V_VT(&value) = VT_I4;
        return true;
    case Json::realValue:
        V_VT(&value) = VT_R8;
        V_R8(&value) = v.asDouble();
        return true;
    default:
        return false;
    }
}

bool variantToJson(const VARIANT& value, CNPVariant& page)
{
    switch (V_VT(&value)) {
    case VT_BSTR: {
        std::string text;
        // SysStringLen gives the length in characters, so embedded null characters cross as well.
        Utils::wideToUTF8(reinterpret_cast<const WCHAR_T*>(V_BSTR(&value)),
                          static_cast<int>(SysStringLen(V_BSTR(&value))), text);
        page = Json::Value(text);
        return true;
    }
    case VT_BOOL:
        page = Json::Value(V_BOOL(&value) != 0);
        return true;
    // The type alone, as add-ins hand a VARIANT that points to another.
    case VT_VARIANT:
        return V_VARIANTREF(&value) && variantToJson(*V_VARIANTREF(&value), page);
    case VT_EMPTY:
        page = Json::Value(Json::objectValue);
        return true;
    case VT_NULL:
        page = Json::Value();
        return true;
    // Each integer by its own width and sign: only the bytes of its type are set.
    case VT_I4:
        page = Json::Value(static_cast<int>(V_I4(&value)));
        return true;
    case VT_I1:
        page = Json::Value(static_cast<int>(V_I1(&value)));
        return true;
    case VT_UI4:
        page = Json::Value(static_cast<Json::UInt>(V_UI4(&value)));
        return true;
    case VT_I8:
        page = Json::Value(static_cast<Json::Int64>(V_I8(&value)));
        return true;
    case VT_R4:
        page = Json::Value(static_cast<double>(V_R4(&value)));
        return true;
    case VT_R8:
        page = Json::Value(V_R8(&value));
        return true;
    default:
        return false;
    }
}

void jsonArrayToSafeArray(const CJSArray& page, SAFEARRAY* array)
{
    Elements elements(array);
    // Stops at the shorter array: five page elements into a three-element SAFEARRAY fill elements
    // 0 to 2; with two page elements, element 2 keeps its old value.
    for (ULONG i = 0; i < elements.count() && i < page.length(); ++i) {
        CNPVariant element;
        page.get(i, element);
        // The old element is cleared first so a BSTR it held is freed; if the conversion then
        // refuses the value, the element stays VT_EMPTY.
        VariantClear(&elements[i]);
        jsonToVariant(element, elements[i]);
    }
}

void safeArrayToJsonArray(SAFEARRAY* array, CJSArray& page)
{
    Elements elements(array);
    for (ULONG i = 0; i < elements.count(); ++i) {
        CNPVariant element;
        // The result is ignored: an element it refuses is stored as a freshly constructed
        // CNPVariant.
        variantToJson(elements[i], element);
        page.set(i, element);
    }
}
