// Key records from Windows key messages and raw input, and the list of keyboards, under wine.
// The keys typed here go through SendInput to a window of the test's own thread, so this test
// holds the desktop's lock (focus, keys and hooks are the whole session's).
#include "PKeyboard.h"
#include "pkeymsg_p_win.h"

#include "../support/WineDesktop.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

using winedesktop::type;

namespace {

TEST(VirtualKeyTable, MapsVirtualKeysToKeyCodes)
{
    // Each virtual key is paired with the key code expected from keyCodeOfVirtualKey. A 0 means no
    // key code: VK_F16, VK_LWIN, 0x0A and 0xFF map to nothing. 0x141 masks to 0x41 and so gives
    // 65, like 'A'.
    const struct
    {
        unsigned virtualKey;
        unsigned keycode;
    } cases[] = {
        {VK_BACK, 8}, {VK_RETURN, 13}, {VK_SHIFT, 132}, {VK_CONTROL, 130}, {VK_MENU, 128},
        {VK_PAUSE, 165}, {VK_CAPITAL, 134}, {VK_PRIOR, 163}, {VK_HOME, 161}, {VK_LEFT, 173},
        {VK_DOWN, 175}, {VK_SNAPSHOT, 166}, {VK_DELETE, 127}, {'0', 48}, {'9', 57}, {'A', 65},
        {'Z', 90}, {VK_NUMPAD0, 176}, {VK_NUMPAD9, 185}, {VK_MULTIPLY, 42}, {VK_SEPARATOR, 194},
        {VK_DIVIDE, 47}, {VK_F1, 241}, {VK_F15, 255}, {VK_F16, 0}, {VK_NUMLOCK, 191},
        {VK_SCROLL, 167}, {VK_RSHIFT, 133}, {VK_RCONTROL, 131}, {VK_RMENU, 129}, {VK_OEM_1, 59},
        {VK_OEM_PLUS, 43}, {VK_OEM_2, 47}, {VK_OEM_3, 39}, {VK_OEM_4, 91}, {VK_OEM_7, 34},
        {VK_LWIN, 0}, {0x0A, 0}, {0xFF, 0}, {0x141, 65}, // only the low 8 bits count
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyCodeOfVirtualKey(c.virtualKey), c.keycode) << "virtual key " << c.virtualKey;
}

// Fixed hwnd, time and pt.x let tests find these values again in the record. window and timestamp
// come from them, and nativeMessage is compared byte for byte.
MSG keyMessage(UINT message, WPARAM virtualKey, LPARAM lParam)
{
    MSG msg{};
    msg.hwnd = reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x1234));
    msg.message = message;
    msg.wParam = virtualKey;
    msg.lParam = lParam;
    msg.time = 987654;
    msg.pt.x = 5;
    return msg;
}

TEST(KeyRecordFromMessage, VirtualKeyOutOfRangeFillsOnlyTheMessageFields)
{
    // Virtual key 300 is out of the table's range. Only window, threadId, KeyDown and the native
    // message copy are filled.
    const MSG message = keyMessage(WM_KEYDOWN, 300, 0x001E0001);
    const PKeyMSG msg = keyMSGFromMessage(message);
    EXPECT_EQ(msg.window, 0x1234u);
    EXPECT_EQ(msg.threadId, GetCurrentThreadId());
    EXPECT_TRUE(msg.flags & PKeyMSG::KeyDown);
    EXPECT_EQ(std::memcmp(&msg.nativeMessage, &message, sizeof message), 0);

    // Clearing the four filled fields must leave a record equal in every byte to a
    // value-initialized one.
    PKeyMSG rest = msg;
    rest.window = 0;
    rest.threadId = 0;
    rest.flags = 0;
    std::memset(&rest.nativeMessage, 0, sizeof rest.nativeMessage);
    const PKeyMSG zero{};
    EXPECT_EQ(std::memcmp(&rest, &zero, sizeof rest), 0);
}

