#pragma once

// The writer of this test process, created once with its output on a pipe that the tests
// read; the test's own standard output and error stay where they were.

#include "FrameStream.h"

FrameStream& capturedFrames();
