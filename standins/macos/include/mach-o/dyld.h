#ifndef KESTRUNE_STANDIN_MACHO_DYLD_H
#define KESTRUNE_STANDIN_MACHO_DYLD_H

// Stand-in for the dynamic loader's query of the running executable's path.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The path the executable was started by (it may be relative or a symbolic link) into buf:
// 0 when it fits in *bufsize bytes with its terminating zero; otherwise -1, and *bufsize is
// set to the size needed.
int _NSGetExecutablePath(char* buf, uint32_t* bufsize);

#ifdef __cplusplus
}
#endif

#endif
