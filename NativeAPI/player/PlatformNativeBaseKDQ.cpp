/*
 * Supplies the equipment-driver methods of PlatformNativeBaseKDQ. Revision, last error and version
 * are answered from the base's state, while description, parameters, open, close and test only
 * push an unsupported-method error and return false. Localization runs in both directions through
 * PTranslation: getLocalizationPattern writes the current locale's texts as XML, and
 * setLocalization loads a translated copy as the custom locale. The two static helpers convert
 * connection parameters between a property bag and Parameters XML, using PXmlDocument to parse and
 * print.
 */
#include "PlatformNativeBaseKDQ.h"

#include "PLocale.h"
#include "PTranslation.h"
#include "PXmlNodes.h"
#include "pvariantconv.h"

namespace {

const char* kPlatformNativeBaseKDQModule = "player/PlatformNativeBase";
// Message code under which the platform receives an unsupported driver method.
const int kUnsupportedMessageCode = 1006;

} // namespace

// The default revision 4000 is what GetInfo and getInterfaceRevision then answer.
PlatformNativeBaseKDQ::PlatformNativeBaseKDQ() : PlatformNativeBaseEx(), m_revision(4000) {}

PlatformNativeBaseKDQ::PlatformNativeBaseKDQ(PString const& version, PString const& extentionName, int revision)
    : PlatformNativeBaseEx(version, extentionName), m_revision(revision)
{
}

PlatformNativeBaseKDQ::~PlatformNativeBaseKDQ() = default;

long ADDIN_API PlatformNativeBaseKDQ::GetInfo()
{
    return m_revision;
}

bool PlatformNativeBaseKDQ::unsupported(tVariant* result, char const* method, int line)
{
    // The language follows the default locale at call time, so after setLocalization switches to
    // Custom the message is in English.
    const PString message(PLocale::getDefaultLocaleId() == PLocale::Russian ? "Метод не поддерживается"
                                                                            : "Method unsupported");
    // Code 1 is stored as the last error, so a later getLastError answers 1 with this message; the
    // platform receives it under 1006.
    pushError(kUnsupportedMessageCode, PError(1, message, PString(kPlatformNativeBaseKDQModule), PString(method), line));
    player::bool2var(result, false);
    return false;
}

bool PlatformNativeBaseKDQ::getDescription(tVariant* result, tVariant*, long, IMemoryManager*)
{
    return unsupported(result, "getDescription", __LINE__);
}

bool PlatformNativeBaseKDQ::getParameters(tVariant* result, tVariant*, long, IMemoryManager*)
{
    return unsupported(result, "getParameters", __LINE__);
}

bool PlatformNativeBaseKDQ::setParameter(tVariant* result, tVariant*, long, IMemoryManager*)
{
    return unsupported(result, "setParameter", __LINE__);
}

bool PlatformNativeBaseKDQ::open(tVariant* result, tVariant*, long, IMemoryManager*)
{
    return unsupported(result, "open", __LINE__);
}

bool PlatformNativeBaseKDQ::close(tVariant* result, tVariant*, long, IMemoryManager*)
{
    return unsupported(result, "close", __LINE__);
}

bool PlatformNativeBaseKDQ::test(tVariant* result, tVariant*, long, IMemoryManager*)
{
    return unsupported(result, "test", __LINE__);
}

bool PlatformNativeBaseKDQ::getInterfaceRevision(tVariant* result, tVariant*, long, IMemoryManager*)
{
    // GetInfo is virtual, so an override changes this answer too. The value goes out as a 4-byte
    // integer, for example 4000 by default.
    player::int2var(result, static_cast<unsigned long long>(static_cast<long long>(GetInfo())), VTYPE_I4);
    return true;
}

bool PlatformNativeBaseKDQ::getLastError(tVariant* result, tVariant* params, long, IMemoryManager* mm)
{
    const PError error = lastError();
    // The code goes into the result as an HRESULT and the message into the first argument, for
    // example 1 and "Method unsupported" after an unsupported call. Without an argument record or
    // a manager, only the code is given.
    player::int2var(result, static_cast<unsigned long long>(static_cast<long long>(error.code())), VTYPE_HRESULT);
    if (params && mm)
        player::pstring2var(params, error.message(), mm);
    return true;
}

bool PlatformNativeBaseKDQ::getVersion(tVariant* result, tVariant*, long, IMemoryManager* mm)
{
    if (result && mm)
        player::pstring2var(result, version(), mm);
    return true;
}

