/*
 * Records each driver parameter once, with its type, flags, optional converter and current value,
 * and passes the visible ones to a parameters XML builder that getXML serialises. A value starts
 * as its default text. setParameter replaces it through the parameter's converter, or through a
 * generic variant conversion when none is set. getSettings gathers every current value, hidden
 * ones included, into a property bag. Failures are stored as the last error rather than thrown,
 * and clear empties the records, the XML and the error together.
 */
#include "PVKSettings.h"

#include "KeyValue.h"
#include "pvariantconv.h"

#include <map>

namespace {

// The module and method names carried by every error that setParameter reports.
const char* const kPVKSettingsModule = "player/PVKSettings";
const char* const kMethod = "setParameter";

// Callers and stored reports match these errors by their source line, so the
// lines stay fixed whatever becomes of this file's layout.
enum ErrorLine {
    NullValueLine = 136,
    UnknownNameLine = 140,
    InvalidValueLine = 199,
    ConverterFailedLine = 209,
};

} // namespace

// The per-parameter record, keyed by name in the map; value is the only field that setParameter
// changes.
struct PVKSettingsParameterMetadata
{
    bool hidden = false;
    bool readOnly = false;
    PVKSettings::Converter converter;
    PXMLParametersBuilder::ParametersTypes type = PXMLParametersBuilder::String;
    PVariant value;
};

class PVKSettingsPrivate
{
public:
    PError lastError;
    std::map<PString, PVKSettingsParameterMetadata> parameters;
    PXMLParametersBuilder builder;

    // Answers false when the name is taken: the first registration stays.
    bool registerParameter(const PString& name, PXMLParametersBuilder::ParametersTypes type,
                           const PString& defaultValue, bool readOnly, bool hidden,
                           const PVKSettings::Converter& converter)
    {
        if (parameters.count(name))
            return false;
        // operator[] default-constructs the record, and the assignments below fill it in.
        PVKSettingsParameterMetadata& record = parameters[name];
        record.hidden = hidden;
        record.readOnly = readOnly;
        record.converter = converter;
        record.type = type;
        // The default is stored as text whatever the declared type, so getSettings reports the
        // string until a successful setParameter replaces it.
        record.value = PVariant(defaultValue);
        return true;
    }
};

PVKSettings::PVKSettings() : d(new PVKSettingsPrivate) {}

PVKSettings::~PVKSettings()
{
    // clear runs before delete because it reaches the builder and the records through d.
    clear();
    delete d;
}

bool PVKSettings::addPage(const PString& caption)
{
    return d->builder.addPage(caption);
}

void PVKSettings::addGroup(const PString& caption)
{
    d->builder.addGroup(caption);
}

void PVKSettings::addParameter(const PString& name, const PString& caption, const PString& description,
                               PXMLParametersBuilder::ParametersTypes type, const PString& defaultValue,
                               const ChoiceList& choices, bool hidden, const Converter& converter)
{
    if (!d->registerParameter(name, type, defaultValue, false, hidden, converter))
        return;
    // A hidden parameter still gets a record and a settable value, but it has no entry in the page
    // XML.
    if (!hidden)
        d->builder.addParameter(name, caption, description, type, defaultValue, choices);
}

void PVKSettings::addParameter(const PString& name, const PString& caption, const PString& description,
                               PXMLParametersBuilder::ParametersTypes type, const PString& defaultValue,
                               bool readOnly, bool hidden, const Converter& converter)
{
    if (!d->registerParameter(name, type, defaultValue, readOnly, hidden, converter))
        return;
    if (!hidden)
        d->builder.addParameter(name, caption, description, type, defaultValue, readOnly);
}

bool PVKSettings::empty() const
{
    return d->parameters.empty();
}

void PVKSettings::clear()
{
    d->builder.clear();
    d->lastError = PError();
    d->parameters.clear();
}

PString PVKSettings::getXML() const
{
    return d->builder.toString("UTF-8");
}

PPropertyBag PVKSettings::getSettings() const
{
    KeyValue<PString, PVariant> values;
    // The bag follows the map's key order, not the order of registration.
    for (const auto& entry : d->parameters)
        values.setValue(entry.first, entry.second.value);
    return PPropertyBag(values);
}

bool PVKSettings::setParameter(const PString& name, _tVariant* value)
{
    try {
        if (!value)
            throw PError(2, "Parameter value corrupted", kPVKSettingsModule, kMethod, NullValueLine);
        const auto it = d->parameters.find(name);
        if (it == d->parameters.end())
            throw PError(100, "Wrong parameter name", kPVKSettingsModule, kMethod, UnknownNameLine);
        PVKSettingsParameterMetadata& record = it->second;
        // A converter's result is taken as it is, even an invalid variant. A PError that the
        // converter throws passes through with its own code; anything else it throws becomes code
        // 2.
        if (record.converter) {
            PVariant converted;
            try {
                converted = record.converter(value);
            } catch (const PError&) {
                throw;
            } catch (...) {
                throw PError(2, PString(), kPVKSettingsModule, kMethod, ConverterFailedLine);
            }
            // The value is assigned only after conversion succeeds, so every failure path leaves
            // the previous value in place.
            record.value = converted;
        } else {
            PVariant converted = player::var2var(value);
            if (!converted.isValid())
                throw PError(100, "Wrong parameter type/value", kPVKSettingsModule, kMethod, InvalidValueLine);
            record.value = converted;
        }
        return true;
    } catch (const PError& e) {
        d->lastError = e;
    } catch (...) {
        d->lastError = PError(2, PString(), kPVKSettingsModule, kMethod, ConverterFailedLine);
    }
    return false;
}

PError PVKSettings::getLastError() const
{
    return d->lastError;
}
