#pragma once

#include "PError.h"
#include "PPropertyBag.h"
#include "PlatformNativeBaseEx.h"

#include <cstdint>

// The equipment-driver base: the interface revision the platform reads and the
// driver methods, all with the method-handler form (result record, first
// argument record, argument count, memory manager). Revision, last error and
// version work here; the description, parameter, open, close and test members
// report "Method unsupported" until the component replaces them.
class PlatformNativeBaseKDQ : public PlatformNativeBaseEx
{
public:
    // Empty version and extension name, revision 4000.
    PlatformNativeBaseKDQ();
    PlatformNativeBaseKDQ(PString const& version, PString const& extentionName, int revision);
    ~PlatformNativeBaseKDQ() override;

    // The interface revision.
    long ADDIN_API GetInfo() override;

    virtual bool getDescription(tVariant* result, tVariant* params, long count, IMemoryManager* mm);
    virtual bool getInterfaceRevision(tVariant* result, tVariant* params, long count, IMemoryManager* mm);
    virtual bool getLastError(tVariant* result, tVariant* params, long count, IMemoryManager* mm);
    virtual bool getVersion(tVariant* result, tVariant* params, long count, IMemoryManager* mm);
    // The texts of the default locale as a pattern the platform can translate.
    virtual bool getLocalizationPattern(tVariant* result, tVariant* params, long count, IMemoryManager* mm);
    // Loads a translated pattern (second argument) as the custom table and
    // makes it the default locale.
    virtual bool setLocalization(tVariant* result, tVariant* params, long count, IMemoryManager* mm);
    virtual bool getParameters(tVariant* result, tVariant* params, long count, IMemoryManager* mm);
    virtual bool setParameter(tVariant* result, tVariant* params, long count, IMemoryManager* mm);
    virtual bool open(tVariant* result, tVariant* params, long count, IMemoryManager* mm);
    virtual bool close(tVariant* result, tVariant* params, long count, IMemoryManager* mm);
    virtual bool test(tVariant* result, tVariant* params, long count, IMemoryManager* mm);
    virtual bool getAdditionalActions(tVariant* result, tVariant* params, long count, IMemoryManager* mm);
    virtual bool doAdditionalAction(tVariant* result, tVariant* params, long count, IMemoryManager* mm);

    // Connection-parameter XML (Parameters/Parameter with Name and Value) to a
    // bag of texts; empty on failure, which only the error record learns of.
    static PPropertyBag readParametersXML(PString const& xml, PError* error = nullptr);
    // The bag as compact connection-parameter XML; the error record is unused.
    static PString writeParametersXML(PPropertyBag const& bag, PError* error = nullptr);

private:
    bool unsupported(tVariant* result, char const* method, int line);

    std::int32_t m_revision;
};
