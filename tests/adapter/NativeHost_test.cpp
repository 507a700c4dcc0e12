/*
 * Checks two NativeHost.h helpers: picking a browser window class from a user agent, and trimming
 * spaces from text.
 */
#include "NativeHost.h"

#include <gtest/gtest.h>

namespace {

// The first browser name found in the user agent, in a fixed order, picks the window class.
TEST(NativeHost, WindowClassFollowsTheUserAgent)
{
    // Firefox and YaBrowser win over the Chrome in the same agent, Edg gives the Chrome class, and
    // Chromium counts as Chrome. An agent with no known name keeps the current class, and an empty
    // agent with an empty current class gives an empty class.
    const struct
    {
        const char* userAgent;
        const char* current;
        const char* windowClass;
    } cases[] = {
        {"Mozilla/5.0 Chrome/120.0 Safari/537.36 Edg/120.0", "", "Chrome_WidgetWin_1"},
        {"Mozilla/5.0 Firefox/121.0 Chrome/1", "", "MozillaWindowClass"},
        {"Mozilla/5.0 Chrome/118 YaBrowser/23.11", "", "YandexBrowser_WidgetWin_1"},
        {"Mozilla/5.0 Chromium/119", "", "Chrome_WidgetWin_1"},
        {"Mozilla/5.0 Safari/605", "MozillaWindowClass", "MozillaWindowClass"},
        {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windowClassFor(c.userAgent, c.current), c.windowClass) << c.userAgent;
}

TEST(NativeHost, TrimRemovesSpacesOnly)
{
    // Only spaces are removed: tabs stay, and a text of spaces trims to empty on each side.
    const struct
    {
        const char* text;
        const char* left;
        const char* right;
        const char* both;
    } cases[] = {
        {"  a b  ", "a b  ", "  a b", "a b"},
        {"   ", "", "", ""},
        {"", "", "", ""},
        {"\ta\t", "\ta\t", "\ta\t", "\ta\t"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ltrim(c.text), c.left);
        EXPECT_EQ(rtrim(c.text), c.right);
        EXPECT_EQ(trim(c.text), c.both);
    }
}

} // namespace
