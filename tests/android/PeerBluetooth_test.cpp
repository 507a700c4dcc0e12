// The Bluetooth device of the Android build with the application's peer as the tests play it: a
// peer from each open to its close, the peer's own connection state and error account, the
// diagnostic lines of its entry, and the device list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "PBluetooth.h"
#include "PeerFixture.h"
#include "pbase64.h"

// Declared so a test can call the JNI data entry itself with any handle, as the Java side would.
extern "C" void Java_com_brasq_piodevice_PBluetooth_PBluetoothDataSend(JNIEnv*, jobject, jlong, jbyteArray);

namespace {

using ::testing::ElementsAre;

std::string b64(const std::string& text)
{
    // Values in the device list text are base64, built here.
    return player::raw2Base64(text);
}

} // namespace

using BluetoothPeer = PeerDevices;

TEST_F(BluetoothPeer, OpenConnectsThroughAPeerOfItsOwn)
{
    PBluetooth device(PString("00:11:22:33:44:55"));
    ASSERT_TRUE(device.open(1));
    EXPECT_TRUE(device.isOpen());
    // Open builds a peer, then calls open with the address and flags 1.
    EXPECT_EQ("new activity " + handleText(&device) + "\nopen address=00:11:22:33:44:55;flags=1;",
              peers::takeCalls(peers::kBluetooth));
    EXPECT_TRUE(device.open(1));
    EXPECT_EQ("", peers::takeCalls(peers::kBluetooth));

    // The connection dropped: the peer says so.
    peers::scriptConnected(peers::kBluetooth, false);
    EXPECT_FALSE(device.isOpen());
}

TEST_F(BluetoothPeer, EveryOpenAfterACloseMakesANewPeer)
{
    PBluetooth device(PString("AA:BB"));
    ASSERT_TRUE(device.open(1));
    // handleText gives the handle of the device's current peer.
    const std::string first = handleText(&device);
    EXPECT_TRUE(device.close());
    ASSERT_TRUE(device.open(1));
    // Each peer has a handle of its own.
    const std::string second = handleText(&device);
    EXPECT_NE(first, second);
    EXPECT_EQ("new activity " + first + "\nopen address=AA:BB;flags=1;\nclose\nnew activity " + second +
                  "\nopen address=AA:BB;flags=1;",
              peers::takeCalls(peers::kBluetooth));
    // Collecting garbage lets a released peer die, so livePeers counts only the one the device
    // still holds.
    jvm::collectGarbage();
    EXPECT_EQ(1, peers::livePeers(peers::kBluetooth)) << "the first peer was released";
}

TEST_F(BluetoothPeer, CloseReleasesAPeerEvenOfARefusedOpen)
{
    PBluetooth device(PString("AA:BB"));
    // Closing a device never opened succeeds without touching a peer.
    EXPECT_TRUE(device.close());
    EXPECT_EQ("", peers::takeCalls(peers::kBluetooth));
    peers::scriptOpen(peers::kBluetooth, "refuse", "no link");
    EXPECT_FALSE(device.open(1));
    EXPECT_TRUE(device.close());
    // After the refusal the device asked the peer for its message, and close still closes the
    // refused peer.
    EXPECT_THAT(peers::takeCalls(peers::kBluetooth), ::testing::EndsWith("getLastErrorMessage\nclose"));
}

