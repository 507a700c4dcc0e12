// The broadcast receiver of the Android build: the application's Java class
// "com.brasq.piodevice.PBroadcastReceaver" registers for the intents, and each intent's extra
// comes back through one of two native entries on the thread that received the intent.
#include "PBroadcastReceaver.h"

#include "PDebug.h"
#include "PIODeviceEvent.h"
#include "PJavaPeer_p_android.h"
#include "PLocale.h"
#include "PXmlNodes.h"
#include "pbase64.h"
#include "pconversion.h"
#include "pjnihelper.h"

#include <string>

// A field's name and type, held behind the shared pointer of PBroadcastDataField.
class PBroadcastDataFieldPrivate
{
public:
    PString name;
    int type = 0;
};

PBroadcastDataField::PBroadcastDataField() : d(new PBroadcastDataFieldPrivate) {}

PBroadcastDataField::PBroadcastDataField(const PString& name, int type) : d(new PBroadcastDataFieldPrivate)
{
    d.data()->name = name;
    d.data()->type = type;
}

PBroadcastDataField::PBroadcastDataField(const PBroadcastDataField& other) = default;
PBroadcastDataField& PBroadcastDataField::operator=(const PBroadcastDataField& other) = default;
PBroadcastDataField::~PBroadcastDataField() = default;

PString PBroadcastDataField::name() const
{
    return d->name;
}

int PBroadcastDataField::type() const
{
    return d->type;
}

// Only the name is compared, so a std::set of fields holds one field per name: ("code", 9) and
// ("code", 2) are equal, and inserting both keeps only the first.
bool PBroadcastDataField::operator<(const PBroadcastDataField& other) const
{
    return d->name < other.d->name;
}

bool PBroadcastDataField::operator==(const PBroadcastDataField& other) const
{
    return d->name == other.d->name;
}

// The low 16 bits pick the element and the Array bit adds "[]". For 0x10002 the element is 2,
// giving "byte[]"; any element of 10 or more gives an empty string. Other high bits are ignored,
// so 0x20009 gives "string".
PString PBroadcastDataField::typeName(int type)
{
    static const char* const names[] = {"void", "bool", "byte", "char", "short", "int", "long", "float", "double",
                                        "string"};
    const unsigned element = static_cast<unsigned>(type) & 0xFFFF;
    if (element >= sizeof names / sizeof names[0])
        return PString();
    return PString(std::string(names[element]) + ((type & Array) ? "[]" : ""));
}

namespace {

const char* const kPBroadcastReceaverAndroidModule = "piodevice/PBroadcastReceaver_p_android";
const char* const kReceiverPeerClass = "com.brasq.piodevice.PBroadcastReceaver";

// The Russian text is chosen only when the default locale is Russian; every other locale gets the
// English one.
PString receiverText(const char* english, const char16_t* russian)
{
    return PLocale::getDefaultLocaleId() == PLocale::Russian ? PString(russian) : PString(english);
}

// Every precondition failure of open carries code 2 and names "open" and the line that failed.
PError receiverOpenError(const char* english, const char16_t* russian, int line)
{
    return PError(2, receiverText(english, russian), PString(kPBroadcastReceaverAndroidModule), PString("open"), line);
}

// Nothing is logged when no debug handler is set.
void receiverLog(const PIODevice::DebugMessageHandler& handler, const std::string& text)
{
    if (handler)
        PDebug::getInstance(handler) << text;
}

// One delivery: an event with the bytes for the data callback, gone when the callback returns.
void deliver(const PIODevice::Callback& callback, const PByteArray& data)
{
    // "keyboard_input" is always empty here; the received bytes travel only in "input".
    PIODeviceEvent event;
    event.setValue(PString("id"), PVariant("broadcast_reseaver"));
    event.setValue(PString("type"), PVariant("broadcast_reseaver"));
    event.setValue(PString("state"), PVariant(0));
    event.setValue(PString("keyboard_input"), PVariant(PByteArray()));
    event.setValue(PString("input"), PVariant(data));
    callback(&event);
}

} // namespace

