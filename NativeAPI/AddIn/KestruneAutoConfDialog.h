#pragma once

#include <string>
#include <vector>

#include "DebugMessageContext.h"
#include "PGuiFrame.h"
#include "PString.h"

class KestruneAutoConfDialogPrivate;
class PError;
class PEvent;
class PIOCustomDevice;
class PInputProcessor;
class PPropertyBag;

// The auto-configuration window. exec listens to the keyboard and to every serial port of the
// machine at once, asking the user to scan the verification code; the first item that arrives
// is evaluated into connection parameters (or the reason it could not be) and closes the window.
// Device threads only store the result under the dialog's lock and set the done flag; the
// window runs modally on the calling thread.
class KestruneAutoConfDialog : public PGuiFrame
{
public:
    explicit KestruneAutoConfDialog(const PDebugMessageHandler& handler);
    ~KestruneAutoConfDialog() override;

    // Returns when the window has closed, every device closed and deleted, whichever way it
    // leaves (an error while the devices are made leaves it too).
    void exec(const PPropertyBag& parameters);
    // Empty when nothing was evaluated; otherwise the parameters given to exec with what the
    // evaluation found over them, "Error" and "ErrorCode" always among them.
    PPropertyBag result() const;

    // One frame; ends the modal loop by throwing once done or on OK.
    int setupUI() override;

    void onKeyboardEvent(PEvent* event);
    void onKeyboardError(const PError& error);
    void onRawInput(PEvent* event);
    void onRawError(const PError& error);

    // The code of a control character's name ("STX", "CR", ...); -1 for any other name.
    static int controlCharCode(const std::string& name);

    // What exec opened, for as long as its window runs.
    std::vector<PIOCustomDevice*> devices() const;
    std::vector<PInputProcessor*> processors() const;

private:
    KestruneAutoConfDialogPrivate* d;
};
