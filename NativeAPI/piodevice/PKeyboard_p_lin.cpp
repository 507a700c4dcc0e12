#include "PKeyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PIODeviceEvent.h"
#include "PKeyMSG.h"
#include "PTranslation.h"
#include "PXErrorHandler_p_lin_x11.h"

namespace {

const char kPKeyboardLinModule[] = "NativeAPI/piodevice/PKeyboard_p_lin";
const int kDefaultTimeout = 75;

enum State { Closed = 0, Opening = 1, Running = 2, Stopping = 3 };

std::map<std::uint32_t, std::uint8_t> makeKeySymTable()
{
    std::map<std::uint32_t, std::uint8_t> t;
    for (std::uint32_t i = 0; i < 10; ++i) {
        t[0x30 + i] = static_cast<std::uint8_t>(48 + i);
        t[0xFFB0 + i] = static_cast<std::uint8_t>(48 + i); // keypad digits give the digit codes
    }
    for (std::uint32_t i = 0; i < 26; ++i) {
        t[0x61 + i] = static_cast<std::uint8_t>(65 + i);
        t[0x41 + i] = static_cast<std::uint8_t>(65 + i);
    }
    for (std::uint32_t i = 0; i < 12; ++i)
        t[0xFFBE + i] = static_cast<std::uint8_t>(241 + i);
    for (std::uint32_t i = 0; i < 4; ++i)
        t[0xFF91 + i] = static_cast<std::uint8_t>(241 + i);
    const std::pair<std::uint32_t, std::uint8_t> others[] = {
        {0xFFE9, 128}, {0xFFEA, 129}, {0xFFE3, 130}, {0xFFE4, 131}, {0xFFE1, 132}, {0xFFE2, 133},
        {0xFFE5, 134}, {0xFFFF, 127}, {0xFF0D, 13},  {0xFF1B, 27},  {0xFF09, 9},   {0xFF50, 161},
        {0xFF51, 173}, {0xFF52, 172}, {0xFF53, 174}, {0xFF54, 175}, {0xFF63, 160}, {0xFF55, 163},
        {0xFF56, 164}, {0xFF13, 165}, {0xFF14, 167}, {0xFF61, 166}, {0xFF7F, 191}, {0xFF8D, 186},
        {0x27, 39},    {0x2C, 44},    {0x2D, 45},    {0x2E, 46},    {0x2F, 47},    {0x3B, 59},
        {0x3D, 61},    {0x5B, 91},    {0x5C, 92},    {0x5D, 93},    {0x60, 96},    {0x2B, 43},
        {0x28, 40},    {0x29, 41},    {0x20, 32},    {0xF7, 47},    {0xD7, 42},    {0xA3, 35},
    };
    for (const auto& entry : others)
        t[entry.first] = entry.second;
    return t;
}

const std::map<std::uint32_t, std::uint8_t> g_keySymToKeyCode = makeKeySymTable();

// Device names travel in the page's XML: the characters XML reserves become spaces.
std::string replaceXmlSpecialChars(std::string name)
{
    for (char& c : name) {
        if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'')
            c = ' ';
    }
    return name;
}

PError keyboardOpenError(int code, const char* sid, const char* russianText, int line)
{
    return PError(code, tr(PString(sid), PString(russianText)), PString(kPKeyboardLinModule), PString("open"), line);
}

// Keypad keys take the level of the event's effective modifiers, which hold Num Lock (a
// locked modifier, never a base one), so that a scanner typing keypad digits is read while
// Num Lock is on. Every other key takes the level of Shift alone.
KeySym keySymOf(Display* display, XkbDescPtr keymap, const XIDeviceEvent& event)
{
    const KeyCode code = static_cast<KeyCode>(event.detail);
    if (keymap && code >= keymap->min_key_code && code <= keymap->max_key_code && XkbKeyNumGroups(keymap, code) > 0 &&
        XkbKeyKeyTypeIndex(keymap, code, 0) == XkbKeypadIndex) {
        KeySym sym = NoSymbol;
        unsigned int consumed = 0;
        // The low byte holds the modifiers only: group 0, as for every other key.
        if (XkbTranslateKeyCode(keymap, code, static_cast<unsigned>(event.mods.effective) & 0xFF, &consumed, &sym))
            return sym;
    }
    return XkbKeycodeToKeysym(display, code, 0, (static_cast<unsigned>(event.mods.base) & ShiftMask) ? 1 : 0);
}

PKeyMSG translateKey(Display* display, XkbDescPtr keymap, const XIDeviceEvent& event, bool press)
{
    const unsigned mods = static_cast<unsigned>(event.mods.base);
    KeySym sym = keySymOf(display, keymap, event);
    const auto entry = g_keySymToKeyCode.find(static_cast<std::uint32_t>(sym));
    PKeyMSG msg{};
    msg.keycode = entry == g_keySymToKeyCode.end() ? 0 : entry->second;
    msg.marker = 1;
    if (press) {
        char buffer[16] = {};
        int extra = 0;
        if (XkbTranslateKeySym(display, &sym, mods, buffer, sizeof(buffer), &extra) > 0)
            msg.ch = buffer[0];
    }
    std::uint32_t flags = press ? static_cast<std::uint32_t>(PKeyMSG::KeyDown) : 0u;
    if (mods & ShiftMask)
        flags |= PKeyMSG::Shift;
    if (mods & Mod1Mask)
        flags |= PKeyMSG::Alt;
    if (mods & ControlMask)
        flags |= PKeyMSG::Control;
    if (mods & LockMask)
        flags |= PKeyMSG::CapsLock;
    msg.flags = flags;
    return msg;
}

} // namespace