// The open state lives in opened, not in the base device. The peer is made by the first open and
// kept until the receiver is destroyed.
class PBroadcastReceaverPrivate
{
public:
    bool opened = false;
    PString signalName;
    PString categoryName;
    std::set<PBroadcastDataField> fields;
    PJNIClassObject* peer = nullptr;

    // action_name=...;[action_category_name=...;]fields=name(type),...;
    PString openString() const
    {
        // The signal "A", no category and the fields ("b", 9) and ("c", 0x10002) give
        // "action_name=A;fields=b(9),c(65538);". The fields follow the set's name order, and the
        // types are written in decimal.
        PString text = PString("action_name=") + signalName + PString(";");
        if (categoryName.size() != 0)
            text += PString("action_category_name=") + categoryName + PString(";");
        text += PString("fields=");
        bool first = true;
        for (const PBroadcastDataField& field : fields) {
            if (!first)
                text += PString(",");
            first = false;
            text += field.name() + PString("(" + std::to_string(field.type()) + ")");
        }
        return text + PString(";");
    }
};

PBroadcastReceaver::PBroadcastReceaver() : d(new PBroadcastReceaverPrivate) {}

PBroadcastReceaver::PBroadcastReceaver(const PString& signalName) : PBroadcastReceaver()
{
    d->signalName = signalName;
}

// The receiver leaves the registry before its peer is destroyed, so a late intent resolves to null
// instead of this object.
PBroadcastReceaver::~PBroadcastReceaver()
{
    PJavaPeerRegistry::remove(this);
    // The peer serves every open of this receiver, and no other.
    javapeer::destroy(d->peer);
    delete d;
}

void PBroadcastReceaver::setSignalName(const PString& name)
{
    d->signalName = name;
}

void PBroadcastReceaver::setSignalCategoryName(const PString& name)
{
    d->categoryName = name;
}

void PBroadcastReceaver::setFieldsDesc(const std::set<PBroadcastDataField>& fields)
{
    d->fields = fields;
}

// The flags are ignored. The checks run in this order: a signal name, at least one field, then
// JNI. The result is the opened flag, so a peer that refuses without an error makes open answer
// false with no last error stored.
bool PBroadcastReceaver::open(int)
{
    if (isOpen())
        return true;
    const DebugMessageHandler handler = debugMessageHandler();
    PError error;
    try {
        if (d->signalName.size() == 0)
            throw receiverOpenError("Broadcast event name not set", u"Не задано имя оповещения", __LINE__);
        if (d->fields.empty())
            throw receiverOpenError("Broadcast data fields not specified", u"Не заданы поля данных оповещения", __LINE__);
        if (!PJNIHelper::isConnected())
            throw receiverOpenError("JNI not connected", u"Не удалось подключить интерфейс JNI", __LINE__);
        if (!d->peer)
            d->peer = javapeer::create(kReceiverPeerClass, this, PJavaPeerKind::BroadcastReceiver);
        if (!javapeer::isValid(d->peer))
            throw PJNIHelper::getLastError();
        const PString text = d->openString();
        receiverLog(handler, "Broadcast reseaver open: " + text.toStdString());
        if (javapeer::open(*d->peer, text, kPBroadcastReceaverAndroidModule)) {
            receiverLog(handler, "succesefully opened");
            d->opened = true;
        } else {
            // A peer that merely refuses leaves no error of its own.
            const PError callError = d->peer->lastError();
            if (callError.code() != 0)
                throw callError;
        }
    } catch (...) {
        // Every throw above lands here; the error is stored and logged below, and opened stays
        // false.
        error = caughtError(PString(kPBroadcastReceaverAndroidModule), PString("open"), __LINE__, PString("Unexpected error"));
    }
    if (error.code() != 0) {
        setLastError(error);
        receiverLog(handler, error.toString().toStdString());
    }
    return d->opened;
}

