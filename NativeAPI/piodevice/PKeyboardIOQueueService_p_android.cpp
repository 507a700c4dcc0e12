// The Android back end of the keyboard queue service. The component cannot see keystrokes on
// Android: the hosting application's Java keyboard peer forwards them as key-record texts, which
// wait in the pushed-keys cache for the next tick; keys no keyboard takes go back to the peer.
#include "PKeyboardIOQueueService_p_android.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "PDebug.h"
#include "PGlobalKeyEventsQueue.h"
#include "PJavaPeer_p_android.h"
#include "PKeyboardIOQueueService.h"
#include "PKeyboardIOQueueServicePrivate.h"
#include "pbase64.h"
#include "pjnihelper.h"

struct PKeyboardIOQueueServiceBackend
{
    // The Java peer, from the first start to the last stop.
    PJNIClassObject* peer = nullptr;
    // Held by a delivery over its check and its push: the last stop clears the handle before it
    // empties the caches, so a delivery of an earlier peer never lands in a later run.
    std::mutex deliveryMutex;
    // The handle whose deliveries are taken: the peer's while it is open, else 0.
    jlong acceptedHandle = 0;
};

namespace {

const char kSource[] = "NativeAPI/piodevice/PKeyboardIOQueueService_p_android";
const char kPeerClass[] = "com.brasq.piodevice.PKeyboard";

void debugLine(const PDebugMessageHandler& handler, const std::string& text)
{
    if (handler)
        PDebug::getInstance(handler) << text;
}

// Android key codes to the component's key codes; each range maps onto consecutive codes.
struct KeyRange
{
    int first;
    int last;
    unsigned char code;
};

const KeyRange kKeyRanges[] = {
    {3, 3, 161},                                  // home
    {7, 16, 48},                                  // digits
    {17, 17, 42}, {18, 18, 35},                   // star, pound
    {29, 54, 65},                                 // letters
    {55, 55, 44}, {56, 56, 46},                   // comma, period
    {57, 58, 128}, {59, 60, 132},                 // alt, shift
    {61, 61, 9}, {62, 62, 32},                    // tab, space
    {66, 66, 13}, {67, 67, 127},                  // enter, delete
    {68, 68, 96}, {69, 69, 45}, {70, 70, 61},     // grave, minus, equals
    {71, 71, 91}, {72, 72, 93}, {73, 73, 92},     // brackets, backslash
    {74, 74, 59}, {75, 75, 39}, {76, 76, 47},     // semicolon, apostrophe, slash
    {81, 81, 43},                                 // plus
    {92, 93, 163},                                // page up, page down
    {111, 111, 27},                               // escape
    {113, 114, 130}, {115, 115, 134},             // control, caps lock
    {124, 124, 160},                              // insert
    {131, 142, 241},                              // F1 to F12
    {144, 153, 176},                              // keypad digits
    {154, 154, 47}, {155, 155, 42}, {157, 157, 43}, {158, 158, 46}, {159, 159, 44}, // keypad signs
    {160, 160, 186},                              // keypad enter
    {161, 161, 61}, {162, 162, 40}, {163, 163, 41}, // keypad equals, parentheses
};

std::uint8_t componentKeyCode(std::int32_t androidKeyCode)
{
    for (const KeyRange& range : kKeyRanges) {
        if (androidKeyCode >= range.first && androidKeyCode <= range.last)
            return static_cast<std::uint8_t>(range.code + (androidKeyCode - range.first));
    }
    return 0;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// A field read as a decimal number; missing or unreadable fields read as 0.
std::int64_t signedField(const std::vector<std::string>& fields, std::size_t position)
{
    return position <= fields.size() ? std::strtoll(fields[position - 1].c_str(), nullptr, 10) : 0;
}

std::uint64_t unsignedField(const std::vector<std::string>& fields, std::size_t position)
{
    return position <= fields.size() ? std::strtoull(fields[position - 1].c_str(), nullptr, 10) : 0;
}

// An empty value counts as unset: the keyboard hands on its unset parameters as empty ones.
PString serviceText(const PKeyboardIOQueueService& service, const char* name, const char* fallback)
{
    const PString text = service.parameter(PString(name)).toPString();
    return text.size() > 0 ? text : PString(fallback);
}

PString openString(const PKeyboardIOQueueService& service)
{
    const PVariant timeout = service.parameter(PString("timeout"));
    const int milliseconds = timeout.toPString().size() > 0 ? timeout.toInt() : 75;
    const bool ignoreState = service.parameter(PString("ignore_state")).toBool();
    return PString("timeout=" + std::to_string(milliseconds) + ";ignore_state=" + (ignoreState ? "1" : "0") +
                   ";gs1symbolkey=") +
           serviceText(service, "gs1symbolkey", "0000008a") + PString(";key_events_mask=") +
           serviceText(service, "key_events_mask", "2") + PString(";");
}

void acceptHandle(PKeyboardIOQueueServiceBackend& b, jlong handle)
{
    std::lock_guard<std::mutex> lock(b.deliveryMutex);
    b.acceptedHandle = handle;
}

} // namespace

std::vector<PKeyMSG> rawInputToStandart(const PString& text, int, const PDebugMessageHandler& handler)
{
    const std::string records = text.toStdString();
    debugLine(handler, records);
    std::vector<PKeyMSG> keys;
    for (const std::string& record : split(records, ';')) {
        const std::vector<std::string> fields = split(record, ':');
        if (fields.size() < 2) {
            debugLine(handler, "bad parts count");
            continue;
        }
        const std::int32_t androidKeyCode = static_cast<std::int32_t>(signedField(fields, 1));
        if (androidKeyCode == 0)
            debugLine(handler, "zero keycode");
        const std::uint8_t keycode = componentKeyCode(androidKeyCode);
        const std::string encoded = fields.size() >= 3 ? fields[2] : std::string();
        if (keycode == 0 && encoded.empty()) {
            debugLine(handler, "no keycode or data found");
            continue;
        }
        const std::string bytes = base64_decode(encoded);
        const std::uint32_t flags = static_cast<std::uint32_t>(signedField(fields, 2));

        PKeyMSG key{};
        key.flags = flags;
        key.keycode = keycode;
        key.repeatCount = static_cast<std::uint8_t>(signedField(fields, 10));
        key.scancode = static_cast<std::int8_t>(signedField(fields, 4));
        key.timestamp = unsignedField(fields, 12);
        key.ch = bytes.empty() ? 0 : bytes[0];
        key.android.keyCode = androidKeyCode;
        key.android.field6 = static_cast<std::int32_t>(signedField(fields, 6));
        key.android.field5 = static_cast<std::int32_t>(signedField(fields, 5));
        key.android.field7 = static_cast<std::int32_t>(signedField(fields, 7));
        key.android.field8 = static_cast<std::int32_t>(signedField(fields, 8));
        key.android.field9 = static_cast<std::int32_t>(signedField(fields, 9));
        key.android.field11 = unsignedField(fields, 11);
        key.android.field12 = key.timestamp;
        keys.push_back(key);

        for (std::string::size_type i = 1; i < bytes.size(); ++i) {
            PKeyMSG extra{};
            extra.flags = flags;
            extra.repeatCount = 1;
            extra.ch = bytes[i];
            keys.push_back(extra);
        }
    }
    return keys;
}

PString reinjectionText(const std::vector<PKeyMSG>& keys)
{
    std::string text;
    char line[160];
    for (const PKeyMSG& key : keys) {
        if (key.keycode == 0 || key.android.keyCode == 0)
            continue;
        std::snprintf(line, sizeof line, "%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d;", key.android.keyCode,
                      static_cast<int>(key.flags), static_cast<int>(static_cast<signed char>(key.ch)),
                      static_cast<int>(key.scancode), key.android.field5, key.android.field6, key.android.field7,
                      key.android.field8, key.android.field9, static_cast<int>(key.repeatCount),
                      static_cast<int>(static_cast<std::uint32_t>(key.android.field11)),
                      static_cast<int>(static_cast<std::uint32_t>(key.android.field11 >> 32)));
        text += line;
    }
    return PString(text);
}

PKeyboardIOQueueServiceBackend* PKeyboardIOQueueServicePrivate::createBackend()
{
    return new PKeyboardIOQueueServiceBackend;
}

// At unload the VM may be gone: the handle alone is freed, its Java object goes with the VM.
void PKeyboardIOQueueServicePrivate::BackendDeleter::operator()(PKeyboardIOQueueServiceBackend* backend) const
{
    if (backend)
        delete backend->peer;
    delete backend;
}

// Records hold nothing of the platform's own.
void PKeyboardIOQueueServicePrivate::discardKeys(const std::vector<PKeyMSG>&)
{
}

bool PKeyboardIOQueueService::start(int interval, PError* error)
{
    if (d->startCount.load() > 0)
        return d->countStart(error);

    PKeyboardIOQueueServiceBackend& b = *d->backend;
    bool opened = false;
    bool failed = true;
    PError failure;
    try {
        if (!PJNIHelper::isConnected())
            throw PError(2, PString("JNI not connected"), PString(kSource), PString("start"), __LINE__);
        if (!b.peer) {
            // A handle of its own for every peer: a late delivery of the peer of an earlier run
            // must not reach this one.
            const jlong handle = PJavaPeerRegistry::newHandle();
            b.peer = PJNIHelper::createClassObj(PString(kPeerClass), "(Landroid/app/Activity;J)V",
                                                PJNIHelper::getActivity(), handle);
            acceptHandle(b, handle);
        }
        if (!b.peer || !b.peer->isValid())
            throw PJNIHelper::getLastError();

        jstring text = PJNIHelper::str2jstr(openString(*this));
        opened = b.peer->callBooleanMethod(PString("open"), "(Ljava/lang/String;)Z", text);
        deleteLocalRef(text);
        if (!opened) {
            const PError refusal = b.peer->lastError();
            // A plain false from the peer is a failure too.
            if (refusal.code() != 0)
                throw refusal;
            throw PError(2, PString("Failed to open keyboard"), PString(kSource), PString("start"), __LINE__);
        }

        d->timer.setInterval(interval);
        d->timer.setCallback([this] { commonTimeoutProc(); });
        if (!d->timer.start(0, 0, 0))
            throw PError(1, PString("Failed to start timer"), PString(kSource), PString("start"), __LINE__);
        failed = false;
    } catch (const PError& e) {
        failure = e;
    } catch (const std::exception& e) {
        failure = PError(2, PString(e.what()), PString(kSource), PString("start"), __LINE__);
    } catch (...) {
        failure = PError(2, PString("Unexpected error"), PString(kSource), PString("start"), __LINE__);
    }

    if (failed) {
        // An error the bridge left without a code still fails the start.
        if (failure.code() == 0)
            failure = PError(2, PString("Unexpected error"), PString(kSource), PString("start"), __LINE__);
        if (PGlobalKeyEventsQueue::isInitialized())
            PGlobalKeyEventsQueue::deinitialize();
        acceptHandle(b, 0);
        // A peer kept here would outlive the bridge's disconnect and fail every later start.
        if (b.peer) {
            if (opened)
                b.peer->callVoidMethod(PString("close"), "()V");
            PJNIHelper::destroyClassObj(b.peer);
            b.peer = nullptr;
        }
        if (error)
            *error = failure;
        return false;
    }
    d->countStart(error);
    debugLine(debugMessageHandler(), "PKeyboardIOQueueService:: started " + std::to_string(d->startCount.load()));
    return true;
}

bool PKeyboardIOQueueService::stop()
{
    // Held at 0: a stop without a start changes nothing.
    if (!d->countStop())
        return true;

    PKeyboardIOQueueServiceBackend& b = *d->backend;
    acceptHandle(b, 0);
    // The timer's thread ends here, and with it its attachment to the VM.
    d->stopTicks();
    if (PGlobalKeyEventsQueue::isInitialized())
        PGlobalKeyEventsQueue::deinitialize();
    if (b.peer) {
        b.peer->callVoidMethod(PString("close"), "()V");
        PJNIHelper::destroyClassObj(b.peer);
        b.peer = nullptr;
    }
    debugLine(debugMessageHandler(), "PKeyboardIOQueueService:: stopped " + std::to_string(d->startCount.load()));
    return true;
}

void osspecActions(int, const PPropertyBag&)
{
}

// Runs on the timer's thread, which attaches to the VM on its first Java call.
unsigned long PKeyboardIOQueueService::inject(const std::vector<PKeyMSG>& keys, unsigned value, void*)
{
    PKeyboardIOQueueServiceBackend& b = *d->backend;
    if (d->startCount.load() < 1 || keys.empty() || !b.peer)
        return 0;
    debugLine(debugMessageHandler(),
              "PKeyboardIOQueueService::inject " + std::to_string(keys.size()) + " " + std::to_string(value));
    jstring text = PJNIHelper::str2jstr(reinjectionText(keys));
    b.peer->callVoidMethod(PString("reinjectStored"), "(Ljava/lang/String;)V", text);
    deleteLocalRef(text);
    return keys.size();
}

// The peer's native method; runs on the Java thread that forwards the keys.
extern "C" JNIEXPORT void JNICALL Java_com_brasq_piodevice_PKeyboard_PKeyboardDataSend(JNIEnv*, jobject, jlong handle,
                                                                                      jstring records)
{
    PKeyboardIOQueueService& service = PKeyboardIOQueueService::getInstance();
    PKeyboardIOQueueServicePrivate& d = PKeyboardIOQueueServicePrivate::of(service);
    PKeyboardIOQueueServiceBackend& b = *d.backend;
    // Only the open peer's handle is honoured (0 never is): spares the parsing; the push
    // decides again.
    {
        std::lock_guard<std::mutex> lock(b.deliveryMutex);
        if (handle == 0 || handle != b.acceptedHandle || !service.isRunning())
            return;
    }
    const PDebugMessageHandler handler = service.debugMessageHandler();
    const PString text = PJNIHelper::jstr2str(records);
    debugLine(handler, "data obtained " + text.toStdString());
    const std::vector<PKeyMSG> keys = rawInputToStandart(text, 0, handler);
    debugLine(handler, "Standart keyevents size is " + std::to_string(keys.size()));
    // Keys that come while no keyboard is open, or while the last one closes, would wait for the
    // next one as a phantom scan; so would those of a peer that closed meanwhile.
    if (keys.empty())
        return;
    std::lock_guard<std::mutex> lock(b.deliveryMutex);
    if (handle == b.acceptedHandle)
        d.pushWhileRunning(PKeyboardIOQueueService::PushedCache, keys);
}
