// The serial port of the Android build with the application's peer as the tests play it; and what
// every peer device shares: the handle and the registry its native entries go through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "PBluetooth.h"
#include "PBroadcastReceaver.h"
#include "PSerialPort.h"
#include "PTcpSocket.h"
#include "PUdpSocket.h"
#include "PeerFixture.h"
#include "SerialPortInfo.h"

// Declared here so the test can call the native entry directly, as the Java peer would, with any
// handle it chooses.
extern "C" void Java_com_brasq_piodevice_PSerialPort_PSerialPortStoreData(JNIEnv*, jobject, jlong, jbyteArray);

namespace {

using ::testing::ElementsAre;

// Copies the bytes into a Java array and calls the serial entry with the registry handle of
// `device`, which may be null or another class's device. The local reference is then freed.
void storeData(const void* device, const std::string& bytes)
{
    jbyteArray array = str2jbyteArray(jvm::env(), bytes);
    Java_com_brasq_piodevice_PSerialPort_PSerialPortStoreData(jvm::env(), nullptr, PJavaPeerRegistry::handle(device), array);
    jvm::env()->DeleteLocalRef(array);
}

// A port with common defaults. dataBits is narrowed to signed char as the constructor takes it,
// and flow control is always none.
std::unique_ptr<PSerialPort> port(const char* id = "ttyS1", int speed = 9600, int dataBits = 8,
                                  PSerialPort::StopBits stopBits = PSerialPort::OneStop,
                                  PSerialPort::Parity parity = PSerialPort::NoParity)
{
    return std::unique_ptr<PSerialPort>(new PSerialPort(id, speed, static_cast<signed char>(dataBits), stopBits,
                                                        parity, PSerialPort::NoFlowControl));
}

} // namespace

using SerialPeer = PeerDevices;

