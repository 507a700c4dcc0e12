#pragma once
// A seccomp filter of a test's own that refuses chosen calls with an error, as a kernel that lacks
// them or a setting that forbids them would: the call's number and the low 32 bits of some of its
// arguments (an int, a flag word, an ioctl's request) picked out. Install it in a child, just
// before the step looked at: it holds for the thread that installs it and every process it starts.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace seccompfilter {

// A test of one argument's low 32 bits: equal to `value`, or, with anyBit, sharing a bit with it.
struct Argument
{
    int index;
    std::uint32_t value;
    bool anyBit = false;
};

// A call refused with `error` where every test of its arguments holds.
struct Refusal
{
    long number;
    std::vector<Argument> arguments;
    int error;
};

// Installs the refusals; a call of another ABI than x86-64's (32-bit or x32, whose numbers differ)
// gets `foreign`. Empty once in force, else why not.
inline std::string refuse(const std::vector<Refusal>& refusals, std::uint32_t foreign = SECCOMP_RET_ALLOW)
{
#if defined(__x86_64__)
    const auto load = [](std::uint32_t offset) { return sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset); };
    // The low half of a 64-bit argument (little-endian).
    const auto low = [](int index) {
        return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + static_cast<std::size_t>(index) * 8);
    };
    const std::uint32_t number = offsetof(seccomp_data, nr);
    std::vector<sock_filter> program = {
        load(offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, foreign),
        load(number),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, foreign),
    };
    // Each refusal: the number compared, each argument loaded and tested, the answer, and the
    // number loaded again for the next; a test that fails jumps to that load.
    for (const Refusal& refusal : refusals) {
        const auto tests = static_cast<unsigned char>(2 * refusal.arguments.size());
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(refusal.number), 0,
                                   static_cast<unsigned char>(tests + 1)));
        for (std::size_t i = 0; i < refusal.arguments.size(); ++i) {
            const Argument& argument = refusal.arguments[i];
            program.push_back(load(low(argument.index)));
            program.push_back(BPF_JUMP(BPF_JMP | (argument.anyBit ? BPF_JSET : BPF_JEQ) | BPF_K, argument.value, 0,
                                       static_cast<unsigned char>(tests - 2 * i - 1)));
        }
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(refusal.error)));
        program.push_back(load(number));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return "no new privileges: " + std::string(std::strerror(errno));
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
        return "seccomp filter: " + std::string(std::strerror(errno));
    return std::string();
#else
    (void)refusals;
    (void)foreign;
    return "no seccomp filter of the tests for this architecture";
#endif
}

} // namespace seccompfilter
