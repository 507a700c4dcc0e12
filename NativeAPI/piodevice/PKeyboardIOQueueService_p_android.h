#ifndef PKEYBOARDIOQUEUESERVICE_P_ANDROID_H
#define PKEYBOARDIOQUEUESERVICE_P_ANDROID_H

// The key-record texts exchanged with the Java keyboard peer.

#include <vector>

#include "DebugMessageContext.h"
#include "PKeyMSG.h"
#include "PString.h"

// The records of a key-record text from the peer, in text order: records end with ";", fields
// are separated by ":". Every byte of a key's text after the first becomes a record of its own.
// Malformed records are skipped, with a debug line when a handler is given; value is unused.
std::vector<PKeyMSG> rawInputToStandart(const PString& text, int value, const PDebugMessageHandler& handler);

// The text the peer's reinjectStored reads back: one record per key that has both a key code
// and an Android key code, the character as a decimal byte and the last field left out.
PString reinjectionText(const std::vector<PKeyMSG>& keys);

#endif
