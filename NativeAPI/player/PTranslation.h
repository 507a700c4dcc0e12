#pragma once

#include "PError.h"
#include "PLocale.h"
#include "PString.h"

#include <memory>
#include <string>
#include <vector>

class PTranslationPrivate;

// Texts of the user interface per locale, keyed by string identifier (SID).
// Every operation takes the table's one mutex for its whole run, so the table
// may be used from any thread.
class PTranslation
{
public:
    PTranslation();
    virtual ~PTranslation();

    PTranslation(const PTranslation&) = delete;
    PTranslation& operator=(const PTranslation&) = delete;

    // Merges the localization XML (Settings/Locales/Locale[id]/String[id]) into
    // the table. The outcome (code 0 on success) goes to error when given.
    bool load(const std::string& utf8Xml, PError* error = nullptr);
    // Merges a localization pattern (any root whose first child element holds
    // String[id] elements) into one locale.
    PError loadTrForLocale(PLocale::LocaleID locale, const PString& pattern);

    // The locale's text for the SID, or the default when the locale lacks it.
    PString tr(const PString& sid, const PString& defaultText, PLocale::LocaleID locale) const;
    std::vector<PString> getSIDs(PLocale::LocaleID locale) const;
    void setTr(const PString& sid, PLocale::LocaleID locale, const PString& text);
    // Removes every locale; the default locale id is left alone.
    bool clear();
    bool isEmpty() const;

private:
    std::unique_ptr<PTranslationPrivate> d;
};

// The process-wide table; never null.
PTranslation* getTranslation();
// The text for the SID in the default locale, or the default text.
PString tr(const PString& sid, const PString& defaultText);
// A copy of the built-in localization XML (UTF-8).
std::string getUTF8XmlLocalization();
