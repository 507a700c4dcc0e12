#ifndef TESTHOSTLIBRARY_H
#define TESTHOSTLIBRARY_H

#include <string>

// The system's loader, one source per platform.

// Loads the library at a UTF-8 path; throws std::runtime_error with the system's reason.
void* loadComponentLibrary(const std::string& path);
// An exported symbol by name, null when there is none.
void* componentSymbol(void* library, const char* name);
// Null does nothing.
void unloadComponentLibrary(void* library);

#endif
