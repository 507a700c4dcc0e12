#include "PLocale.h"

#include "PString.h"

#include <atomic>

namespace {

// Constant-initialised, so it is valid before any other static initialiser runs.
std::atomic<std::int32_t> g_defaultLocaleId{PLocale::English};

} // namespace

PLocale::LocaleID PLocale::getDefaultLocaleId()
{
    return static_cast<LocaleID>(g_defaultLocaleId.load());
}

void PLocale::setDefaultLocaleId(LocaleID id)
{
    g_defaultLocaleId.store(id);
}

PLocale::LocaleID PLocale::getLocaleIdFromName(const PString& name, LocaleID fallback)
{
    if (name.contains(PString("ru")))
        return Russian;
    if (name.contains(PString("us")))
        return English;
    return fallback;
}
