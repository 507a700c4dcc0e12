#pragma once

#include <cstdint>

class PString;

// Languages of the component's user-visible texts and the one process-wide
// default language. Static operations only.
class PLocale
{
public:
    // Stored as a 32-bit signed integer; values other than the named ones are
    // accepted and used as table keys like them.
    enum LocaleID : std::int32_t {
        English = 1,
        Russian = 2,
        // The table set through SetLocalization, and the one that receives
        // localization XML of any other language.
        Custom = 0x10000
    };

    PLocale() = delete;

    static LocaleID getDefaultLocaleId();
    static void setDefaultLocaleId(LocaleID id);
    // "ru" anywhere in the name selects Russian, else "us" selects English,
    // else the fallback. Case-sensitive.
    static LocaleID getLocaleIdFromName(const PString& name, LocaleID fallback);
};
