#ifndef GSKEYCODES_H
#define GSKEYCODES_H

// The keys a scanner can be set to send in place of the group separator, in the component's
// key-code space. The parameter page stores a row index ("GSSymbolKey"); the processors work
// with the key code of that row.

// The key code in row `index`; -1 for a row outside the table.
int getGSKeyCodeForIndex(unsigned index);

// The first row holding `code`; -1 when no row does.
int getGSKeyCodeIndex(unsigned code);

#endif
