/*
 * Test-dialog serial processor that shows each chunk's bytes as they arrived, with no suffix
 * joining or prefix check. The event's "input" becomes a character preview and "unprocessed_input"
 * the raw or Base64 bytes before the event is handed on; PreviewMode 16 defers to the work-mode
 * serial processor.
 */
#include "PTestSerialInputProcessor.h"

#include "PEvent.h"
#include "SerialPortInfo.h"
#include "pbase64.h"

void PTestSerialInputProcessor::processError(const PError& error)
{
    PInputProcessor::processError(error);
}

void PTestSerialInputProcessor::processInput(PEvent* event)
{
    if (!event || event->type() != 17)
        return;
    if (parameter("PreviewMode", PVariant(0)).toInt() == 16) {
        PSerialInputProcessor::processInput(event);
        return;
    }

    PByteArray bytes = event->value("input").toByteArray();
    std::string raw(reinterpret_cast<const char*>(bytes.constData()), bytes.size());
    log("PTestSerialInputProcessor::processInput: input data = " +
        player::string2hex(raw, " ", "0x") + " : " + raw);
    if (raw.empty())
        return;

    // With OutputDataType 1, both the preview and "unprocessed_input" come from the Base64 form.
    if (parameter("OutputDataType", PVariant(0)).toInt() == 1) {
        bytes = bytes.toBase64(0);
        raw.assign(reinterpret_cast<const char*>(bytes.constData()), bytes.size());
    }
    std::string preview;
    for (char c : raw)
        preview += getCharPreview(c);
    log("PTestSerialInputProcessor::processInput: preview = " + preview);

    // The incoming event itself is rewritten and passed on.
    event->setValue("unprocessed_input", PVariant(bytes));
    event->setValue("input", PVariant(preview));
    PInputProcessor::processInput(event);
}
