#ifndef KESTRUNE_STANDIN_COREGRAPHICS_H
#define KESTRUNE_STANDIN_COREGRAPHICS_H

// Stand-in for the part of CoreGraphics that places a window above every other one.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t CGWindowLevel;

// The level of the screen-shielding window: a window at it stays above all others.
CGWindowLevel CGShieldingWindowLevel(void);

#ifdef __cplusplus
}
#endif

#endif
