#pragma once
// The environment of a test program whose windows or listings open the serial ports the machine
// lists: a /dev of the program's own (see PrivateDev.h), entered before any server or thread,
// which would keep the machine's. Where the program cannot have one, the tests that open the
// ports skip, saying why: they never open the machine's. On Windows the tests run in a wine session
// whose COM ports are its own: nothing to enter.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#if !defined(_WIN32)
#include "PrivateDev.h"

#include <fcntl.h>
#include <unistd.h>
#endif

class OwnDevEnvironment : public ::testing::Environment
{
public:
#if !defined(_WIN32)
    void SetUp() override
    {
        machineDev = ::open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ports.reset(new OwnSerialListing);
    }
    void TearDown() override
    {
        ports.reset();
        if (machineDev >= 0)
            ::close(machineDev);
        machineDev = -1;
    }

    // Why a test whose windows list the serial ports cannot run, else empty.
    std::string whySkip() const { return ports->whySkip(); }

    std::unique_ptr<OwnSerialListing> ports;
    // The /dev the program was started with, the machine's.
    int machineDev = -1;
#else
    std::string whySkip() const { return std::string(); }
#endif
};

// Registers the environment; call it once, from a static of the test program.
inline OwnDevEnvironment* addOwnDevEnvironment()
{
    return static_cast<OwnDevEnvironment*>(::testing::AddGlobalTestEnvironment(new OwnDevEnvironment));
}
