#include "PPreviewKeyboardInputProcessor.h"

#include <climits>
#include <memory>
#include <mutex>
#include <vector>

#include "PIODeviceEvent.h"
#include "PTime.h"
#include "PTimer.h"
#include "SerialPortInfo.h"

class PPreviewKeyboardInputProcessor::Record
{
public:
    PTime stopwatch;
    std::mutex lock;
    std::vector<PKeyMSG> msgs;
    // The timed end of input. A timer of the processor's own rather than a process-wide shot,
    // so that the destructor can cancel it and wait for it.
    PTimer endOfInput;
};

PPreviewKeyboardInputProcessor::PPreviewKeyboardInputProcessor() : preview(new Record) {}

PPreviewKeyboardInputProcessor::~PPreviewKeyboardInputProcessor()
{
    preview->endOfInput.stop();
    delete preview;
}

void PPreviewKeyboardInputProcessor::processError(const PError& error)
{
    PInputProcessor::processError(error);
}

void PPreviewKeyboardInputProcessor::processInput(PEvent* event)
{
    try {
        if (!event || event->type() != PIODeviceEvent::Type)
            return;
        const std::vector<PKeyMSG> batch = keyMessagesOf(*event);
        if (!batch.empty()) {
            const bool timed =
                !event->value(PString("dev_hid")).toStdString().empty() && !preview->stopwatch.isRunning();
            if (timed)
                preview->stopwatch.start();
            if (debugMessageHandler())
                log("PTestKeyboardInputProcessor::processToPreiew:msgs count = " + std::to_string(batch.size()) +
                    " => store data\n" + keyboardMsgs2string(batch.data(), static_cast<unsigned long>(batch.size())));
            {
                std::lock_guard<std::mutex> guard(preview->lock);
                preview->msgs.insert(preview->msgs.end(), batch.begin(), batch.end());
            }
            // Armed only once the keys are stored: an end of input that fell due before would
            // find nothing, and the timer runs once in the processor's life.
            const int timeout = timed ? parameter(PString("InputTimeout"), PVariant(5000)).toInt() : 0;
            if (timeout > 0) {
                // The members as they are now; the device reuses nothing of its event.
                const PEvent::Values values = event->fieldsValues();
                preview->endOfInput.setCallback([this, values] {
                    PIODeviceEvent end(values);
                    end.setValue(PString("keyboard_input"), PVariant(PByteArray()));
                    processInput(&end);
                });
                preview->endOfInput.start(timeout, 0, 1);
            }
            return;
        }

        std::vector<PKeyMSG> msgs;
        {
            std::lock_guard<std::mutex> guard(preview->lock);
            msgs.swap(preview->msgs);
        }
        if (msgs.empty())
            return;
        TranslateSettings settings;
        settings.flags = platformModeFlags();
        settings.gsKeyCode = INT_MAX; // no key becomes a group separator: F8 shows by name
        settings.outputDataType = 0;
        settings.printableTranslator = keyMsgsTranslatePrintableTestMode;
        settings.nonPrintableTranslator = keyMsgsTranslateNonPrintableTestMode;
        const std::string text = translate2Preview(msgs, settings);
        if (text.empty())
            return;
        std::string shown;
        for (char c : text)
            shown += getCharPreview(c);
        event->setValue(PString("input"), PVariant(shown));
        PInputProcessor::processInput(event);
    } catch (...) {
        // Dropped without a log line: the dialog sees no exception.
    }
}
