#pragma once
// The site a component host reports to, as the component's threads reach it: the site's
// IInnerListener, held from initialize until the host disconnects. The site holds its host, so
// the reference has to end with the connection or neither would ever be freed.

#include "AddInIE.h"

#include <mutex>
#include <utility>

class SiteLink
{
public:
    SiteLink() = default;
    SiteLink(const SiteLink&) = delete;
    SiteLink& operator=(const SiteLink&) = delete;
    ~SiteLink() { release(); }

    // Null answers E_FAIL; otherwise the site's answer for IInnerListener.
    HRESULT initialize(IUnknown* site)
    {
        if (!site)
            return E_FAIL;
        IInnerListener* found = nullptr;
        const HRESULT hr = site->QueryInterface(IID_IInnerListener, reinterpret_cast<void**>(&found));
        if (FAILED(hr))
            return hr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::swap(found, m_site);
        }
        if (found)
            found->Release();
        return hr;
    }

    // A reference for one call, or null without a site; the caller releases it.
    IInnerListener* listener()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_site)
            m_site->AddRef();
        return m_site;
    }

    ISiteEx* siteEx()
    {
        IInnerListener* site = listener();
        ISiteEx* ex = nullptr;
        if (site) {
            if (FAILED(site->QueryInterface(IID_ISiteEx, reinterpret_cast<void**>(&ex))))
                ex = nullptr;
            site->Release();
        }
        return ex;
    }

    void release()
    {
        IInnerListener* site = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::swap(site, m_site);
        }
        if (site)
            site->Release();
    }

private:
    IInnerListener* m_site = nullptr;
    std::mutex m_mutex;
};