// Mode 0x101 reaches the peer as flags=257, its decimal value. TwoStop goes out as 3 and
// EvenParity as 2.
TEST_F(SerialPeer, OpenHandsThePeerTheSettingsAndTheMode)
{
    const struct {
        PSerialPort::StopBits stopBits;
        PSerialPort::Parity parity;
        int mode;
        const char* expected;
    } cases[] = {
        {PSerialPort::OneStop, PSerialPort::NoParity, 1,
         "portid=ttyS1;speed=9600;data_bits=8;stop_bits=1;parity=0;flags=1;"},
        // The page's stop-bits values 0 and 2 travel one higher.
        {PSerialPort::TwoStop, PSerialPort::EvenParity, 0x101,
         "portid=ttyS1;speed=9600;data_bits=8;stop_bits=3;parity=2;flags=257;"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<PSerialPort> serial = port("ttyS1", 9600, 8, c.stopBits, c.parity);
        ASSERT_TRUE(serial->open(c.mode)) << c.expected;
        EXPECT_TRUE(serial->isOpen());
        // The first open makes the peer, which is recorded with the device's handle, and then
        // opens it.
        EXPECT_EQ("new activity " + handleText(serial.get()) + "\nopen " + c.expected, peers::takeCalls(peers::kSerialPort));
        EXPECT_EQ(c.mode, serial->openFlags());
        // Open again: answered at once, without asking the peer.
        EXPECT_TRUE(serial->open(c.mode));
        EXPECT_EQ("", peers::takeCalls(peers::kSerialPort));
        // Destroying an open port closes its peer.
        serial.reset();
        EXPECT_EQ("close", peers::takeCalls(peers::kSerialPort));
    }
}

// The peer's refusal text becomes the message with code 2. An empty text, or a Java exception,
// falls back to code 200 and a fixed message.
TEST_F(SerialPeer, RefusedOpenTellsThePeersReason)
{
    const struct {
        const char* answer;
        const char* text;
        int code;
        const char* message;
    } cases[] = {
        {"refuse", "port busy", 2, "port busy"},
        {"refuse", "", 200, "Failed to open port. Check connection."},
        // A Java exception makes the call answer false, with nothing more known.
        {"throw", "", 200, "Failed to open port. Check connection."},
    };
    for (const auto& c : cases) {
        peers::scriptOpen(peers::kSerialPort, c.answer, c.text);
        std::unique_ptr<PSerialPort> serial = port();
        EXPECT_FALSE(serial->open(1)) << c.answer;
        EXPECT_FALSE(serial->isOpen());
        EXPECT_EQ(std::to_string(c.code) + " " + c.message, describe(serial->getLastError()));
        // Errors name this module whatever their cause.
        EXPECT_EQ("piodevice/PSerialPort_p_android", serial->getLastError().module().toStdString());
    }
    // The calls of the refused opens are taken, so nothing recorded is left over.
    peers::takeCalls(peers::kSerialPort);
}

// A speed that is no rate is refused as a port that cannot open, and the peer is never asked.
TEST_F(SerialPeer, SpeedThatIsNoRateNeverReachesThePeer)
{
    // INT_MIN is written as -2147483647 - 1 because 2147483648 does not fit in int before the
    // minus applies.
    for (const int speed : {0, -5, -2147483647 - 1}) {
        SCOPED_TRACE(speed);
        std::unique_ptr<PSerialPort> serial = port("ttyS1", speed);
        EXPECT_FALSE(serial->open(1));
        EXPECT_FALSE(serial->isOpen());
        EXPECT_EQ("200 Failed to open port. Check connection.", describe(serial->getLastError()));
        EXPECT_EQ("", peers::takeCalls(peers::kSerialPort));
    }
    // A real rate still opens, so the refusals above came from the speed alone.
    std::unique_ptr<PSerialPort> serial = port("ttyS1", 115200);
    ASSERT_TRUE(serial->open(1));
    EXPECT_NE(std::string::npos, peers::takeCalls(peers::kSerialPort).find("open portid=ttyS1;speed=115200;"));
}

TEST_F(SerialPeer, OpenKeepsEarlierErrorsUntilANewOneComes)
{
    std::unique_ptr<PSerialPort> serial = port();
    peers::scriptOpen(peers::kSerialPort, "refuse", "first");
    EXPECT_FALSE(serial->open(1));
    peers::scriptOpen(peers::kSerialPort, "refuse", "second");
    EXPECT_FALSE(serial->open(1));
    EXPECT_EQ("2 second", describe(serial->getLastError()));
    peers::scriptOpen(peers::kSerialPort, "accept");
    EXPECT_TRUE(serial->open(1));
    // A successful open does not clear the error that the second refusal left.
    EXPECT_EQ("2 second", describe(serial->getLastError()));
    // One peer for all three.
    EXPECT_EQ(1, peers::livePeers(peers::kSerialPort));
}

TEST_F(SerialPeer, WithoutTheBridgeNothingIsAsked)
{
    // With the bridge disconnected, open fails with code 2 and records no call at all, not even a
    // construction.
    PJNIHelper::disconnect();
    std::unique_ptr<PSerialPort> serial = port();
    EXPECT_FALSE(serial->open(1));
    EXPECT_EQ("2 JNI not connected", describe(serial->getLastError()));
    EXPECT_EQ("", peers::takeCalls(peers::kSerialPort));
}

TEST_F(SerialPeer, PeerThatCouldNotBeMadeIsTriedAgainNotReplaced)
{
    // The peer's construction is scripted to fail. Both opens fail, and the calls show one
    // construction for the device's handle and no open.
    peers::scriptConstructor(peers::kSerialPort, true);
    std::unique_ptr<PSerialPort> serial = port();
    EXPECT_FALSE(serial->open(1));
    EXPECT_FALSE(serial->open(1));
    EXPECT_EQ("new activity " + handleText(serial.get()), peers::takeCalls(peers::kSerialPort));
}

TEST_F(SerialPeer, CloseAsksThePeerOnlyWhileOpen)
{
    std::unique_ptr<PSerialPort> serial = port();
    // Closing a port that never opened answers true without a peer call.
    EXPECT_TRUE(serial->close());
    EXPECT_EQ("", peers::takeCalls(peers::kSerialPort));
    ASSERT_TRUE(serial->open(1));
    peers::takeCalls(peers::kSerialPort);
    // Two closes after one open make a single "close" call.
    EXPECT_TRUE(serial->close());
    EXPECT_TRUE(serial->close());
    EXPECT_FALSE(serial->isOpen());
    EXPECT_EQ("close", peers::takeCalls(peers::kSerialPort));
    // The peer stays for the next open.
    ASSERT_TRUE(serial->open(1));
    // The reopen shows no "new activity" line, so the serial peer kept from before is reused.
    EXPECT_EQ("open portid=ttyS1;speed=9600;data_bits=8;stop_bits=1;parity=0;flags=1;",
              peers::takeCalls(peers::kSerialPort));
}

TEST_F(SerialPeer, WriteGoesToThePeer)
{
    std::unique_ptr<PSerialPort> serial = port();
    // Writing before open gives 0 and sets code 200.
    EXPECT_EQ(0u, serial->write("abc", 3));
    EXPECT_EQ("200 device not opened", describe(serial->getLastError()));

    ASSERT_TRUE(serial->open(1));
    // The error is cleared, so the check below sees only what the writes set.
    serial->setLastError(PError());
    EXPECT_EQ(3u, serial->write("abc", 3));
    peers::scriptWrite(peers::kSerialPort, "refuse");
    EXPECT_EQ(0u, serial->write("\x01\xff", 2));
    peers::scriptWrite(peers::kSerialPort, "throw");
    EXPECT_EQ(0u, serial->write("z", 1));
    EXPECT_EQ(0, serial->getLastError().code()) << "a refusal is no error";
    const std::string calls = peers::takeCalls(peers::kSerialPort);
    // Bytes go to the peer as uppercase hex, two digits each: "abc" is 616263, "\x01\xff" is 01FF
    // and "z" is 7A.
    EXPECT_NE(std::string::npos, calls.find("write 616263\nwrite 01FF\nwrite 7A")) << calls;

    // A thread the bridge never attached is attached for the call.
    peers::scriptWrite(peers::kSerialPort, "accept");
    unsigned long written = 0;
    // The write comes from a fresh std::thread and is joined before the check.
    std::thread([&] { written = serial->write("x", 1); }).join();
    EXPECT_EQ(1u, written);
}

TEST_F(SerialPeer, ChunksFromThePeersThreadBecomeEvents)
{
    std::unique_ptr<PSerialPort> serial = port("ttyUSB0");
    // The alias parameter comes back in each event as dev_alias.
    serial->setParameter(PString("alias"), PVariant("COM2"));
    collect(*serial);
    ASSERT_TRUE(serial->open(1));
    peers::deliver(peers::kSerialPort, "123\r45");
    peers::deliver(peers::kSerialPort, "");
    peers::deliver(peers::kSerialPort, "6\r");
    // Drained before checking, so all three deliveries have been handled.
    peers::drain(peers::kSerialPort);
    // An empty chunk makes no event.
    EXPECT_THAT(events.bytes(), ElementsAre("123\r45", "6\r"));
    EXPECT_EQ(17, events.type(0));
    EXPECT_EQ("ttyUSB0", events.value(0, "dev_id").toStdString());
    EXPECT_EQ("serial", events.value(0, "dev_type").toStdString());
    EXPECT_EQ("COM2", events.value(0, "dev_alias").toStdString());
    EXPECT_EQ(0, events.value(0, "dev_state").toInt());
    // Opened with the read flag alone, the buffer stayed closed.
    EXPECT_EQ(0u, serial->availibleBytes());
}

TEST_F(SerialPeer, BufferFlagKeepsChunksForReading)
{
    std::unique_ptr<PSerialPort> serial = port();
    // Mode 0x101 also keeps the chunks in the buffer, so readAll returns them.
    ASSERT_TRUE(serial->open(0x101));
    peers::deliver(peers::kSerialPort, "abc");
    peers::drain(peers::kSerialPort);
    EXPECT_EQ("abc", text(serial->readAll()));
}

TEST_F(SerialPeer, EntriesReachOnlyLiveDevicesOfTheirClass)
{
    std::unique_ptr<PSerialPort> serial = port();
    collect(*serial);
    // A Bluetooth device with a counting callback. Its handle, given to the serial entry, must not
    // reach it.
    PBluetooth bluetooth(PString("00:11"));
    int bluetoothEvents = 0;
    bluetooth.setCallback([&](PEvent*) { ++bluetoothEvents; });
    // A device has a handle from its first peer on.
    EXPECT_EQ(0, PJavaPeerRegistry::handle(serial.get()));
    ASSERT_TRUE(serial->open(1));
    ASSERT_TRUE(bluetooth.open(1));

    // The null handle and the Bluetooth device's handle reach nothing through the serial entry.
    // Only the serial port's own handle makes an event.
    storeData(nullptr, "x");
    storeData(&bluetooth, "x");
    EXPECT_EQ(0, bluetoothEvents);
    EXPECT_EQ(0u, events.eventCount());
    storeData(serial.get(), "y");
    EXPECT_EQ(1u, events.eventCount());

    // A peer that delivers after its device went.
    peers::deliverLate(peers::kSerialPort, "late");
    // The port is destroyed while the delivery is held. After the release the count stays at 1.
    serial.reset();
    peers::releaseLate(peers::kSerialPort);
    EXPECT_EQ(1u, events.eventCount());
}

// A device built where a destroyed one was has the same address; its predecessor's peer must
// not reach it.
TEST_F(SerialPeer, LateDeliveryFromADestroyedPortsPeerMissesThePortBuiltInItsPlace)
{
    // Aligned raw storage lets two ports be built at one address with placement new. Each is
    // therefore destroyed by an explicit destructor call.
    alignas(PSerialPort) unsigned char place[sizeof(PSerialPort)];
    const auto build = [&place] {
        return new (place) PSerialPort("ttyS1", 9600, 8, PSerialPort::OneStop, PSerialPort::NoParity,
                                       PSerialPort::NoFlowControl);
    };
    PSerialPort* old = build();
    ASSERT_TRUE(old->open(1));
    // handleIn reads the handle the peer was made with. The new port's handle must differ from the
    // old one although the address is the same, so a handle is not the address alone.
    const long long oldHandle = peers::handleIn(peers::takeCalls(peers::kSerialPort));
    peers::deliverLate(peers::kSerialPort, "old");
    old->~PSerialPort();

    PSerialPort* current = build();
    ASSERT_EQ(static_cast<void*>(old), static_cast<void*>(current));
    collect(*current);
    ASSERT_TRUE(current->open(1));
    const long long currentHandle = peers::handleIn(peers::takeCalls(peers::kSerialPort));
    EXPECT_NE(0, currentHandle);
    EXPECT_NE(oldHandle, currentHandle);
    peers::releaseLate(peers::kSerialPort);
    EXPECT_EQ(0u, events.eventCount());

    // The new port's own peer still reaches it.
    peers::deliver(peers::kSerialPort, "new");
    peers::drain(peers::kSerialPort);
    ASSERT_EQ(1u, events.eventCount());
    EXPECT_EQ("new", events.bytes()[0]);
    current->~PSerialPort();
}

namespace {

// Every peer device, opened with the mode 1 that reads into the buffer where the device has one.
struct PeerDeviceKind
{
    // The peer class whose calls and deliveries this kind uses.
    const char* peerClass;
    std::function<std::unique_ptr<PIOCustomDevice>()> make;
    // Whether close releases the peer and the next open makes another.
    bool newPeerEachOpen;
};

// Bluetooth and TCP are the kinds that make a new peer on each open; the other three keep theirs.
const PeerDeviceKind kPeerDeviceKinds[] = {
    {peers::kSerialPort, [] { return std::unique_ptr<PIOCustomDevice>(port()); }, false},
    {peers::kBluetooth, [] { return std::unique_ptr<PIOCustomDevice>(new PBluetooth(PString("AA:BB"))); }, true},
    {peers::kReceiver,
     [] {
         std::unique_ptr<PBroadcastReceaver> r(new PBroadcastReceaver(PString("act")));
         // The receiver is given one field description: "f" with type 9.
         r->setFieldsDesc({PBroadcastDataField(PString("f"), 9)});
         return std::unique_ptr<PIOCustomDevice>(std::move(r));
     },
     false},
    {peers::kTcpSocket, [] { return std::unique_ptr<PIOCustomDevice>(new PTcpSocket(PString("h"), 1)); }, true},
    {peers::kUdpSocket,
     [] {
         std::unique_ptr<PUdpSocket> socket(new PUdpSocket);
         socket->setAddress(PString("h"));
         return std::unique_ptr<PIOCustomDevice>(std::move(socket));
     },
     false},
};

} // namespace

// What a peer delivers after its close belongs to no one: not to the closed device, not to the
// device opened again with a new peer of its own. Where the peer stays for the next open, only
// the peer's own close keeps its late deliveries out of that open.
TEST_F(SerialPeer, LateDeliveryOfAClosedPeerReachesNothing)
{
    for (const PeerDeviceKind& kind : kPeerDeviceKinds) {
        SCOPED_TRACE(kind.peerClass);
        std::unique_ptr<PIOCustomDevice> device = kind.make();
        EventCollector seen;
        device->setCallback([&](PEvent* event) { seen.onEvent(event); });
        ASSERT_TRUE(device->open(1));
        const long long first = peers::handleIn(peers::takeCalls(kind.peerClass));
        peers::deliverLate(kind.peerClass, "old");
        // Close falls between starting the late delivery and its release.
        device->close();
        if (kind.newPeerEachOpen) {
            ASSERT_TRUE(device->open(1));
            // Kinds with a new peer per open reopen before the release, and the new peer has a
            // different handle.
            EXPECT_NE(first, peers::handleIn(peers::takeCalls(kind.peerClass)));
        }
        peers::releaseLate(kind.peerClass);
        EXPECT_EQ(0u, seen.eventCount());
        // The late chunk is neither an event nor buffered data.
        EXPECT_EQ("", text(device->readAll()));

        // The open peer still reaches its device.
        if (!kind.newPeerEachOpen) {
            // Kinds that keep their peer reopen only after the release, so the late chunk found
            // the device closed.
            ASSERT_TRUE(device->open(1));
        }
        peers::deliver(kind.peerClass, "new");
        peers::drain(kind.peerClass);
        // Exactly one event: the one from "new", none from "old".
        EXPECT_EQ(1u, seen.eventCount());
    }
}

// A delivery in progress ends before close or destruction answer: it never reaches the next open,
// nor a device that is gone.
TEST_F(SerialPeer, CloseAndDestructionWaitForADeliveryInProgress)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destruction" : "close");
        std::unique_ptr<PSerialPort> serial = port();
        std::atomic<bool> entered{false};
        std::atomic<bool> returned{false};
        // The callback marks entry, then sleeps 200 ms before marking return. Close or destruction
        // must therefore block for the rest of that sleep.
        serial->setCallback([&](PEvent*) {
            entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            returned = true;
        });
        ASSERT_TRUE(serial->open(1));
        peers::deliver(peers::kSerialPort, "x");
        // Spins until the callback has started, so close or destruction meets a delivery in
        // progress.
        while (!entered)
            std::this_thread::yield();
        if (destroy)
            serial.reset();
        else
            serial->close();
        // True only if close or destruction waited for the callback to return.
        EXPECT_TRUE(returned);
        // Destroys the port in the close case; in the destruction case the pointer is already
        // empty.
        serial.reset();
    }
}

