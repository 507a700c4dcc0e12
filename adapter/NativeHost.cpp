/*
 * Shared browser details and small text helpers for the host. The three texts are set from the
 * page's Init and read from other threads through browserText, which copies one under
 * g_browserMutex. windowClassFor maps a user agent to a top-level window class, and the trim
 * functions strip spaces only.
 */
#include "NativeHost.h"

std::string g_version;
std::string g_userAgent;
std::string g_wndClassName;
std::mutex g_browserMutex;

std::string browserText(const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_browserMutex);
    // The returned copy is built before the guard is released, so the caller never reads a text
    // while another thread changes it.
    return text;
}

std::string windowClassFor(const std::string& userAgent, const std::string& current)
{
    // Entries are tried in order and the first match wins, so a user agent that names more than
    // one browser takes the earlier row's class.
    static const struct
    {
        const char* browser;
        const char* windowClass;
    } kBrowsers[] = {
        {"Firefox", "MozillaWindowClass"},  {"YaBrowser", "YandexBrowser_WidgetWin_1"}, {"Edg", "Chrome_WidgetWin_1"},
        {"Chromium", "Chrome_WidgetWin_1"}, {"Chrome", "Chrome_WidgetWin_1"},
    };
    for (const auto& b : kBrowsers)
        if (userAgent.find(b.browser) != std::string::npos)
            return b.windowClass;
    return current;
}

std::string ltrim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    // Only spaces are stripped, not tabs or line ends; an all-space or empty text gives an empty
    // string.
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string rtrim(const std::string& text)
{
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string trim(const std::string& text)
{
    return ltrim(rtrim(text));
}