TEST(KeyRecordFromMessage, FillsKeyFieldsFromTheMessage)
{
    // 'A' released, scan code 0x1E, repeat count 3; nothing held.
    const PKeyMSG up = keyMSGFromMessage(keyMessage(WM_KEYUP, 'A', 0xC01E0003));
    // With no modifier held, no modifier flag is set, and ch is lower case 'a'. The key code comes
    // from the virtual key, the scan code from bits 16 to 23 of lParam, and the repeat count from
    // its low 16 bits.
    EXPECT_EQ(up.flags & (PKeyMSG::KeyDown | PKeyMSG::Shift | PKeyMSG::Alt | PKeyMSG::Control), 0u);
    EXPECT_EQ(up.keycode, 65);
    EXPECT_EQ(up.virtualKey, 0x41u);
    EXPECT_EQ(up.ch, 'a');
    EXPECT_EQ(up.scancode, 0x1E);
    EXPECT_EQ(up.repeatCount, 3);
    EXPECT_EQ(up.timestamp, 987654u);

    // WM_SYSKEYDOWN counts as a key-down too. F5 maps to 245 (F1's 241 plus 4), and a key with no
    // character gives ch 0.
    const PKeyMSG sysDown = keyMSGFromMessage(keyMessage(WM_SYSKEYDOWN, VK_F5, 0x003F0001));
    EXPECT_TRUE(sysDown.flags & PKeyMSG::KeyDown);
    EXPECT_EQ(sysDown.keycode, 245);
    EXPECT_EQ(sysDown.ch, 0);

    // Not a key message: no flags, the key fields all the same.
    const PKeyMSG other = keyMSGFromMessage(keyMessage(WM_CHAR, 'A', 0x001E0001));
    EXPECT_EQ(other.flags, 0u);
    EXPECT_EQ(other.keycode, 65);
}

TEST(KeyRecordFromRawInput, TakesTheRawKeyAndStampsSeconds)
{
    // Raw input has no window and no message: window is 0, the repeat count is fixed at 1, and
    // nativeMessage stays all zero.
    RAWINPUT input{};
    input.header.dwType = RIM_TYPEKEYBOARD;
    input.data.keyboard.MakeCode = 0x1E;
    input.data.keyboard.VKey = 'A';
    input.data.keyboard.Message = WM_KEYDOWN;
    const PKeyMSG msg = keyMSGFromRawInput(input);
    EXPECT_EQ(msg.window, 0u);
    EXPECT_EQ(msg.threadId, GetCurrentThreadId());
    EXPECT_TRUE(msg.flags & PKeyMSG::KeyDown);
    EXPECT_EQ(msg.keycode, 65);
    EXPECT_EQ(msg.virtualKey, 0x41u);
    EXPECT_EQ(msg.ch, 'a');
    EXPECT_EQ(msg.scancode, 0x1E);
    EXPECT_EQ(msg.repeatCount, 1);
    // The timestamp is in seconds from time(); a 60 s window allows for a slow run between the
    // record and this check.
    const std::uint64_t now = std::uint64_t(time(nullptr));
    EXPECT_LE(msg.timestamp, now);
    EXPECT_GE(msg.timestamp + 60, now);
    const MSG none{};
    EXPECT_EQ(std::memcmp(&msg.nativeMessage, &none, sizeof none), 0);

    // The KeyDown flag follows the raw Message field alone.
    input.data.keyboard.Message = WM_KEYUP;
    EXPECT_FALSE(keyMSGFromRawInput(input).flags & PKeyMSG::KeyDown);
}

TEST(KeyboardList, ListsWinesKeyboardOnly)
{
    // Exactly one trimmed, non-empty name is expected; a mouse must not appear in the keyboard
    // list.
    const std::vector<PString> names = PKeyboard::availibleDevices();
    ASSERT_EQ(names.size(), 1u); // wine's virtual keyboard; its mouse is not listed
    const std::string name = names[0].toStdString();
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name.front(), ' ');
    EXPECT_NE(name.back(), ' ');
}

// Records built in a message hook of this thread while keys are typed into its window.
class TypedKeys : public ::testing::Test
{
protected:
    // The hook is a plain callback with no user pointer, so it reaches the fixture's vector
    // through this static. TearDown clears it before unhooking, so stray calls outside a test
    // record nothing.
    static std::vector<PKeyMSG>* s_records;

