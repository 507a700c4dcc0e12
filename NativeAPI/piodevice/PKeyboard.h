#ifndef PKEYBOARD_H
#define PKEYBOARD_H

#include <vector>

#include "PIOCustomDevice.h"
#include "PString.h"

struct PKeyMSG;
class PKeyboardPrivate;

// A keyboard-wedge scanner: one keyboard of the platform's input system, captured while the
// device is open. Keys arrive through the data callback as "keyboard_input" batches of PKeyMSG
// records; nothing can be read or written through the device itself.
// Parameters: "HID" (the keyboard's name), "timeout" (ms between batches), "alias".
class PKeyboard : public PIOCustomDevice
{
public:
    PKeyboard();
    ~PKeyboard() override;

    bool open(int flags) override;
    bool close() override;
    bool isOpen() const override;
    unsigned long availibleBytes() const override;
    unsigned long read(char* data, unsigned long maxSize) override;
    unsigned long peek(char* data, unsigned long maxSize) override;
    unsigned long write(const char* data, unsigned long size) override;
    int capabilities() const override;

    // The names of the keyboards that can be opened, in the platform's order.
    static std::vector<PString> availibleDevices();

    // Keys cannot be sent back through a keyboard device; answers 0.
    int inject(const std::vector<PKeyMSG>& keys, int flags);

private:
    PKeyboardPrivate* d;
};

#endif
