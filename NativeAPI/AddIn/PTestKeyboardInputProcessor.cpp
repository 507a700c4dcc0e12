/*
 * Previews the keys of a scan for the test dialog. Each batch of key messages is added under a
 * lock to this processor's own store. A batch without keys, or any batch from a keyboard with a
 * non-empty "dev_hid", drains the store and translates it with the test-mode translators.
 * processInput writes the preview and the text without key names into the event and passes it on,
 * while PreviewMode 16 leaves everything to the inherited work-mode path.
 */
#include "PTestKeyboardInputProcessor.h"

#include <mutex>
#include <vector>

#include "PIODeviceEvent.h"
#include "SerialPortInfo.h"
#include "pbase64.h"
#include "pkeynames.h"
#include "ByteText.h"

// Apart from the inherited store, which only the work mode uses.
class PTestKeyboardInputProcessor::Store
{
public:
    // Guards msgs between storing a batch and draining the store.
    std::mutex lock;
    std::vector<PKeyMSG> msgs;
};

PTestKeyboardInputProcessor::PTestKeyboardInputProcessor() : previewStore(new Store) {}

PTestKeyboardInputProcessor::~PTestKeyboardInputProcessor()
{
    delete previewStore;
}

void PTestKeyboardInputProcessor::processError(const PError& error)
{
    PInputProcessor::processError(error);
}

void PTestKeyboardInputProcessor::processInput(PEvent* event)
{
    if (!event || event->type() != PIODeviceEvent::Type)
        return;
    // PreviewMode 16 bypasses the preview and uses the inherited scan handling.
    if (parameter(PString("PreviewMode"), PVariant(0)).toInt() == 16) {
        PKeyboardInputProcessor::processInput(event);
        return;
    }
    PByteArray unprocessed;
    const PByteArray preview = processToPreiew(event, &unprocessed);
    if (preview.size() > 0) {
        event->setValue(PString("unprocessed_input"), PVariant(unprocessed));
        event->setValue(PString("input"), PVariant(preview));
    }
    // A batch without a preview still reaches the dialog, as the device made it.
    PInputProcessor::processInput(event);
}

PByteArray PTestKeyboardInputProcessor::processToPreiew(PEvent* event, PByteArray* unprocessed)
{
    try {
        if (!event)
            return PByteArray();
        const int previewMode = parameter(PString("PreviewMode"), PVariant(0)).toInt();
        const std::vector<PKeyMSG> batch = keyMessagesOf(*event);
        if (!batch.empty()) {
            if (debugMessageHandler())
                log("PTestKeyboardInputProcessor::processToPreiew:msgs count = " + std::to_string(batch.size()) +
                    " => store data\n" + keyboardMsgs2string(batch.data(), static_cast<unsigned long>(batch.size())));
            {
                std::lock_guard<std::mutex> guard(previewStore->lock);
                // Batches build up in arrival order until a drain takes them all.
                previewStore->msgs.insert(previewStore->msgs.end(), batch.begin(), batch.end());
            }
            // A keyboard identified by name is previewed batch by batch.
            if (event->value(PString("dev_hid")).toStdString().empty())
                return PByteArray();
        }

        // Read on every drain; the default key code is 248.
        const int gsKeyCode = parameter(PString("GSKeyCode"), PVariant(248)).toInt();
        const int outputDataType = parameter(PString("OutputDataType"), PVariant(0)).toInt();
        std::vector<PKeyMSG> msgs;
        {
            std::lock_guard<std::mutex> guard(previewStore->lock);
            // The swap takes out and empties the store in one locked step, so a batch stored
            // during translation waits for the next preview.
            msgs.swap(previewStore->msgs);
        }
        if (msgs.empty())
            return PByteArray();

        std::string text;
        // Mode 1 names each message from its key code and whether it is a key-down, instead of
        // translating it.
        if (previewMode == 1) {
            for (const PKeyMSG& m : msgs)
                text += getKeyName(m.keycode, int(m.flags & PKeyMSG::KeyDown)).toStdString();
            return bytesOf(text);
        }

        TranslateSettings settings;
        settings.flags = platformModeFlags();
        settings.gsKeyCode = gsKeyCode;
        settings.outputDataType = outputDataType;
        settings.printableTranslator = keyMsgsTranslatePrintableTestMode;
        settings.nonPrintableTranslator = keyMsgsTranslateNonPrintableTestMode;
        // The first pass uses the non-printable test translator, so keys that produced no
        // character appear by name.
        text = translate2Preview(msgs, settings);
        if (unprocessed) {
            // A second translation without a non-printable translator gives the text without key
            // names for unprocessed.
            settings.nonPrintableTranslator = nullptr;
            *unprocessed = bytesOf(translate2Preview(msgs, settings));
        }
        if (text.empty())
            return PByteArray();

        // Type 1 answers the Base64 of the translated text instead of the character preview.
        if (outputDataType == 1)
            return bytesOf(player::raw2Base64(text));
        std::string preview;
        for (char c : text)
            preview += getCharPreview(c);
        return bytesOf(preview);
    } catch (...) {
        // Any exception is logged and gives an empty preview.
        logCurrentException("PTestKeyboardInputProcessor::processToPreiew");
        return PByteArray();
    }
}
