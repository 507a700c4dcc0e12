#pragma once

#include "PError.h"
#include "PPropertyBag.h"
#include "PString.h"
#include "PVariant.h"
#include "PXMLParametersBuilder.h"

#include <functional>

struct _tVariant;
class PVKSettingsPrivate;

// An equipment driver's settings: one record per parameter of its parameter
// page, the page's XML, and the current values as a bag.
class PVKSettings
{
public:
    // Turns the platform's value into the parameter's value; may throw.
    using Converter = std::function<PVariant(_tVariant*)>;
    using ChoiceList = PXMLParametersBuilder::ChoiceList;

    PVKSettings();
    ~PVKSettings();
    PVKSettings(const PVKSettings&) = delete;
    PVKSettings& operator=(const PVKSettings&) = delete;

    bool addPage(const PString& caption);
    void addGroup(const PString& caption);
    // A name that is already registered is ignored, XML included.
    void addParameter(const PString& name, const PString& caption, const PString& description,
                      PXMLParametersBuilder::ParametersTypes type, const PString& defaultValue,
                      const ChoiceList& choices, bool hidden = false,
                      const Converter& converter = Converter());
    void addParameter(const PString& name, const PString& caption, const PString& description,
                      PXMLParametersBuilder::ParametersTypes type, const PString& defaultValue,
                      bool readOnly, bool hidden = false, const Converter& converter = Converter());

    bool empty() const;
    void clear();
    PString getXML() const;
    PPropertyBag getSettings() const;
    // Never throws; on failure answers false, keeps the value and stores the error.
    bool setParameter(const PString& name, _tVariant* value);
    PError getLastError() const;

private:
    PVKSettingsPrivate* d;
};