// Always answers true; the peer is asked to close only while open, and the flag is cleared either
// way.
bool PBroadcastReceaver::close()
{
    if (isOpen())
        javapeer::close(*d->peer);
    d->opened = false;
    return true;
}

bool PBroadcastReceaver::isOpen() const
{
    // Unlike the Bluetooth device, it makes no JNI call: it trusts its own flag and the peer's
    // validity.
    return javapeer::isValid(d->peer) && d->opened;
}

unsigned long PBroadcastReceaver::availibleBytes() const
{
    return 0;
}

unsigned long PBroadcastReceaver::read(char*, unsigned long)
{
    return 0;
}

unsigned long PBroadcastReceaver::peek(char*, unsigned long)
{
    return 0;
}

unsigned long PBroadcastReceaver::write(const char*, unsigned long)
{
    return 0;
}

int PBroadcastReceaver::capabilities() const
{
    return 0;
}

// A receiver that is gone or has no data callback drops the chunk before its bytes are converted.
// A non-empty callback also means receiver is not null, so it can be used below.
extern "C" JNIEXPORT void JNICALL Java_com_brasq_piodevice_PBroadcastReceaver_PBroadcastReceaverSendData(
    JNIEnv*, jobject, jlong handle, jbyteArray data)
{
    const PJavaPeerDelivery<PBroadcastReceaver> delivery(handle, PJavaPeerKind::BroadcastReceiver);
    PBroadcastReceaver* receiver = delivery.device();
    const PIODevice::Callback callback = receiver ? receiver->callback() : PIODevice::Callback();
    if (!callback)
        return;
    const PByteArray bytes = PJNIHelper::jbyteArray2byteArray(data);
    if (const PIODevice::DebugMessageHandler handler = receiver->debugMessageHandler()) {
        const std::string raw(reinterpret_cast<const char*>(bytes.constData()), bytes.size());
        receiverLog(handler, "obtained data size: " + std::to_string(bytes.size()) + "; base64:" + player::raw2Base64(raw));
        receiverLog(handler, "data obtained: " + raw);
    }
    deliver(callback, bytes);
}

// The text is XML: the "value" attribute of action/fields/field holds the extra in Base64.
extern "C" JNIEXPORT void JNICALL Java_com_brasq_piodevice_PBroadcastReceaver_PBroadcastReceaverSendString(
    JNIEnv*, jobject, jlong handle, jstring data)
{
    // Like the byte entry, a missing receiver or callback drops the intent at once.
    const PJavaPeerDelivery<PBroadcastReceaver> delivery(handle, PJavaPeerKind::BroadcastReceiver);
    PBroadcastReceaver* receiver = delivery.device();
    const PIODevice::Callback callback = receiver ? receiver->callback() : PIODevice::Callback();
    if (!callback)
        return;
    const PIODevice::DebugMessageHandler handler = receiver->debugMessageHandler();
    const PString text = PJNIHelper::jstr2str(data);
    receiverLog(handler, "obtained data: " + text.toStdString());
    PXmlDocument document;
    // A parse failure, a missing field path or an empty result is only logged; no event is sent.
    if (!document.setContent(text)) {
        receiverLog(handler, "Failed to read xml document");
        return;
    }
    const PXmlElement field = document.getElement(PString("action/fields/field"));
    if (!field.isValid()) {
        receiverLog(handler, "No action/fields/field path found");
        return;
    }
    std::string bytes = player::base642Raw(field.attribute(PString("value"), PVariant(PString())).toPString().toStdString());
    // The suffix ends each intent's item for the serial input processor.
    const std::string suffix = receiver->parameter(PString("Suffix"), PVariant(PString())).toPString().toStdString();
    // With the suffix "\n", a value decoding to "123" is delivered as "123\n", and one already
    // ending in "\n" is delivered unchanged.
    if (!player::endsWith(bytes, suffix))
        bytes += suffix;
    deliver(callback, PByteArray(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}
