#pragma once
// The environment of a test program whose windows list the serial ports: a /dev of the program's
// own (see PrivateDev.h), entered before any server or thread, which would keep the machine's.

#include "PrivateDev.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

class OwnDevEnvironment : public ::testing::Environment
{
public:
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

    // Why a test whose windows list the serial ports cannot run, else empty: listing the
    // machine's /dev without its listing lock, a window would open ports that another process
    // links or lists at that moment under the lock.
    std::string whySkip() const
    {
        if (ports->held())
            return std::string();
        return "the machine's /dev is listed (" + ports->shared() + ") and its serial listing is not held: " +
               ports->problem();
    }

    std::unique_ptr<OwnSerialListing> ports;
    // The /dev the program was started with, the machine's.
    int machineDev = -1;
};

// Registers the environment; call it once, from a static of the test program.
inline OwnDevEnvironment* addOwnDevEnvironment()
{
    return static_cast<OwnDevEnvironment*>(::testing::AddGlobalTestEnvironment(new OwnDevEnvironment));
}
