#ifndef PKEYNAMES_H
#define PKEYNAMES_H

#include "PString.h"

// Names of the component's own key codes (one byte, the same on every platform).
// The printable keys other than the lower-case letters carry their character's code.

// The key's name; the one character for 33..96 and 123..126; empty for unnamed codes.
PString getKeyName(unsigned code);

// Quoted form used in previews and key dumps; keyDown is the key-down bit of a message:
// 'A_' / '_A' for self-named keys, 'ENTER' / 'enter' for the others.
PString getKeyName(unsigned code, int keyDown);

// The code of a name: a one-character name gives its upper-cased first UTF-8 byte widened
// as a signed byte; other names are looked up exactly (0 when unknown, "NONE" and "ALTR").
unsigned getKeyCodeByName(const PString& name);

#endif
