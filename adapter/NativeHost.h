#pragma once
// State and helpers of the native-messaging host program, and the seams each operating
// system fills in.

#include <mutex>
#include <string>

// The browser as the page's Init describes it; the platform information reports them.
extern std::string g_version;
extern std::string g_userAgent;
// The class of the browser's top-level window, for owning message boxes; empty until known.
extern std::string g_wndClassName;
// Held for every read and write of the three texts above: the page's Init changes them on the
// host's main thread while the component may ask for them on a thread of its own.
extern std::mutex g_browserMutex;
// A copy of one of the three texts, taken under g_browserMutex.
std::string browserText(const std::string& text);

// The window class for a user agent, or the current one when no browser name is in it.
std::string windowClassFor(const std::string& userAgent, const std::string& current);

std::string ltrim(const std::string& text);
std::string rtrim(const std::string& text);
std::string trim(const std::string& text);

// Per operating system.
extern const char* const nameFilePrj;
// Makes the process fit to speak frames on its standard streams.
void hostPlatformStart();
// Where the host logs when that file exists already; empty for no log.
std::string hostLogPath();
// The running executable's absolute path, symbolic links resolved; false when it cannot be had
// (POSIX systems).
bool hostExecutablePath(std::string& path);
