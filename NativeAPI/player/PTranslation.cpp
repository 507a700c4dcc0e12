/*
 * Keeps translated interface texts in one table of per-locale maps behind a single mutex. load()
 * and loadTrForLocale() fill it from localization XML, setTr() adds one text at a time, and tr()
 * and getSIDs() read it. Both loaders parse the XML, find the element that holds the String
 * children and hand it to readStrings(), which merges into that locale's map. Failures inside the
 * loaders become a PError: code 100 for XML that cannot be parsed or has the wrong shape, code 2
 * for any other exception.
 */
#include "PTranslation.h"

#include "KeyValue.h"
#include "PXmlNodes.h"

#include <exception>
#include <mutex>
#include <unordered_map>

namespace {

const char* kPTranslationModule = "player/PTranslation";

using Texts = KeyValue<PString, PString>;

PError makeError(int code, const PString& message, const char* method, int line)
{
    return PError(code, message, PString(kPTranslationModule), PString(method), line);
}

} // namespace

class PTranslationPrivate
{
public:
    mutable std::mutex mutex;
    // Locale id -> that locale's texts by SID. The locale maps are never
    // shared outside, so changing them in place copies nothing.
    std::unordered_map<int, Texts> table;

    // Walks the first child element named "String" and every sibling element
    // after it, storing text by the "id" attribute.
    void readStrings(const PXmlElement& parent, int locale)
    {
        // The locale's map is created only once a first String element is found, so a Locale with
        // no strings leaves the table unchanged.
        Texts* texts = nullptr;
        for (PXmlElement e = parent.firstChildElement(PString("String")); e.isValid();
             e = e.nextSiblingElement()) {
            if (!texts)
                texts = &table[locale];
            texts->setValue(e.attribute(PString("id")).toPString(), e.text());
        }
    }
};

PTranslation::PTranslation() : d(new PTranslationPrivate) {}

PTranslation::~PTranslation() = default;

bool PTranslation::load(const std::string& utf8Xml, PError* error)
{
    PError outcome;
    {
        // The lock is held across the whole parse, so tr() calls wait until the merge ends; the
        // error is copied out after the lock is released.
        std::lock_guard<std::mutex> lock(d->mutex);
        try {
            PXmlDocument doc;
            PString parseError;
            if (!doc.setContent(utf8Xml, false, &parseError))
                throw makeError(100, parseError, "load", __LINE__);
            const PXmlElement locales = doc.getElement(PString("Settings/Locales"));
            if (!locales.isValid())
                throw makeError(100, PString("Invalid localization xml fromat"), "load", __LINE__);
            // Locales merged before a failure stay in the table; nothing is undone when a later
            // step throws.
            for (PXmlElement l = locales.firstChildElement(PString("Locale")); l.isValid();
                 l = l.nextSiblingElement()) {
                // The Locale's id attribute holds a locale name, which is turned into a numeric id
                // here.
                const PLocale::LocaleID id =
                    PLocale::getLocaleIdFromName(l.attribute(PString("id")).toPString(), PLocale::Custom);
                d->readStrings(l, id);
            }
        } catch (const PError& e) {
            outcome = e;
        } catch (const std::exception& e) {
            outcome = makeError(2, PString(e.what()), "load", __LINE__);
        } catch (...) {
            outcome = makeError(2, PString("unexpected error"), "load", __LINE__);
        }
    }
    if (error)
        *error = outcome;
    return outcome.code() == 0;
}

PError PTranslation::loadTrForLocale(PLocale::LocaleID locale, const PString& pattern)
{
    PError outcome;
    std::lock_guard<std::mutex> lock(d->mutex);
    try {
        PXmlDocument doc;
        PString parseError;
        if (!doc.setContent(pattern, false, &parseError))
            throw makeError(100, parseError, "loadTrForLocale", __LINE__);
        // Takes the root's first child element, whatever its name; a pattern whose root has no
        // child element is reported as code 100.
        const PXmlElement strings = doc.firstChildElement().firstChildElement();
        if (!strings.isValid())
            throw makeError(100, PString("Invalid localization xml fromat"), "loadTrForLocale", __LINE__);
        d->readStrings(strings, locale);
    } catch (const PError& e) {
        outcome = e;
    } catch (const std::exception& e) {
        outcome = makeError(2, PString(e.what()), "loadTrForLocale", __LINE__);
    } catch (...) {
        outcome = makeError(2, PString("unexpected error"), "loadTrForLocale", __LINE__);
    }
    return outcome;
}

PString PTranslation::tr(const PString& sid, const PString& defaultText, PLocale::LocaleID locale) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // A missing locale is not created here: an empty map left behind would make
    // the table look loaded to the next component creation.
    const auto it = d->table.find(locale);
    if (it == d->table.end())
        return defaultText;
    return it->second.value(sid, defaultText);
}

std::vector<PString> PTranslation::getSIDs(PLocale::LocaleID locale) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const auto it = d->table.find(locale);
    return it == d->table.end() ? std::vector<PString>() : it->second.keys();
}

void PTranslation::setTr(const PString& sid, PLocale::LocaleID locale, const PString& text)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Unlike tr(), operator[] creates the locale when it is missing, so a single setTr() makes
    // isEmpty() false.
    d->table[locale].setValue(sid, text);
}

bool PTranslation::clear()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->table.clear();
    // Always true; with the table cleared, tr() falls back to the default text for every locale.
    return true;
}

bool PTranslation::isEmpty() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->table.empty();
}

PTranslation* getTranslation()
{
    // Built on first use so that texts can be asked for during static
    // initialisation of other sources.
    static PTranslation table;
    return &table;
}

PString tr(const PString& sid, const PString& defaultText)
{
    // The default locale is looked up on every call rather than cached.
    const PLocale::LocaleID locale = PLocale::getDefaultLocaleId();
    return getTranslation()->tr(sid, defaultText, locale);
}
