#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DebugMessageContext.h"
#include "PByteArray.h"
#include "PGuiFrame.h"
#include "PString.h"

class KestruneTestDialogPrivate;
class PError;
class PEvent;
class PPropertyBag;
class PTestKeyboardInputProcessor;
class PTestSerialInputProcessor;

// One line of the test window's list: shown as text up to its first zero byte.
struct OutputLine
{
    PByteArray bytes;
    int selected = 0; // greater than 0: selected, as the toolkit's selectable reports it
};

// The device test window. startTest opens the keyboard the connection parameters name and
// every serial port of the machine, each with a test processor, and lists what they deliver,
// checking each item against the verification code. Device threads only append lines under
// the dialog's lock; the window runs modally on the calling thread.
class KestruneTestDialog : public PGuiFrame
{
public:
    explicit KestruneTestDialog(const PDebugMessageHandler& handler);
    ~KestruneTestDialog() override;

    // Runs the whole test; returns when the window has closed, every device closed and deleted.
    // An error while the devices are made leaves it, after they are closed and deleted. False
    // when the window could not be made, or went unseen without a close (PGuiFrame::showModal).
    bool startTest(const PPropertyBag& parameters);

    // One frame; the Close button ends the modal loop by throwing.
    int setupUI() override;

    // 0 test view, 1 work view, 2 keyboard debug: sets the processors' "PreviewMode".
    void setMode(int mode);
    // The keyboard's processor, and the serial one that no device feeds.
    PTestKeyboardInputProcessor& keyboardProcessor();
    PTestSerialInputProcessor& serialProcessor();
    // The texts of the help popup, 1 to 7, in the current language (UTF-8).
    static std::string helpText(unsigned number);

    void appendOutput(const PByteArray& bytes);
    void clearOutput();
    // The first selected line, -1 when none. Callers hold the lock (the frame does).
    int selectedLine() const;
    // Deselects every line but this one. Callers hold the lock (the frame does).
    void selectOnly(std::uint64_t line);
    // A copy of the lines, in their order.
    std::vector<OutputLine> lines() const;
    int widestLine() const;

    void onInputEvent(PEvent* event);
    void onKeyboardError(const PError& error);
    void onUnprocessedInput(PEvent* event);
    void onSerialError(const PError& error);

    // Checks received bytes against the verification code with the settings' prefix and suffix.
    int checkReceivedData(const PByteArray& bytes, PString& verdict) const;
    // 1 configured correctly (or partly), 0 a setting is wrong (the verdict in message), -1 no
    // verification code at all (message untouched). Never throws.
    static int checkIsTestData(const PByteArray& bytes, const PString& prefix, const PString& suffix, PString* message);

private:
    // Hands the bytes up to the first zero byte to the clipboard as text.
    static void copyToClipboard(const PByteArray& bytes);

    KestruneTestDialogPrivate* d;
};
