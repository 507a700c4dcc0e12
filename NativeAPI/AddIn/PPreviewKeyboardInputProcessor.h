#pragma once

#include "PKeyboardInputProcessor.h"

// The auto-configuration dialog's keyboard processor: collects the keys of a scan and hands on
// their character preview, key names included and no key taken as group separator, at the end
// of input. For a keyboard identified by "dev_hid" the first scan also gets an end of input of
// its own, "InputTimeout" milliseconds after its first keys. Never throws to its caller.
class PPreviewKeyboardInputProcessor : public PKeyboardInputProcessor
{
public:
    PPreviewKeyboardInputProcessor();
    // Cancels a pending timed end of input and waits for one that is running.
    ~PPreviewKeyboardInputProcessor() override;

    void processInput(PEvent* event) override;
    void processError(const PError& error) override;

private:
    class Record;
    Record* preview;
};
