#pragma once
// The page's entry object. Scripts reach it through IDispatch, answered with the type
// information of IAddInServiceEx; its own table (IAddInServiceExt) adds three operations that
// have no dispatch identifiers. It loads the component, announces its classes to the page's
// listener and hands out component sites; its thread's timer drains the cross-thread call queue.

#include "AddInIE.h"
#include "CallQueue.h"
#include "ComObject.h"
#include "ObjectSafety.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class CAddInServiceEx : public com::DispatchImpl<IAddInServiceExt, &IID_IAddInServiceEx>,
                        public com::ObjectSafetyImpl<INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA>
{
public:
    static const com::InterfaceEntry* interfaces();

    STDMETHODIMP init(IDispatch* listener) override;
    STDMETHODIMP loadAddIn(BSTR name, BSTR url, short type) override;
    STDMETHODIMP createInstance(BSTR name, IAddInSite** ppvObject) override;
    STDMETHODIMP releaseObject(IUnknown* src) override;
    STDMETHODIMP setLocale(BSTR locale) override;
    STDMETHODIMP makeTempDllPath(BSTR* path) override;
    STDMETHODIMP findMruPath(BSTR fileName, BSTR* path) override;
    STDMETHODIMP reserved(BSTR argument) override;

    // The kind of component this build loads: Native API.
    static const short kAddInKind = 2;

protected:
    CAddInServiceEx();
    virtual ~CAddInServiceEx();

private:
    struct Announced
    {
        int64_t info = 1000;
        std::wstring className;
        std::wstring path;
        short type = 0;
        // The site made while loading, until it is handed out.
        IAddInSite* loaded = nullptr;
        std::vector<IAddInSite*> handedOut;
    };

    bool loadAddInObjects(const std::wstring& name, const std::wstring& url, short kind);
    // A site set up with this service's listener, language code and locale; null when none can
    // be made.
    IAddInSite* createAddInSiteObject();
    static HRESULT initializeSite(IAddInSite* site, const Announced& record, LONG getInfo);

    IDispatch* m_listener = nullptr;
    BSTR m_locale = nullptr;
    BSTR m_langCode = nullptr;
    std::set<std::wstring> m_loaded;
    std::map<std::wstring, Announced> m_announced;
    // The share of the timer that drains the call queue, of the thread that made the service
    // (none: 0).
    QueueThread m_timerThread = 0;
};
