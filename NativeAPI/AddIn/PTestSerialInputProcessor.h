#pragma once

#include "PSerialInputProcessor.h"

// Shows each chunk of a serial port as a character preview for the dialogs; with
// "PreviewMode" 16 it works as the serial processor does.
class PTestSerialInputProcessor : public PSerialInputProcessor
{
public:
    void processInput(PEvent* event) override;
    void processError(const PError& error) override;
};
