#pragma once

// Keys typed into a focused window of the calling thread under wine: the window records the key
// messages it gets, and the thread takes its messages out of its queue while it waits, as a
// thread whose keys are captured must. Tests that use it hold the desktop's lock.

#include <windows.h>

#include <atomic>
#include <cwchar>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace winedesktop {

struct WindowKey
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool shiftDown; // the thread's keyboard state when the message arrived
};

inline std::vector<WindowKey>& windowKeys()
{
    static std::vector<WindowKey> keys;
    return keys;
}

// Messages of the thread without a window, as they were taken out of the queue.
inline std::vector<MSG>& threadMessages()
{
    static std::vector<MSG> messages;
    return messages;
}

// Called for every key message the window gets, after it is recorded.
inline std::function<void()>& onWindowKey()
{
    static std::function<void()> callback;
    return callback;
}

inline LRESULT CALLBACK recordingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN || message == WM_KEYUP) {
        windowKeys().push_back({message, wParam, lParam, GetKeyState(VK_SHIFT) < 0});
        if (onWindowKey())
            onWindowKey()();
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Takes the thread's messages out of its queue until the condition holds; false when it does
// not within ms.
inline bool pumpUntil(const std::function<bool()>& condition, DWORD ms = 10000)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!msg.hwnd)
                threadMessages().push_back(msg);
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (condition())
            return true;
        if (GetTickCount() - start > ms)
            return false;
        Sleep(5);
    }
}

// A visible window that records its keys; null when it cannot be made.
inline HWND createWindow()
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = recordingWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "KestruneKeysWindow";
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, "KestruneKeysWindow", "keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// Gives the window the keyboard and forgets the keys it got so far.
inline bool focus(HWND window)
{
    SetForegroundWindow(window);
    SetFocus(window);
    const bool focused = pumpUntil([window] { return GetFocus() == window; });
    windowKeys().clear();
    return focused;
}

// Presses (true) and releases (false) of virtual keys, through the system's input.
inline void type(std::initializer_list<std::pair<WORD, bool>> keys)
{
    std::vector<INPUT> inputs;
    for (const auto& k : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = k.first;
        input.ki.wScan = WORD(MapVirtualKeyA(k.first, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = k.second ? 0 : KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

inline void tap(WORD key)
{
    type({{key, true}, {key, false}});
}

// Taps the keys of a text of digits, upper-case letters and CR.
inline void typeText(const char* text)
{
    for (const char* c = text; *c; ++c)
        tap(*c == '\r' ? WORD(VK_RETURN) : WORD(*c));
}

// Wine without a window manager makes every hide of a managed window (one with a caption) wait
// two seconds for a manager that never answers. Called before the program's first window, this
// makes the program's windows unmanaged; what Windows does with them is unchanged.
inline bool unmanagedWindows()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    std::wstring name(path, n);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    HKEY key = nullptr;
    const std::wstring subkey = L"Software\\Wine\\AppDefaults\\" + name + L"\\X11 Driver";
    if (RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    static const wchar_t no[] = L"N";
    const bool set = RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(no), sizeof no) ==
                     ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
}

// While it lives, closes every dialog window of this process as soon as it shows, as a user
// would: driver methods that open a dialog then answer as after a close.
class DialogCloser
{
public:
    DialogCloser() : m_thread([this] { run(); }) {}
    ~DialogCloser()
    {
        m_stop = true;
        m_thread.join();
    }
    DialogCloser(const DialogCloser&) = delete;
    DialogCloser& operator=(const DialogCloser&) = delete;

private:
    void run()
    {
        while (!m_stop) {
            EnumWindows(closeIfDialog, 0);
            Sleep(20);
        }
    }

    static BOOL CALLBACK closeIfDialog(HWND window, LPARAM)
    {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t name[32] = {};
        if (process == GetCurrentProcessId() && IsWindowVisible(window) && GetClassNameW(window, name, 32) &&
            std::wcscmp(name, L"NuklearWindowClass") == 0)
            PostMessageW(window, WM_CLOSE, 0, 0);
        return TRUE;
    }

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The client area of a window as it is on screen.
class Shot
{
public:
    explicit Shot(HWND window)
    {
        RECT client{};
        GetClientRect(window, &client);
        width = client.right;
        height = client.bottom;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height; // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        const HDC screen = GetDC(window);
        const HDC memory = CreateCompatibleDC(screen);
        const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        const HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
        GdiFlush();
        const auto* p = static_cast<const unsigned*>(bits);
        pixels.assign(p, p + static_cast<std::size_t>(width) * height);
        SelectObject(memory, previous);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(window, screen);
    }

    // "r,g,b" of the pixel.
    std::string at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return "outside";
        const unsigned p = pixels[static_cast<std::size_t>(y) * width + x];
        return std::to_string((p >> 16) & 0xFF) + "," + std::to_string((p >> 8) & 0xFF) + "," +
               std::to_string(p & 0xFF);
    }

    int count(const std::string& color, int x0, int y0, int w, int h) const
    {
        int n = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                n += at(x, y) == color;
        return n;
    }

    int width = 0;
    int height = 0;
    std::vector<unsigned> pixels;
};

} // namespace winedesktop