TEST_F(SerialPeer, DestructionReleasesThePeer)
{
    {
        std::unique_ptr<PSerialPort> serial = port();
        ASSERT_TRUE(serial->open(1));
        EXPECT_EQ(1, peers::livePeers(peers::kSerialPort));
    }
    // Leaving the scope destroyed the open port, so its last peer call is "close". The collection
    // then finds no live peer.
    EXPECT_THAT(peers::takeCalls(peers::kSerialPort), ::testing::EndsWith("\nclose"));
    jvm::collectGarbage();
    EXPECT_EQ(0, peers::livePeers(peers::kSerialPort));
}

TEST_F(SerialPeer, PortListComesFromThePeerClassAtEachCall)
{
    const struct {
        const char* list;
        std::vector<std::string> names;
    } cases[] = {
        {"dHR5UzE=;dHR5VVNCMA==;", {"ttyS1", "ttyUSB0"}},
        {"YQ==;;Yg==", {"a", "", "b"}},
        {"", {}},
        {"!throw", {}},
    };
    for (const auto& c : cases) {
        peers::scriptList(peers::kSerialPort, c.list);
        std::vector<std::string> names;
        for (const PString& name : PSerialPort::getAvailiblePorts())
            names.push_back(name.toStdString());
        EXPECT_EQ(c.names, names) << c.list;
    }
    // Four calls for four lists: each call asks the peer class again.
    EXPECT_EQ("availibleDevices\navailibleDevices\navailibleDevices\navailibleDevices",
              peers::takeCalls(peers::kSerialPort));

    peers::scriptList(peers::kSerialPort, "dHR5UzE=;dHR5VVNCMA==;");
    // Ports are numbered from 1 in listing order and described as COM plus that number.
    const std::vector<SerialPortInfo> ports = getAvailibleSerialPorts();
    ASSERT_EQ(2u, ports.size());
    EXPECT_EQ(1, ports[0].index);
    EXPECT_EQ("ttyS1", ports[0].name.toStdString());
    EXPECT_EQ("COM1", ports[0].description.toStdString());
    EXPECT_EQ(2, ports[1].index);
    EXPECT_EQ("ttyUSB0", ports[1].name.toStdString());
    EXPECT_EQ("COM2", ports[1].description.toStdString());

    PJNIHelper::disconnect();
    // Without the bridge the list is empty.
    EXPECT_TRUE(PSerialPort::getAvailiblePorts().empty());
}

