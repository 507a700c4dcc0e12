#pragma once

#include "PByteArray.h"
#include "PKeyboardInputProcessor.h"

// The test dialog's keyboard processor. By "PreviewMode": 16 works as the keyboard processor;
// 1 shows the key events of a scan by name; anything else shows the translated text with
// control characters and non-printable keys by name (Base64 with "OutputDataType" 1). The
// preview goes into the incoming event's "input", and that event is handed on.
class PTestKeyboardInputProcessor : public PKeyboardInputProcessor
{
public:
    PTestKeyboardInputProcessor();
    ~PTestKeyboardInputProcessor() override;

    void processInput(PEvent* event) override;
    void processError(const PError& error) override;

    // Stores the event's keys; at the end of input (or at once for a keyboard identified by
    // "dev_hid") answers the preview of everything stored, else empty. unprocessed, when given,
    // receives the text without key names. Never throws.
    PByteArray processToPreiew(PEvent* event, PByteArray* unprocessed);

private:
    class Store;
    Store* previewStore;
};
