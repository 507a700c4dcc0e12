#ifndef PKERNELTERMIOS_LIN_H
#define PKERNELTERMIOS_LIN_H

// Linux's own form of a terminal's line, its struct termios2, read and set with TCGETS2 and
// TCSETS2: the four flag words, the line discipline, the control characters and both rates in
// bits per second, a custom rate (BOTHER) and an input rate set apart (CIBAUD) included, which
// glibc's termios does not carry. Declared here because <asm/termbits.h> cannot share a source
// with <termios.h>; PSerialLine_lin.cpp holds it to the kernel's header.

#include <sys/ioctl.h>

#include <cstdint>

struct PKernelTermios
{
    std::uint32_t c_iflag = 0;
    std::uint32_t c_oflag = 0;
    std::uint32_t c_cflag = 0;
    std::uint32_t c_lflag = 0;
    std::uint8_t c_line = 0;
    std::uint8_t c_cc[19] = {};
    std::uint32_t c_ispeed = 0;
    std::uint32_t c_ospeed = 0;
};

namespace kerneltermios {
const unsigned long kRead = _IOR('T', 0x2A, PKernelTermios);
const unsigned long kWrite = _IOW('T', 0x2B, PKernelTermios);
// BOTHER: the rate is the one in the speed field, not one of the named codes.
const std::uint32_t kOtherRate = 0010000;
// IBSHIFT: CIBAUD holds the input's code shifted by this; 0 there runs input at the output's rate.
const unsigned kInputRateShift = 16;
} // namespace kerneltermios

#endif