class PKeyboardPrivate
{
public:
    // Stops the reader and gives back the grab and the display, whatever is still held:
    // a reader may have ended on its own and left them behind.
    void release();

    std::atomic<int> state{Closed};
    int timeout = kDefaultTimeout;
    std::thread readerThread;
    // The reader's pause between batches; a stop request wakes it at once.
    std::mutex pauseMutex;
    std::condition_variable wake;
    Display* display = nullptr;
    // Key types and symbols of the core keyboard, read at open.
    XkbDescPtr keymap = nullptr;
    Window rootWindow = 0;
    int deviceId = -1;
    int xiOpcode = -1;
    bool grabbed = false;
};

void PKeyboardPrivate::release()
{
    int s = state.load();
    while ((s == Opening || s == Running) && !state.compare_exchange_weak(s, Stopping)) {
    }
    {
        // Taken once so that a reader between its look at the state and its wait is waiting.
        std::lock_guard<std::mutex> lock(pauseMutex);
    }
    wake.notify_all();
    if (readerThread.joinable())
        readerThread.join();
    if (keymap)
        XkbFreeKeyboard(keymap, 0, True);
    keymap = nullptr;
    if (display) {
        // The ungrab of a device that is gone draws an error: the capture's own.
        if (grabbed && deviceId != -1)
            XIUngrabDevice(display, deviceId, CurrentTime);
        XCloseDisplay(display); // flushes the ungrab and takes its answer
        forgetXErrors(display);
    }
    display = nullptr;
    rootWindow = 0;
    deviceId = -1;
    grabbed = false;
    state.store(Closed);
}

namespace {

// The reader owns the display while it runs. It never blocks in Xlib: it drains what is
// pending, hands over one batch (empty when no key came: that ends a scan downstream) and
// pauses.
void processInput(PKeyboardPrivate* d, PKeyboard* device)
{
    try {
        if (!d || !device)
            throw PError(2, "processInput::memory corruption", kPKeyboardLinModule, "processInput", __LINE__);
        std::vector<PKeyMSG> pending;
        while (d->state.load() == Running) {
            // Every pending event is taken, not only the generic ones: the server sends events
            // nobody asked for (MappingNotify goes to every client) and they would pile up.
            const bool eventPending = XPending(d->display) > 0;
            // An error on this connection, noted while reading, ends the reader like any failure.
            if (drewXError(d->display))
                throw PError(2, "processInput::X error", kPKeyboardLinModule, "processInput", __LINE__);
            if (eventPending) {
                XEvent event;
                XNextEvent(d->display, &event);
                XGenericEventCookie* cookie = &event.xcookie;
                if (event.type == GenericEvent && XGetEventData(d->display, cookie)) {
                    const bool press = cookie->evtype == XI_KeyPress;
                    if (cookie->extension == d->xiOpcode && (press || cookie->evtype == XI_KeyRelease)) {
                        const PKeyMSG msg = translateKey(d->display, d->keymap,
                                                         *static_cast<const XIDeviceEvent*>(cookie->data), press);
                        XFreeEventData(d->display, cookie);
                        if (msg.ch != 0 || msg.keycode != 0)
                            pending.push_back(msg);
                    } else {
                        XFreeEventData(d->display, cookie);
                    }
                }
                continue;
            }

            PByteArray keys;
            if (!pending.empty())
                keys = PByteArray(reinterpret_cast<const unsigned char*>(pending.data()),
                                  static_cast<unsigned long>(pending.size() * sizeof(PKeyMSG)));
            pending.clear();
            PIODeviceEvent batch;
            batch.setValue(PString("keyboard_input"), PVariant(keys));
            batch.setValue(PString("input"), PVariant(PByteArray()));
            batch.setValue(PString("dev_id"), PVariant("keyboard"));
            batch.setValue(PString("dev_type"), PVariant("keyboard"));
            batch.setValue(PString("dev_state"), PVariant(0));
            batch.setValue(PString("dev_alias"), device->parameter(PString("alias")));
            const PIODevice::Callback callback = device->callback();
            if (!callback)
                throw PError(2, "processInput::no data callback", kPKeyboardLinModule, "processInput", __LINE__);
            callback(&batch);
            std::unique_lock<std::mutex> lock(d->pauseMutex);
            d->wake.wait_for(lock, std::chrono::milliseconds(d->timeout),
                             [d] { return d->state.load() != Running; });
        }
    } catch (...) {
        // The reader has no one to report to; the device reads as closed from now on.
    }
    if (d) {
        int running = Running;
        d->state.compare_exchange_strong(running, Closed);
    }
}

} // namespace

