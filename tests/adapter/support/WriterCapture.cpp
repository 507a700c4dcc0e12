/*
 * Makes one process-wide FrameStream over a pipe that MsgWriter::create() takes as its standard
 * output. Standard output is switched to the pipe only around that call and then restored.
 */
#include "WriterCapture.h"

#include "MsgWriter.h"

#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

FrameStream& capturedFrames()
{
    // The writer keeps the pipe until the process ends; the reader stops at exit.
    static FrameStream stream([] {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        // Flushing first keeps buffered test output from landing in the pipe.
        std::fflush(stdout);
        std::fflush(stderr);
        const int savedOut = ::dup(STDOUT_FILENO);
        const int savedErr = ::dup(STDERR_FILENO);
        ::dup2(p[1], STDOUT_FILENO);
        ::close(p[1]);
        MsgWriter::create();
        ::dup2(savedOut, STDOUT_FILENO);
        ::dup2(savedErr, STDERR_FILENO);
        ::close(savedOut);
        ::close(savedErr);
        return p[0];
    }());
    return stream;
}
