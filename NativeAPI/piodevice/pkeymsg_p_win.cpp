#include "pkeymsg_p_win.h"

#include <array>
#include <cctype>
#include <ctime>
#include <string>

namespace {

struct KeyRange
{
    unsigned firstVirtualKey;
    unsigned lastVirtualKey;
    std::uint8_t firstKeyCode;
};

// Ranges of virtual keys and the component's key codes they map to, consecutively.
const KeyRange kKeyRanges[] = {
    {0x08, 0x09, 8}, {0x0C, 0x0D, 12},
    {0x10, 0x10, 132}, {0x11, 0x11, 130}, {0x12, 0x12, 128},
    {0x13, 0x13, 165}, {0x14, 0x14, 134}, {0x1B, 0x1B, 27}, {0x20, 0x20, 32},
    {0x21, 0x21, 163}, {0x22, 0x22, 164}, {0x23, 0x23, 162}, {0x24, 0x24, 161},
    {0x25, 0x25, 173}, {0x26, 0x26, 172}, {0x27, 0x27, 174}, {0x28, 0x28, 175},
    {0x2C, 0x2C, 166}, {0x2D, 0x2D, 160}, {0x2E, 0x2E, 127},
    {0x30, 0x39, 48}, {0x41, 0x5A, 65}, {0x60, 0x69, 176},
    {0x6A, 0x6A, 42}, {0x6B, 0x6B, 43}, {0x6C, 0x6C, 194}, {0x6D, 0x6D, 45}, {0x6E, 0x6E, 46},
    {0x6F, 0x6F, 47},
    {0x70, 0x7E, 241},
    {0x90, 0x90, 191}, {0x91, 0x91, 167},
    {0xA0, 0xA0, 132}, {0xA1, 0xA1, 133}, {0xA2, 0xA2, 130}, {0xA3, 0xA3, 131},
    {0xA4, 0xA4, 128}, {0xA5, 0xA5, 129},
    {0xBA, 0xBA, 59}, {0xBB, 0xBB, 43}, {0xBC, 0xBC, 44}, {0xBD, 0xBD, 45}, {0xBE, 0xBE, 46},
    {0xBF, 0xBF, 47}, {0xC0, 0xC0, 39},
    {0xDB, 0xDB, 91}, {0xDC, 0xDC, 92}, {0xDD, 0xDD, 93}, {0xDE, 0xDE, 34},
};

std::array<std::uint8_t, 256> makeKeyTable()
{
    std::array<std::uint8_t, 256> table{};
    for (const KeyRange& r : kKeyRanges)
        for (unsigned vk = r.firstVirtualKey; vk <= r.lastVirtualKey; ++vk)
            table[vk] = static_cast<std::uint8_t>(r.firstKeyCode + (vk - r.firstVirtualKey));
    return table;
}

const std::array<std::uint8_t, 256> kKeyTable = makeKeyTable();

// The record builders' own handle of the US layout; translate2Chars uses usKeyboardLayout.
// Loaded on first use: static constructors of a library that the system-wide hook maps into
// a process run under the loader lock.
HKL builderLayout()
{
    static const HKL layout = LoadKeyboardLayoutA("00000409", 0);
    return layout;
}

std::uint32_t modifierFlags(UINT message)
{
    std::uint32_t flags = 0;
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)
        flags |= PKeyMSG::KeyDown;
    if (GetAsyncKeyState(VK_SHIFT) < 0)
        flags |= PKeyMSG::Shift;
    if (GetAsyncKeyState(VK_MENU) < 0)
        flags |= PKeyMSG::Alt;
    if (GetAsyncKeyState(VK_CONTROL) < 0)
        flags |= PKeyMSG::Control;
    if (GetKeyState(VK_CAPITAL) & 1)
        flags |= PKeyMSG::CapsLock;
    if (GetKeyState(VK_NUMLOCK) & 1)
        flags |= PKeyMSG::NumLock;
    return flags;
}

// The keyboard state with the shift entries following the record's shift flag, and the
// key's character on the US layout; both stay 0 when the state cannot be read.
void translate(PKeyMSG& msg, UINT virtualKey, UINT scanCode)
{
    if (!GetKeyboardState(msg.keyboardState))
        return;
    const BYTE shift = (msg.flags & PKeyMSG::Shift) ? 0x80 : 0;
    msg.keyboardState[VK_SHIFT] = msg.keyboardState[VK_LSHIFT] = msg.keyboardState[VK_RSHIFT] = shift;
    WCHAR unit = 0;
    if (ToUnicodeEx(virtualKey, scanCode, msg.keyboardState, &unit, 1, 0, builderLayout()) >= 1)
        msg.ch = static_cast<char>(unit & 0xFF);
}

} // namespace

bool isKeyMessage(UINT message)
{
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

HKL usKeyboardLayout()
{
    static const HKL layout = LoadKeyboardLayoutW(L"00000409", 0);
    return layout;
}

std::uint8_t keyCodeOfVirtualKey(unsigned virtualKey)
{
    return kKeyTable[virtualKey & 0xFF];
}

PKeyMSG keyMSGFromMessage(const MSG& message)
{
    PKeyMSG msg{};
    msg.nativeMessage = message;
    msg.threadId = GetCurrentThreadId();
    msg.window = static_cast<std::uint64_t>(reinterpret_cast<std::intptr_t>(message.hwnd));
    msg.flags = isKeyMessage(message.message) ? modifierFlags(message.message) : 0;
    if (message.wParam >= 256)
        return msg;
#ifdef _WIN64
    const UINT scanCode = UINT((message.lParam >> 16) & 0xFF);
#else
    const UINT scanCode = UINT(int(static_cast<short>((message.lParam >> 16) & 0xFFFF)));
#endif
    translate(msg, UINT(message.wParam), scanCode);
    msg.virtualKey = std::uint32_t(message.wParam & 0xFF);
    msg.keycode = keyCodeOfVirtualKey(msg.virtualKey);
    msg.timestamp = std::uint64_t(std::uint32_t(message.time));
    msg.scancode = static_cast<std::int8_t>((message.lParam >> 16) & 0xFF);
    msg.repeatCount = static_cast<std::uint8_t>(message.lParam & 0xFF);
    return msg;
}

PKeyMSG keyMSGFromRawInput(const RAWINPUT& input)
{
    const RAWKEYBOARD& raw = input.data.keyboard;
    PKeyMSG msg{};
    msg.threadId = GetCurrentThreadId();
    msg.flags = modifierFlags(raw.Message);
    translate(msg, raw.VKey, raw.MakeCode);
    msg.virtualKey = raw.VKey;
    msg.keycode = keyCodeOfVirtualKey(raw.VKey);
    msg.timestamp = std::uint64_t(std::time(nullptr));
    msg.scancode = static_cast<std::int8_t>(raw.MakeCode & 0xFF);
    msg.repeatCount = 1;
    return msg;
}

PString rawInputDeviceName(HANDLE device)
{
    UINT size = 0;
    if (GetRawInputDeviceInfoA(device, RIDI_DEVICENAME, nullptr, &size) != 0 || size == 0)
        return PString();
    std::string name(size, '\0');
    if (GetRawInputDeviceInfoA(device, RIDI_DEVICENAME, &name[0], &size) == UINT(-1))
        return PString();
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t begin = 0, end = name.size();
    while (begin < end && isSpace(name[begin]))
        ++begin;
    while (end > begin && isSpace(name[end - 1]))
        --end;
    return PString(name.substr(begin, end - begin).c_str());
}