    // A WH_GETMESSAGE hook sees each message as it is taken from the queue. Requiring PM_REMOVE
    // records a key only when it is removed, not on a peek that leaves it queued, so no key is
    // recorded twice.
    static LRESULT CALLBACK hook(int code, WPARAM wParam, LPARAM lParam)
    {
        const MSG* message = reinterpret_cast<const MSG*>(lParam);
        if (code == HC_ACTION && wParam == PM_REMOVE && s_records
            && (message->message == WM_KEYDOWN || message->message == WM_KEYUP))
            s_records->push_back(keyMSGFromMessage(*message));
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    void SetUp() override
    {
        m_window = winedesktop::createWindow();
        ASSERT_TRUE(m_window);
        ASSERT_TRUE(winedesktop::focus(m_window));
        // The hook is limited to this thread and installed only once the window exists and has
        // focus.
        m_hook = SetWindowsHookExA(WH_GETMESSAGE, &hook, nullptr, GetCurrentThreadId());
        ASSERT_TRUE(m_hook);
        s_records = &m_records;
    }
    void TearDown() override
    {
        s_records = nullptr;
        if (m_hook)
            UnhookWindowsHookEx(m_hook);
        if (m_window)
            DestroyWindow(m_window);
    }

    // Takes the thread's messages out of its queue until the hook has made n key-down (or
    // key-up) records of the virtual key.
    bool seen(unsigned virtualKey, bool down, std::size_t n = 1) const
    {
        return winedesktop::pumpUntil([this, virtualKey, down, n] {
            std::size_t count = 0;
            // Counts records of the virtual key whose KeyDown bit matches down, so a key-up can be
            // waited for as well as a key-down.
            for (const PKeyMSG& m : m_records)
                count += m.virtualKey == virtualKey && ((m.flags & PKeyMSG::KeyDown) != 0) == down;
            return count >= n;
        });
    }

    // The first key-down record of the virtual key.
    const PKeyMSG* downOf(unsigned virtualKey) const
    {
        for (const PKeyMSG& m : m_records)
            if (m.virtualKey == virtualKey && (m.flags & PKeyMSG::KeyDown))
                return &m;
        return nullptr;
    }

    HWND m_window = nullptr;
    HHOOK m_hook = nullptr;
    std::vector<PKeyMSG> m_records;
};

std::vector<PKeyMSG>* TypedKeys::s_records = nullptr;

TEST_F(TypedKeys, ShiftAndAGiveAnUpperCaseA)
{
    type({{VK_SHIFT, true}, {'A', true}});
    EXPECT_TRUE(seen('A', true));
    type({{'A', false}, {VK_SHIFT, false}});
    EXPECT_TRUE(seen(VK_SHIFT, false));
    const PKeyMSG* a = downOf('A');
    ASSERT_TRUE(a) << m_records.size() << " records";
    EXPECT_EQ(a->flags & 0x3u, 0x3u);
    EXPECT_EQ(a->keycode, 65);
    EXPECT_EQ(a->ch, 'A');
    // The high bit of a keyboard state byte means the key is down, so Shift must still be held
    // when 'A' was pressed.
    EXPECT_EQ(a->keyboardState[VK_SHIFT], 0x80);
    EXPECT_EQ(a->window, static_cast<std::uint64_t>(reinterpret_cast<std::intptr_t>(m_window)));
}

TEST_F(TypedKeys, KeypadFiveWithNumLockOn)
{
    // NumLock is turned on only if it was off, and turned off again at the end, so the session's
    // state is left as found.
    const bool wasOn = (GetKeyState(VK_NUMLOCK) & 1) != 0;
    if (!wasOn)
        type({{VK_NUMLOCK, true}, {VK_NUMLOCK, false}});
    type({{VK_NUMPAD5, true}, {VK_NUMPAD5, false}});
    EXPECT_TRUE(seen(VK_NUMPAD5, false));
    const PKeyMSG* five = downOf(VK_NUMPAD5);
    ASSERT_TRUE(five) << m_records.size() << " records";
    // VK_NUMPAD5 maps to 181, NUMPAD0's 176 plus 5.
    EXPECT_EQ(five->keycode, 181);
    EXPECT_TRUE(five->flags & PKeyMSG::NumLock);
    EXPECT_EQ(five->ch, '5');
    if (!wasOn) {
        type({{VK_NUMLOCK, true}, {VK_NUMLOCK, false}});
        // The NumLock toggle before the keypad key already made one key-up record, so the wait for
        // the restoring toggle needs two.
        EXPECT_TRUE(seen(VK_NUMLOCK, false, 2));
    }
}

} // namespace