bool PlatformNativeBaseKDQ::getAdditionalActions(tVariant* result, tVariant* params, long, IMemoryManager* mm)
{
    // Answers true with an empty action list, and doAdditionalAction likewise accepts any action.
    player::bool2var(result, true);
    if (params && mm)
        player::pstring2var(params, PString(), mm);
    return true;
}

bool PlatformNativeBaseKDQ::doAdditionalAction(tVariant* result, tVariant*, long, IMemoryManager*)
{
    player::bool2var(result, true);
    return true;
}

bool PlatformNativeBaseKDQ::getLocalizationPattern(tVariant* result, tVariant* params, long, IMemoryManager* mm)
{
    const PLocale::LocaleID locale = PLocale::getDefaultLocaleId();
    PTranslation* table = getTranslation();
    // Produces one String element per text id of the current default locale, each holding its
    // translation looked up with an empty default.
    const std::vector<PString> sids = table->getSIDs(locale);

    PXmlDocument doc;
    PXmlElement root = doc.createElement(PString("ExtCompT"));
    root.setAttribute(PString("progId"), PVariant(extentionName()));
    // The root goes after the declaration the new document already holds, so the printed text
    // begins with that declaration.
    doc.appendChild(root);
    PXmlElement strings = doc.createElement(PString("Strings"));
    root.appendChild(strings);
    for (const PString& sid : sids) {
        PXmlElement s = doc.createElement(PString("String"));
        s.setAttribute(PString("id"), PVariant(sid));
        s.setText(table->tr(sid, PString(), locale));
        strings.appendChild(s);
    }

    if (params && mm)
        player::pstring2var(params, doc.toString(), mm);
    player::bool2var(result, true);
    return true;
}

bool PlatformNativeBaseKDQ::setLocalization(tVariant* result, tVariant* params, long, IMemoryManager*)
{
    // The first argument is part of the platform's call form and carries nothing we use.
    const PString pattern = params ? player::var2pstring(params + 1) : PString();
    const PError outcome = getTranslation()->loadTrForLocale(PLocale::Custom, pattern);
    if (outcome.code() != 0) {
        // Switching to a table that could not be read would leave every text at
        // its default: keep the current locale and tell the caller.
        setLastError(outcome);
        player::bool2var(result, false);
        // The handler still answers true: the call ran, and the false result together with the
        // stored error tell the caller that the table was not loaded.
        return true;
    }
    // Only after a successful load does the custom table become the default locale.
    PLocale::setDefaultLocaleId(PLocale::Custom);
    player::bool2var(result, true);
    return true;
}

// Connection parameters travel as <Parameters><Parameter Name=".." Value=".."/>...
PPropertyBag PlatformNativeBaseKDQ::readParametersXML(const PString& xml, PError* error)
{
    PPropertyBag bag;
    // Empty input gives error 120 and malformed XML gives error 100, and both return an empty bag.
    // Without an error record, the caller sees only that the bag is empty.
    if (xml.size() == 0) {
        if (error)
            *error = PError(120, "parameters string is empty", "player/PlatformNativeBase",
                            "readParametersXML", __LINE__);
        return bag;
    }
    PXmlDocument doc;
    if (!doc.setContent(xml)) {
        if (error)
            *error = PError(100, "failed to set content: possible bad xml format",
                            "player/PlatformNativeBase", "readParametersXML", __LINE__);
        return bag;
    }
    // Any child element counts, whatever its name; the first of a name wins.
    for (PXmlElement parameter = doc.getElement("Parameters").firstChildElement(); parameter.isValid();
         parameter = parameter.nextSiblingElement()) {
        // A missing Name or Value reads as empty text; for example, a Parameter with only
        // Value="9600" adds an entry under the empty key.
        bag.addValue(parameter.attribute("Name").toPString(), parameter.attribute("Value"));
    }
    return bag;
}

PString PlatformNativeBaseKDQ::writeParametersXML(const PPropertyBag& bag, PError* /*error*/)
{
    PXmlDocument doc;
    PXmlElement parameters = doc.createElement("Parameters");
    for (const PString& key : bag.keys()) {
        PXmlElement parameter = doc.createElement("Parameter");
        parameter.setAttribute("Name", PVariant(key));
        parameter.setAttribute("Value", bag.value(key));
        parameters.appendChild(parameter);
    }
    // The root is placed after its children are filled and follows the declaration. Keys appear in
    // the order bag.keys() gives; for example, key Port with value COM1 prints one Parameter
    // element inside Parameters.
    doc.appendChild(parameters);
    return doc.toString();
}