TEST_F(SerialPeer, PortDescriptionsComeFromTheDevicesXml)
{
    // The second argument is the devices XML. Every element under the Devices root becomes an
    // entry, whatever its name, so the Other element counts too.
    peers::scriptList(peers::kSerialPort, "",
                      "<Devices><Device id=\"1\" productId=\"p\" vendorId=\"v\" manufacturerName=\"m\" "
                      "productName=\"n\" serialNumber=\"s\" deviceName=\"/dev/a\"/>"
                      "<Other id=\"2\" deviceName=\"/dev/b\"/></Devices>");
    const std::vector<PSerialPort::PortInfo> devices = PSerialPort::getAvailiblePortsInfo();
    ASSERT_EQ(2u, devices.size());
    EXPECT_EQ("s", devices[0].value(PString("serialNumber")).toStdString());
    EXPECT_EQ("/dev/b", devices[1].value(PString("deviceName")).toStdString());
    // Every key is there; a missing attribute is an empty value.
    EXPECT_EQ(7u, devices[1].keys().size());
    // The key is present with an empty value, so the default 1 is not used and the value is
    // invalid.
    EXPECT_FALSE(devices[1].value(PString("serialNumber"), PVariant(1)).isValid());

    // A different root, an unclosed root or no text each give no entries.
    for (const char* info : {"<List><Device id=\"1\"/></List>", "<Devices>", ""}) {
        peers::scriptList(peers::kSerialPort, "", info);
        EXPECT_TRUE(PSerialPort::getAvailiblePortsInfo().empty()) << info;
    }
}
