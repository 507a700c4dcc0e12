#pragma once

#include "PInputProcessor.h"

class PSerialInputProcessorPrivate;

// Joins the chunks a serial or Bluetooth port reads into items ended by the suffix,
// recodes them from the port's encoding and emits one event per item.
class PSerialInputProcessor : public PInputProcessor
{
public:
    // Bytes waiting for a suffix are capped: a device that never sends its suffix must not
    // grow memory without bound. A run that passes the cap is dropped through its suffix.
    static const unsigned long kMaxPendingBytes = 64 * 1024;

    PSerialInputProcessor();
    ~PSerialInputProcessor() override;

    void processInput(PEvent* event) override;
    void processError(const PError& error) override;

private:
    PSerialInputProcessorPrivate* s;
};
