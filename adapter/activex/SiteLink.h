#pragma once
// The site a component host reports to, as the component's threads reach it: the site's
// IInnerListener and ISiteEx, from initialize until the host disconnects. Plain pointers: the
// site holds its host and disconnects it before it goes, so counting it here would keep both
// alive for the life of the process; and a count taken on a component's thread could make that
// thread free the site, which must end on its own thread.

#include "AddInIE.h"

#include <mutex>

class SiteLink
{
public:
    SiteLink() = default;
    SiteLink(const SiteLink&) = delete;
    SiteLink& operator=(const SiteLink&) = delete;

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

    // Null without a site; valid until the host disconnects.
    IInnerListener* listener()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_site;
    }

    ISiteEx* siteEx()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_siteEx;
    }

    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_site = nullptr;
        m_siteEx = nullptr;
    }

private:
    IInnerListener* m_site = nullptr;
    ISiteEx* m_siteEx = nullptr;
    std::mutex m_mutex;
};
