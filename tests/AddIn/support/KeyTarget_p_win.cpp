// A second GUI process for the system-wide capture: takes the keyboard with a window of its
// own, says "ready", prints each key message its window gets as it comes ("D41 ", D for a
// press, U for a release, the virtual key in hex) and, once it got the number of key messages
// given as its first argument, whether the library named as its second argument was loaded
// into it (by the system-wide hook): "hooked=1". A thread message WM_APP makes it take none of
// its messages for wParam milliseconds, as a busy program does; WM_APP + 1 has it print "idle\n"
// once it took every message queued before it, the keys typed included (a posted message is
// taken before typed keys that wait); WM_APP + 2 sets the number of key messages it ends at to
// wParam, for a test that knows it only once its keys were sent.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "../../support/WineDesktop.h"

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
    std::printf("ready\n");
    std::fflush(stdout);
    onWindowKey() = [] {
        const WindowKey& key = windowKeys().back();
        std::printf("%s%02X ", key.message == WM_KEYDOWN ? "D" : "U", unsigned(key.wParam));
        std::fflush(stdout);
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
