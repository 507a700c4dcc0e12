#pragma once
// A BSTR owned by its holder and freed with it.

#include <oleauto.h>
#include <windows.h>

#include <new>
#include <string>

namespace com {

class Bstr
{
public:
    Bstr() = default;
    explicit Bstr(const std::u16string& text)
        : m_b(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size())))
    {
        if (!m_b)
            throw std::bad_alloc();
    }
    ~Bstr() { SysFreeString(m_b); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR get() const { return m_b; }
    BSTR* out() { return &m_b; }

private:
    BSTR m_b = nullptr;
};

// A copy of a BSTR's text, empty for null.
inline std::u16string fromBstr(BSTR text)
{
    return text ? std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text)) : std::u16string();
}

} // namespace com
