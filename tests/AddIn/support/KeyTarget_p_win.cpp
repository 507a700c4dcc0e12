// A second GUI process for the system-wide capture: takes the keyboard with a window of its
// own, says "ready", prints each key message its window gets as it comes ("D41 ", D for a
// press, U for a release, the virtual key in hex) and, once it got the number of key messages
// given as its first argument, whether the library named as its second argument was loaded
// into it (by the system-wide hook): "hooked=1". Thread messages it takes:
// - WM_APP: takes none of its messages for wParam milliseconds, as a busy program does;
// - WM_APP + 1: prints "idle\n" once it took every message queued before it, the keys typed
//   included (a posted message is taken before typed keys that wait);
// - WM_APP + 2: sets the number of key messages it ends at to wParam, for a test that knows it
//   only once its keys were sent;
// - WM_APP + 3: its window spends wParam milliseconds on each press and lParam milliseconds on
//   each release from then on, as a slow program does;
// - WM_APP + 4: starts a thread with a window of its own and prints "thread <thread id> <window>"
//   (decimal, hexadecimal); that thread waits for the event "KestruneKeyTargetGo<wParam>", then
//   takes its messages until it takes the thread message WM_APP + 5, then takes none for 100 ms
//   and ends, its window with it.
// Posted to its window, WM_APP + 6 has it take none of its messages, from that place in its
// queue on, until the test sets the event "KestruneKeyTargetGo<wParam>" (10 s at most).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "../../support/WineDesktop.h"

namespace {

const UINT kEndSoon = WM_APP + 5;

LRESULT CALLBACK quietWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

void waitForGo(WPARAM n)
{
    const HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, ("KestruneKeyTargetGo" + std::to_string(n)).c_str());
    if (!go)
        return;
    WaitForSingleObject(go, 10000);
    CloseHandle(go);
}

WNDPROC g_recording = nullptr;

LRESULT CALLBACK targetWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP + 6) {
        waitForGo(wParam);
        return 0;
    }
    return CallWindowProcA(g_recording, window, message, wParam, lParam);
}

// A window thread that ends 100 ms after it was told to, with whatever is still in its queue.
void windowThatEnds(WPARAM go)
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = quietWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "KestruneEndingWindow";
    RegisterClassA(&windowClass);
    const HWND window = CreateWindowExA(0, "KestruneEndingWindow", "ends", WS_OVERLAPPEDWINDOW, 10, 10, 100, 50, nullptr,
                                        nullptr, GetModuleHandleA(nullptr), nullptr);
    std::printf("thread %lu %llx\n", GetCurrentThreadId(), static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
    std::fflush(stdout);
    waitForGo(go);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0 && msg.message != kEndSoon)
        DispatchMessageA(&msg);
    Sleep(100);
    DestroyWindow(window);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace winedesktop;
    if (argc < 3)
        return 2;
    std::size_t expected = std::size_t(std::atoi(argv[1]));
    // Its end does not wait for a window manager that never answers.
    unmanagedWindows();
    const HWND window = createWindow();
    if (!window || !focus(window))
        return 3;
    g_recording = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(targetWindowProc)));
    std::printf("ready\n");
    std::fflush(stdout);
    static DWORD pressMs = 0, releaseMs = 0;
    onWindowKey() = [] {
        const WindowKey& key = windowKeys().back();
        std::printf("%s%02X ", key.message == WM_KEYDOWN ? "D" : "U", unsigned(key.wParam));
        std::fflush(stdout);
        if (const DWORD ms = key.message == WM_KEYDOWN ? pressMs : releaseMs)
            Sleep(ms);
    };
    const bool got = pumpUntil(
        [&expected] {
            bool idleAsked = false;
            for (const MSG& msg : threadMessages()) {
                if (msg.message == WM_APP)
                    Sleep(DWORD(msg.wParam));
                else if (msg.message == WM_APP + 1)
                    idleAsked = true;
                else if (msg.message == WM_APP + 2)
                    expected = std::size_t(msg.wParam);
                else if (msg.message == WM_APP + 3) {
                    pressMs = DWORD(msg.wParam);
                    releaseMs = DWORD(msg.lParam);
                }
                else if (msg.message == WM_APP + 4)
                    std::thread(windowThatEnds, msg.wParam).detach();
            }
            threadMessages().clear();
            // Called once the queue is empty.
            if (idleAsked) {
                std::printf("idle\n");
                std::fflush(stdout);
            }
            return windowKeys().size() >= expected;
        },
        60000);
    std::printf("\nhooked=%d\n", GetModuleHandleA(argv[2]) ? 1 : 0);
    std::fflush(stdout);
    DestroyWindow(window);
    return got ? 0 : 1;
}
