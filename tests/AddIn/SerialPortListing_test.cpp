/*
 * Tests getAvailibleSerialPorts with a lister that maps each device prefix to fixed names instead
 * of searching the system. It checks the order within a kind, that each kind gets its own block of
 * 64 indices and captions, and that an empty or default lister yields no ports.
 */
#include "SerialPortInfo.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A listing fed to the port builder instead of running find.
PDeviceNameLister listing(std::map<std::string, std::vector<std::string>> found)
{
    // The map is captured by value, so the returned lambda outlives the argument. An unknown
    // prefix gives an empty list.
    return [found](const char* prefix) {
        auto it = found.find(prefix);
        return it == found.end() ? std::vector<std::string>() : it->second;
    };
}

// Flattens each port to index:name:description so a whole listing compares as one vector.
std::vector<std::string> values(const std::vector<SerialPortInfo>& ports)
{
    std::vector<std::string> out;
    for (const SerialPortInfo& p : ports)
        out.push_back(std::to_string(p.index) + ":" + p.name.toStdString() + ":" +
                      p.description.toStdString());
    return out;
}

TEST(SerialPortListing, KindsGetTheirOwnIndexRangesAndCaptions)
{
    // ttyS names given out of order come back in number order, with ttyS2 last as COM3.
    const auto ports = getAvailibleSerialPorts(
        listing({{"ttyS", {"ttyS2", "ttyS0", "ttyS1"}}, {"ttyACM", {"ttyACM0"}}, {"ttyUSB", {"ttyUSB0"}}}));
    EXPECT_EQ((std::vector<std::string>{"1:ttyS0:COM1", "2:ttyS1:COM2", "3:ttyS2:COM3",
                                        "65:ttyACM0:Virtual COM1", "129:ttyUSB0:USB COM1"}),
              values(ports));
}

TEST(SerialPortListing, EachKindStopsAt64)
{
    std::vector<std::string> many;
    // There are 70 entries of each kind, and each kind keeps 64, giving 128 ports. The last ttyUSB
    // index is 129 + 63 = 192.
    for (int i = 0; i < 70; ++i)
        many.push_back("ttyUSB" + std::to_string(i));
    // Every ttyS entry is the same text, yet entry 63 comes back as ttyS63. Names of this kind
    // follow the count, not the listed text.
    std::vector<std::string> ttyS(70, "ttyS?");
    const auto ports = getAvailibleSerialPorts(listing({{"ttyS", ttyS}, {"ttyUSB", many}}));
    ASSERT_EQ(128u, ports.size());
    EXPECT_EQ("64:ttyS63:COM64", values(ports)[63]);
    EXPECT_EQ("192:ttyUSB63:USB COM64", values(ports)[127]);
}

TEST(SerialPortListing, NothingFoundGivesEmptyList)
{
    EXPECT_TRUE(getAvailibleSerialPorts(listing({})).empty());
    // A default-constructed lister, which holds no function, also gives an empty list.
    EXPECT_TRUE(getAvailibleSerialPorts(PDeviceNameLister()).empty());
}

} // namespace
