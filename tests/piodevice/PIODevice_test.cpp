#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "PIOCustomDevice.h"
#include "PIODeviceEvent.h"

namespace {

// A device over a string, counting calls of its virtual write.
class StringDevice : public PIOCustomDevice
{
public:
    std::string data;
    int writes = 0;

    unsigned long availibleBytes() const override { return data.size(); }
    unsigned long read(char* out, unsigned long n) override
    {
        const unsigned long count = peek(out, n);
        data.erase(0, count);
        return count;
    }
    unsigned long peek(char* out, unsigned long n) override
    {
        const unsigned long count = std::min<unsigned long>(n, data.size());
        std::memcpy(out, data.data(), count);
        return count;
    }
    unsigned long write(const char* in, unsigned long n) override
    {
        ++writes;
        data.append(in, n);
        return n;
    }
    int capabilities() const override { return 0; }
    using PIODevice::read;
    using PIODevice::peek;
    using PIODevice::write;
};

std::string bytes(const PByteArray& a)
{
    return a.size() ? std::string(reinterpret_cast<const char*>(a.constData()), a.size()) : std::string();
}

TEST(PIODevice, DefaultsOfTheContract)
{
    StringDevice device;
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(device.openFlags(), 0);
    EXPECT_EQ(device.getLastError().code(), 0);
    EXPECT_FALSE(device.callback());
    EXPECT_FALSE(device.errorCallback());
    EXPECT_FALSE(device.debugMessageHandler());

    EXPECT_TRUE(device.open(0x1000003));
    EXPECT_TRUE(device.isOpen());
    EXPECT_EQ(device.openFlags(), 0x1000003);
    EXPECT_FALSE(device.waitForReadyRead(100));
    EXPECT_FALSE(device.waitForBytesWriten(-1));
    EXPECT_EQ(device.skip(10), 0u);
    EXPECT_TRUE(device.close());
    EXPECT_FALSE(device.isOpen());
    // A closed device opens again.
    EXPECT_TRUE(device.open(1));
    EXPECT_EQ(device.openFlags(), 1);
}

TEST(PIODevice, ArrayFormsKeepTheRequestedSize)
{
    StringDevice device;
    device.data = "abc";
    EXPECT_EQ(device.read(0).size(), 0u);

    const PByteArray peeked = device.peek(2);
    EXPECT_EQ(bytes(peeked), "ab");
    EXPECT_EQ(device.data, "abc");

    // Asked for more than there is, the array has the requested size, zero-padded.
    const PByteArray read = device.read(5);
    EXPECT_EQ(read.size(), 5u);
    EXPECT_EQ(bytes(read), std::string("abc\0\0", 5));
    EXPECT_TRUE(device.data.empty());

    device.data = "xyz";
    EXPECT_EQ(bytes(device.readAll()), "xyz");
    EXPECT_EQ(device.readAll().size(), 0u);
}

TEST(PIODevice, EmptyArrayWriteDoesNotReachTheDevice)
{
    StringDevice device;
    EXPECT_EQ(device.write(PByteArray()), 0u);
    EXPECT_EQ(device.writes, 0);
    EXPECT_EQ(device.write(PByteArray("hi")), 2u);
    EXPECT_EQ(device.writes, 1);
    EXPECT_EQ(device.data, "hi");
}

TEST(PIODevice, CallbacksAndLastErrorAreStoredCopies)
{
    StringDevice device;
    int events = 0;
    int errors = 0;
    std::string lines;
    device.setCallback([&](PEvent* e) { events += e->type(); });
    device.setErrorCallback([&](const PError& e) { errors += e.code(); });
    device.setDebugMessageHandler([&](const DebugMessageContext&, const std::string& s) { lines += s; });
    device.setLastError(PError(200, PString("gone")));

    PIODeviceEvent event;
    device.callback()(&event);
    device.errorCallback()(PError(2, PString("x")));
    device.debugMessageHandler()(DebugMessageContext(), "line");
    EXPECT_EQ(events, 17);
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(lines, "line");
    EXPECT_EQ(device.getLastError().code(), 200);
    EXPECT_EQ(device.getLastError().message().toStdString(), "gone");
}

TEST(PIOCustomDevice, ParametersWithDefaults)
{
    StringDevice device;
    EXPECT_EQ(device.parameter(PString("alias"), PVariant("none")).toStdString(), "none");
    EXPECT_FALSE(device.parameter(PString("alias")).isValid());
    device.setParameter(PString("alias"), PVariant("front"));
    device.setParameter(PString("timeout"), PVariant(75));
    device.setParameter(PString("alias"), PVariant("back"));
    EXPECT_EQ(device.parameter(PString("alias"), PVariant("none")).toStdString(), "back");
    EXPECT_EQ(device.parameter(PString("timeout")).toInt(), 75);
    EXPECT_FALSE(device.parameter(PString("Alias")).isValid());
}

} // namespace
