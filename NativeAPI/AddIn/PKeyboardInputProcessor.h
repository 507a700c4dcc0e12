#ifndef PKEYBOARDINPUTPROCESSOR_H
#define PKEYBOARDINPUTPROCESSOR_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PInputProcessor.h"
#include "PKeyMSG.h"

struct TranslateSettings;

// Translates one key message; the settings pointer may be null.
typedef std::function<std::string(const PKeyMSG&, const TranslateSettings*)> PKeyTranslator;

// The settings of one translation of key messages into bytes.
struct TranslateSettings
{
    enum Flag : std::int32_t {
        FoldCase = 0x1,         // letter case from each message's shift flag
        TrackShift = 0x2,       // track the shift keys and re-translate through the platform
        ShiftHeld = 0x8000,     // set by translate2Preview while a shift key is down
    };

    std::int32_t flags = 0;
    std::int32_t gsKeyCode = 0;       // key that stands for the group separator (29)
    std::int32_t outputDataType = 0;  // non-zero: the test-mode translator of non-printable keys yields nothing
    PKeyTranslator printableTranslator;    // for keys that produced a character
    PKeyTranslator nonPrintableTranslator; // for keys that produced none
};

// Collects the key messages of one scan; at its end (a batch without keys) translates them,
// cuts the text into parts at the suffix and emits one event per part. It answers the
// keyboard queue service through "acceptStatus": 1 for every batch of keys, 3 when a scan
// sent a part, unset otherwise, so that ordinary typing goes back to the application.
class PKeyboardInputProcessor : public PInputProcessor
{
public:
    PKeyboardInputProcessor();
    ~PKeyboardInputProcessor() override;

    void processInput(PEvent* event) override;
    void processError(const PError& error) override;

private:
    // Translates the records of one scan and emits its parts (3 in "acceptStatus" when one went).
    void finishScan(PEvent* event, const std::vector<PKeyMSG>& msgs, int gsKeyCode, const std::string& suffix);

    class Store;
    Store* store;
};

std::string translate2Preview(std::vector<PKeyMSG>::const_iterator first,
                              std::vector<PKeyMSG>::const_iterator last, TranslateSettings settings);
std::string translate2Preview(const std::vector<PKeyMSG>& msgs, const TranslateSettings& settings);

// The mode flags this build translates keys with (see TranslateSettings).
int platformModeFlags();

// The whole key message records of an event's "keyboard_input", copied out of its bytes.
std::vector<PKeyMSG> keyMessagesOf(const PEvent& event);

// The bytes one key message stands for under the given mode flags (see TranslateSettings).
std::string translate2Chars(const PKeyMSG& msg, int modeFlags);

// The log form of key messages.
std::string keyboardMsgs2string(const PKeyMSG* msgs, unsigned long count);

std::string keyMsgsTranslatePrintableWorkMode(const PKeyMSG& msg, const TranslateSettings* settings);
std::string keyMsgsTranslatePrintableTestMode(const PKeyMSG& msg, const TranslateSettings* settings);
std::string keyMsgsTranslateNonPrintableWorkMode(const PKeyMSG& msg, const TranslateSettings* settings);
std::string keyMsgsTranslateNonPrintableTestMode(const PKeyMSG& msg, const TranslateSettings* settings);

#endif
