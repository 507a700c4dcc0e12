#pragma once
// The site a component host reports to, as the component's threads reach it: the site's
// IInnerListener and ISiteEx, from initialize until the host disconnects. Plain pointers: the
// site holds its host and disconnects it before it goes, so counting it here would keep both
// alive for the life of the process; and a count taken on a component's thread could make that
// thread free the site, which must end on its own thread. Instead each call holds a pass, and
// letting the site go waits for the passes out: an object that lives on after its end (it could
// not be destroyed) may be inside the site on its own thread just then.

#include "AddInIE.h"

#include <condition_variable>
#include <mutex>

class SiteLink
{
public:
    SiteLink() = default;
    SiteLink(const SiteLink&) = delete;
    SiteLink& operator=(const SiteLink&) = delete;

    // One call through the link: the site, held for the pass's life; empty without a site.
    template <class Site>
    class Pass
    {
    public:
        Pass(SiteLink& link, Site* SiteLink::*which) : m_link(link), m_site(link.enter(which)) {}
        ~Pass()
        {
            if (m_site)
                m_link.leave();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

        explicit operator bool() const { return m_site != nullptr; }
        Site* operator->() const { return m_site; }
        Site* get() const { return m_site; }

    private:
        SiteLink& m_link;
        Site* const m_site;
    };

    // Null answers E_FAIL; otherwise the site's answer for IInnerListener.
    HRESULT initialize(IUnknown* site)
    {
        if (!site)
            return E_FAIL;
        IInnerListener* listener = nullptr;
        const HRESULT hr = site->QueryInterface(IID_IInnerListener, reinterpret_cast<void**>(&listener));
        if (FAILED(hr))
            return hr;
        ISiteEx* ex = nullptr;
        if (FAILED(site->QueryInterface(IID_ISiteEx, reinterpret_cast<void**>(&ex))))
            ex = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_site = listener;
            m_siteEx = ex;
        }
        listener->Release();
        if (ex)
            ex->Release();
        return hr;
    }

    Pass<IInnerListener> listener() { return Pass<IInnerListener>(*this, &SiteLink::m_site); }
    Pass<ISiteEx> siteEx() { return Pass<ISiteEx>(*this, &SiteLink::m_siteEx); }

    // No pass reaches the site from now on; returns once those that did have ended. Not from
    // inside a pass of this thread: the site's end waits for the calls into its component and for
    // the component's own calls into the site on that thread.
    void release()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_site = nullptr;
        m_siteEx = nullptr;
        m_left.wait(lock, [this] { return m_inside == 0; });
    }

private:
    template <class Site>
    Site* enter(Site* SiteLink::*which)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Site* site = this->*which;
        if (site)
            ++m_inside;
        return site;
    }
    void leave()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_inside == 0)
            m_left.notify_all();
    }

    IInnerListener* m_site = nullptr;
    ISiteEx* m_siteEx = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_left;
    int m_inside = 0;
};