TEST_F(BluetoothPeer, OpenFailures)
{
    {
        PBluetooth noAddress;
        // Without an address the open stops before any peer is built.
        EXPECT_FALSE(noAddress.open(1));
        EXPECT_EQ("2 no device address set", describe(noAddress.getLastError()));
        EXPECT_EQ("", peers::takeCalls(peers::kBluetooth));
    }
    {
        peers::scriptOpen(peers::kBluetooth, "refuse", "paired device not found");
        PBluetooth device(PString("AA:BB"));
        EXPECT_FALSE(device.open(1));
        EXPECT_EQ("2 paired device not found", describe(device.getLastError()));
        // The peer's message comes with code 2 and the Android module name.
        EXPECT_EQ("piodevice/PBluetooth_android", device.getLastError().module().toStdString());
    }
    {
        // A second refusal reports the stored error without asking the peer.
        peers::scriptOpen(peers::kBluetooth, "refuse");
        PBluetooth device(PString("AA:BB"));
        EXPECT_FALSE(device.open(1));
        // Without a message from the peer the error is code 200 with this fixed text.
        EXPECT_EQ("200 Failed to open bluetooth device. Check connection.", describe(device.getLastError()));
        peers::takeCalls(peers::kBluetooth);
        EXPECT_FALSE(device.open(1));
        // The second open reuses the refused peer: only the open call, with no new activity and no
        // message request.
        EXPECT_EQ("open address=AA:BB;flags=1;", peers::takeCalls(peers::kBluetooth));
        EXPECT_EQ("200 Failed to open bluetooth device. Check connection.", describe(device.getLastError()));
    }
    {
        PJNIHelper::disconnect();
        PBluetooth device(PString("AA:BB"));
        EXPECT_FALSE(device.open(1));
        EXPECT_EQ("2 JNI not connected", describe(device.getLastError()));
    }
}

TEST_F(BluetoothPeer, ReadBufferOpensWhateverThePeerAnswers)
{
    peers::scriptOpen(peers::kBluetooth, "refuse");
    PBluetooth device(PString("AA:BB"));
    EXPECT_FALSE(device.open(1));
    EXPECT_EQ(0u, device.availibleBytes());
    jbyteArray bytes = str2jbyteArray(jvm::env(), "abc");
    // The entry finds the device by its registry handle and buffers the data although the open was
    // refused.
    Java_com_brasq_piodevice_PBluetooth_PBluetoothDataSend(jvm::env(), nullptr, PJavaPeerRegistry::handle(&device),
                                                           bytes);
    // A local reference made outside a Java call lives until the thread detaches, so it is deleted
    // here.
    jvm::env()->DeleteLocalRef(bytes);
    EXPECT_EQ(3u, device.availibleBytes());
}

TEST_F(BluetoothPeer, LastErrorWithoutAStoredOneAsksThePeer)
{
    PBluetooth device(PString("AA:BB"));
    // Before any open there is no peer to ask.
    EXPECT_EQ("2 Current object is invalid", describe(device.getLastError()));
    ASSERT_TRUE(device.open(1));
    EXPECT_EQ(0, device.getLastError().code());
    // With no stored error after a good open, getLastError asks the peer: its message with code 2
    // and method getLastError.
    peers::scriptOpen(peers::kBluetooth, "accept", "link lost");
    EXPECT_EQ("2 link lost", describe(device.getLastError()));
    EXPECT_EQ("getLastError", device.getLastError().method().toStdString());
}

TEST_F(BluetoothPeer, MovedDeviceTakesItsConnectionAlong)
{
    PBluetooth first(PString("AA:BB"));
    ASSERT_TRUE(first.open(1));
    // The move leaves first closed and without the peer.
    PBluetooth second(std::move(first));
    EXPECT_FALSE(first.isOpen());
    peers::deliver(peers::kBluetooth, "abc");
    peers::drain(peers::kBluetooth);
    // Data for the moved peer reaches second's buffer; first reads nothing.
    EXPECT_EQ("abc", text(second.readAll()));
    EXPECT_EQ("", text(first.readAll()));
}

TEST_F(BluetoothPeer, WriteGoesToThePeer)
{
    PBluetooth device(PString("AA:BB"));
    // Writing to an unopened device writes 0 bytes and sets code 200.
    EXPECT_EQ(0u, device.write("a", 1));
    EXPECT_EQ("200 device not opened", describe(device.getLastError()));
    ASSERT_TRUE(device.open(1));
    peers::takeCalls(peers::kBluetooth);
    EXPECT_EQ(2u, device.write("hi", 2));
    // The bytes go to the peer as hex: 'h' is 0x68 and 'i' 0x69.
    EXPECT_EQ("write 6869", peers::takeCalls(peers::kBluetooth));
}