PKeyboard::PKeyboard() : d(new PKeyboardPrivate) {}

PKeyboard::~PKeyboard()
{
    close();
    delete d;
}

bool PKeyboard::open(int flags)
{
    if (isOpen())
        return true;

    PError error;
    try {
        d->release();

        const PString hid = parameter(PString("HID")).toPString();
        if (hid.size() == 0)
            throw keyboardOpenError(2, "VK_SID_KEYBOARD_OPEN_STATUS_NO_HID", "Устройство (HID) не выбрано", __LINE__);

        // Zero or less would make the reader spin.
        const int timeout = parameter(PString("timeout"), PVariant(d->timeout)).toInt();
        d->timeout = timeout > 0 ? timeout : 1;

        int expected = Closed;
        if (!d->state.compare_exchange_strong(expected, Opening))
            throw keyboardOpenError(200, "VK_SID_KEYBOARD_OPEN_STATUS_NOT_READY", "Устройство не готово", __LINE__);

        d->display = XOpenDisplay(nullptr);
        if (!d->display)
            throw keyboardOpenError(2, "VK_SID_KEYBOARD_OPEN_STATUS_FAIL_GET_XDISPLAY", "Не удалось получить доступ к XDisplay",
                            __LINE__);
        watchXErrors(d->display);

        int firstEvent = 0;
        int firstError = 0;
        int major = 2;
        int minor = 0;
        if (!XQueryExtension(d->display, "XInputExtension", &d->xiOpcode, &firstEvent, &firstError) ||
            XIQueryVersion(d->display, &major, &minor) != Success)
            throw keyboardOpenError(2, "VK_SID_KEYBOARD_OPEN_STATUS_X12_NOT_SUPPORTED", "X12 не поддерживается", __LINE__);

        const std::string wanted = hid.toStdString();
        int count = 0;
        XDeviceInfo* devices = XListInputDevices(d->display, &count);
        for (int i = 0; devices && i < count; ++i) {
            if (devices[i].name && replaceXmlSpecialChars(devices[i].name) == wanted) {
                d->deviceId = static_cast<int>(devices[i].id);
                break;
            }
        }
        if (devices)
            XFreeDeviceList(devices);
        if (d->deviceId == -1)
            throw keyboardOpenError(2, "VK_SID_KEYBOARD_OPEN_STATUS_HID_NOT_FOUND", "HID утсройство не найдено", __LINE__);

        d->keymap = XkbGetMap(d->display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
        d->rootWindow = DefaultRootWindow(d->display);
        unsigned char maskBits[4] = {0, 0, 0, 0};
        XISetMask(maskBits, XI_KeyPress);
        XISetMask(maskBits, XI_KeyRelease);
        XISetMask(maskBits, XI_RawKeyPress);
        XISetMask(maskBits, XI_RawKeyRelease);
        XIEventMask mask;
        mask.deviceid = d->deviceId;
        mask.mask_len = sizeof(maskBits);
        mask.mask = maskBits;
        if (XIGrabDevice(d->display, d->deviceId, d->rootWindow, CurrentTime, None, GrabModeAsync, GrabModeAsync, False,
                         &mask) != Success)
            throw keyboardOpenError(200, "VK_SID_KEYBOARD_OPEN_STATUS_GRAB_DEV_FAILED", "Не удалось захватить устройство",
                            __LINE__);
        d->grabbed = true;
        // Running before the thread starts, so that the device reads as open as soon as open
        // answers; a close that comes before the reader's first look at the state stops it.
        expected = Opening;
        if (!d->state.compare_exchange_strong(expected, Running))
            throw keyboardOpenError(200, "VK_SID_KEYBOARD_OPEN_STATUS_NOT_READY", "Устройство не готово", __LINE__);
        d->readerThread = std::thread(processInput, d, this);
    } catch (const PError& e) {
        error = e;
    } catch (const std::exception& e) {
        error = PError(2, PString(e.what()), PString(kPKeyboardLinModule), PString("open"), __LINE__);
    } catch (...) {
        error = PError(2, PString(), PString(kPKeyboardLinModule), PString("open"), __LINE__);
    }

    if (error.code() != 0) {
        d->release();
        setLastError(error);
        return false;
    }
    PIOCustomDevice::open(flags);
    return true;
}

bool PKeyboard::close()
{
    d->release();
    PIOCustomDevice::close();
    return true;
}

bool PKeyboard::isOpen() const
{
    return d->display != nullptr && d->grabbed && d->state.load() == Running;
}

std::vector<PString> PKeyboard::availibleDevices()
{
    std::vector<PString> names;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return names;
    int count = 0;
    XDeviceInfo* devices = XListInputDevices(display, &count);
    for (int i = 0; devices && i < count; ++i) {
        // Core keyboards (use 1) and extension keyboards (use 3).
        if (devices[i].type != None && (devices[i].use & 1) && devices[i].name)
            names.push_back(PString(replaceXmlSpecialChars(devices[i].name)));
    }
    if (devices)
        XFreeDeviceList(devices);
    XCloseDisplay(display);
    return names;
}
