#pragma once
// How a plug-in site reaches the host object of its component, with the plug-in's page
// values. Texts are UTF-16. The order of the operations is the table order the adapters
// share.

#include "CNPObject.h"

#include <string>

class IAdapterContext
{
public:
    // The site's own object.
    virtual void initialize(const CNPObject& site) = 0;
    // False when the component cannot be found or created.
    virtual bool connect(const std::u16string& className, const std::u16string& location) = 0;
    virtual bool isComponentLoaded() = 0;
    virtual void setLocale(const std::u16string& locale) = 0;
    virtual void setLangCode(const std::u16string& langCode) = 0;
    virtual long getInfo() = 0;
    virtual bool registerExtensionAs(std::u16string& name) = 0;
    virtual void disconnect() = 0;
    // Ends the host object's life; the site never deletes it otherwise. One whose component
    // object's DestroyObject failed stays for the process: that object may still call it.
    virtual void destroy() = 0;
    virtual long GetNProps() = 0;
    virtual void GetPropName(long prop, long alias, std::u16string& name) = 0;
    virtual bool IsPropReadable(long prop) = 0;
    virtual bool IsPropWritable(long prop) = 0;
    virtual long FindProp(const std::u16string& name) = 0;
    virtual long GetNMethods() = 0;
    virtual void GetMethodName(long method, long alias, std::u16string& name) = 0;
    virtual long GetNParams(long method) = 0;
    virtual bool IsParamIn(long method, long param) = 0;
    virtual bool IsParamOut(long method, long param) = 0;
    virtual bool GetParamDefValue(long method, long param, CNPVariant& value) = 0;
    virtual bool HasRetVal(long method) = 0;
    virtual long FindMethod(const std::u16string& name) = 0;
    virtual void getPropVal(const std::u16string& name, CNPVariant& value) = 0;
    virtual void setPropVal(const std::u16string& name, const NPVariant& value) = 0;
    // The output object, when given, receives every argument as the component left it.
    virtual bool call(const std::u16string& name, const NPVariant& params, NPObject* output, CNPVariant& result) = 0;

protected:
    ~IAdapterContext() = default;
};