TEST_F(BluetoothPeer, ChunksBecomeEventsAndLogLines)
{
    PBluetooth device(PString("AA:BB"));
    device.setParameter(PString("alias"), PVariant("scanner"));
    collect(device);
    std::mutex mutex;
    std::vector<std::string> lines;
    ASSERT_TRUE(device.open(1));
    // "12" arrives before the handler is set, so it makes an event but no log line.
    peers::deliver(peers::kBluetooth, "12");
    peers::drain(peers::kBluetooth);
    device.setDebugMessageHandler([&](const DebugMessageContext&, const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    });
    peers::deliver(peers::kBluetooth, "abc");
    // An empty chunk still makes an event.
    peers::deliver(peers::kBluetooth, "");
    peers::drain(peers::kBluetooth);

    // Events keep delivery order; dev_id is the address and dev_alias comes from the alias
    // parameter.
    EXPECT_THAT(events.bytes(), ElementsAre("12", "abc", ""));
    EXPECT_EQ("AA:BB", events.value(1, "dev_id").toStdString());
    EXPECT_EQ("bluetooth", events.value(1, "dev_type").toStdString());
    EXPECT_EQ("scanner", events.value(1, "dev_alias").toStdString());
    // Two lines per chunk: its size with its base64, then its text.
    EXPECT_THAT(lines, ElementsAre("obtained data size: 3; base64:YWJj", "data obtained: abc",
                                   "obtained data size: 0; base64:", "data obtained: "));
    // The chunks also fill the read buffer, where the empty one adds nothing.
    EXPECT_EQ("12abc", text(device.readAll()));
}

// Also run with the peer of applications whose listing takes no Activity.
TEST_F(BluetoothPeer, BluetoothListComesFromThePeerClass)
{
    JNIEnv* env = jvm::env();
    jclass peerClass = jvm::findClass(peers::kBluetooth);
    // For an absent method GetStaticMethodID returns null and leaves a NoSuchMethodError pending,
    // which ExceptionClear removes before the next JNI call.
    const bool withActivity =
        env->GetStaticMethodID(peerClass, "availibleDevicesEx", "(Landroid/app/Activity;)Ljava/lang/String;") != nullptr;
    env->ExceptionClear();
    env->DeleteLocalRef(peerClass);
    const std::string method = withActivity ? "availibleDevicesEx" : "availibleDevices";

    // Devices are split by ";" and fields by "#"; each field is a key, ":" and a base64 value.
    const std::string one = "address:" + b64("00:11") + "#info:" + b64("Scanner [SPP]");
    const std::string two = "info:" + b64("Printer") + "#address:" + b64("00:22") + "#junk#a:b:c#other:" + b64("x");
    const std::string three = "info:" + b64("[SPP] x") + "#address:" + b64("00:33") + "#address:" + b64("00:34");
    peers::scriptList(peers::kBluetooth, one + ";" + two + ";" + three + ";;;");
    const std::vector<PBluetoothDeviceInfo> devices = PBluetooth::availibleDevices();
    EXPECT_EQ(method, peers::takeCalls(peers::kBluetooth));
    ASSERT_EQ(5u, devices.size());
    EXPECT_EQ("00:11", devices[0].value(PString("address")).toStdString());
    EXPECT_EQ("Scanner [SPP]", devices[0].value(PString("info")).toStdString());
    // name is the info text before "[", without the space.
    EXPECT_EQ("Scanner", devices[0].value(PString("name")).toStdString());
    // Without "[", or with "[" first, no name; unknown keys and malformed fields are ignored.
    EXPECT_EQ(2u, devices[1].keys().size());
    EXPECT_FALSE(devices[1].value(PString("name")).isValid());
    EXPECT_FALSE(devices[2].value(PString("name")).isValid());
    EXPECT_EQ("00:34", devices[2].value(PString("address")).toStdString()) << "the later field wins";
    // Two ";" in a row: a device without keys; the last ";" adds none.
    EXPECT_TRUE(devices[3].keys().empty());
    EXPECT_TRUE(devices[4].keys().empty());

    // A peer that throws gives an empty list, as does a lost JNI connection.
    peers::scriptList(peers::kBluetooth, "!throw");
    EXPECT_TRUE(PBluetooth::availibleDevices().empty());
    PJNIHelper::disconnect();
    EXPECT_TRUE(PBluetooth::availibleDevices().empty());
}
