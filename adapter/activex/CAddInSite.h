#pragma once
// The page's object for one component object. Its dispatch interface answers with the type
// information of IAddInSite, so callback (of IAddInSiteEx) is reachable only through the table.
// Towards its component host it is the platform (IInnerListener); it reaches the page through
// the listener object it was given, by method name (ISiteEx).

#include "AddInIE.h"
#include "CallQueue.h"
#include "ComObject.h"
#include "ComponentCalls.h"
#include "ComponentLink.h"
#include "SiteTables.h"

#include <dispex.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CAddInSite : public com::DispatchImpl<IAddInSiteEx, &IID_IAddInSite>, public IInnerListener, public ISiteEx
{
public:
    static const com::InterfaceEntry* interfaces();

    // IAddInSite, IAddInSiteEx
    STDMETHODIMP initialize(BSTR clsid, LONG getInfo, short type, BSTR filename) override;
    STDMETHODIMP getName(BSTR* name) override;
    STDMETHODIMP getObject(IUnknown** ppOut) override;
    STDMETHODIMP getPropertyValue(BSTR name, VARIANT* value) override;
    STDMETHODIMP setPropertyValue(BSTR name, VARIANT* value) override;
    STDMETHODIMP call(BSTR name, VARIANT* params, VARIANT* pretVal) override;
    STDMETHODIMP done() override;
    STDMETHODIMP getVersion(LONG* vers) override;
    STDMETHODIMP getInfo(BSTR* info) override;
    STDMETHODIMP callback(VARIANT* res) override;

    // IInnerListener. ExternalEvent, AddError and SetStatusLine take ownership of their texts,
    // which must be BSTRs: a call from another thread keeps them until the page has it.
    STDMETHODIMP SetEventBufferDepth(LONG depth) override;
    STDMETHODIMP GetEventBufferDepth(LONG* depth) override;
    STDMETHODIMP CleanEventBuffer() override;
    STDMETHODIMP ExternalEvent(LPCWSTR source, LPCWSTR message, LPCWSTR data) override;
    STDMETHODIMP AddError(unsigned short code, LPCWSTR source, LPCWSTR description, LONG status) override;
    STDMETHODIMP Read(LPCWSTR name, VARIANT* value, LONG* errorCode, BSTR* errorText) override;
    STDMETHODIMP Write(LPCWSTR name, VARIANT* value) override;
    STDMETHODIMP RegisterProfileAs(LPCWSTR name) override;
    STDMETHODIMP SetStatusLine(LPCWSTR text) override;
    STDMETHODIMP ResetStatusLine() override;

    // ISiteEx
    STDMETHODIMP setListener(IDispatch* listener) override;
    STDMETHODIMP setLocale(LPCWSTR locale) override;
    STDMETHODIMP setLangCode(LPCWSTR code) override;
    STDMETHODIMP addError(unsigned short code, LPCWSTR source, LPCWSTR description, LONG status) override;
    STDMETHODIMP readValue(LPCWSTR name, VARIANT* value) override;
    STDMETHODIMP writeValue(LPCWSTR name, VARIANT* value) override;
    STDMETHODIMP registerProfileAs(LPCWSTR name) override;
    STDMETHODIMP setStatusLine(LPCWSTR text) override;
    STDMETHODIMP resetStatusLine() override;
    STDMETHODIMP externalEvent(LPCWSTR source, LPCWSTR message, LPCWSTR data) override;
    STDMETHODIMP getObject(LPCWSTR name) override;
    STDMETHODIMP registerClassName(LPCWSTR name) override;
    STDMETHODIMP messageBox(LPCWSTR text) override;
    STDMETHODIMP queryBox(LPCWSTR text, VARIANT* answer) override;
    STDMETHODIMP getUserAgent(VARIANT* answer) override;
    STDMETHODIMP createObject(LPCWSTR name, VARIANT* answer) override;
    STDMETHODIMP getVersion(BSTR* text) override;

    // Its last reference gone: freed now, or once this thread has left the site's component when
    // the component's code, or the site's own, may still be running further up.
    void freeWhenOut(void (*freeNow)(CAddInSite*));

protected:
    CAddInSite();
    virtual ~CAddInSite();

private:
    // Calls a method of the page's listener with the arguments in their order; the result goes
    // to answer when wanted and not empty.
    HRESULT invokeListener(const wchar_t* method, std::vector<VARIANT>& args, VARIANT* answer);
    bool onOwnThread() const;
    // The page's platform texts: a text answer is kept, any other clears them.
    void store(std::wstring& stored, const VARIANT& answer) noexcept;
    HRESULT storedText(const std::wstring& stored, VARIANT* answer);
    void releaseHost();
    // The site lets go of its host; the component ends at once, or once the thread has left it
    // when it is inside it.
    void letHostGo();
    static SiteTables readTables(IComContext& context);
    // Runs now, or once the thread has left the component when it is inside it.
    void afterCalls(std::function<void()> step);
    // A call the component makes that reaches the page on this thread, inside a call of the
    // page's or from a window or timer of the component's own: an end the page's code asks
    // meanwhile waits until the component's code has left the thread.
    template <class Call>
    HRESULT fromComponent(Call&& call);
    // A reference to this site for a step that runs later.
    std::shared_ptr<CAddInSite> held();

    IAdapterDefBase* m_host = nullptr;
    IComContext* m_context = nullptr;
    IDispatch* m_listener = nullptr;
    std::wstring m_locale;
    std::wstring m_langCode;
    BSTR m_extName = nullptr;
    LONG m_version = -1;
    LONG m_eventBufferDepth = 1;
    SiteTables m_tables;
    // The calls into the component the site drives; null before the first initialize.
    std::shared_ptr<ComponentCalls> m_calls;
    // Those of each component whose host the site let go of while its end waits: the object may
    // still call the page through this site meanwhile. On the site's thread only.
    std::vector<std::shared_ptr<ComponentCalls>> m_endingCalls;
    // A done makes the site answer as one without component until a new one connects, whenever
    // the end itself runs.
    bool m_ended = false;
    // Its last reference has gone; it waits to be freed.
    std::atomic<bool> m_freeing{false};
    const QueueThread m_thread;
    // This thread's share of the timer that drains the call queue.
    bool m_timer = false;
    std::mutex m_platformMutex;
    std::wstring m_userAgent;
    std::wstring m_appVersion;
};

// The page's script array (a script object with "length" and numbered members).
LONG pageArrayLength(VARIANT& object);
bool readPageProperty(IDispatchEx* object, const wchar_t* name, VARIANT& value);
// The value is cleared afterwards in either case.
bool writePageProperty(IDispatchEx* object, const wchar_t* name, VARIANT& value);
