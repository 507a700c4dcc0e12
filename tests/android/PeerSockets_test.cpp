// The TCP and UDP sockets of the Android build with the application's peers as the tests play
// them. Nothing in the driver opens them; what they share is checked on both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>

#include "PTcpSocket.h"
#include "PUdpSocket.h"
#include "PeerFixture.h"

namespace {

using ::testing::ElementsAre;

// One socket class behind the operations both have.
struct SocketKind
{
    // Streamed into failure messages and passed to SCOPED_TRACE, so a failure shows which of the
    // two socket classes it came from.
    const char* name;
    // Passed to the peers controls such as takeCalls, scriptOpen and deliver, to address the Java
    // peer class of this socket kind.
    const char* peerClass;
    // Builds an unopened socket for the address. Both kinds report port 5000 in their open record,
    // as the first test expects.
    std::function<std::unique_ptr<PIOCustomDevice>(const char* address)> make;
    // The description expected when the peer refuses an open without giving a message of its own.
    const char* refused;
};

// TCP must stay at index 0 and UDP at index 1, because OpenFailures picks the kinds by index.
const SocketKind kKinds[] = {
    {"tcp", peers::kTcpSocket,
     [](const char* address) {
         return std::unique_ptr<PIOCustomDevice>(new PTcpSocket(PString(address), 5000));
     },
     "200 Failed to open tcp socket. Check connection."},
    {"udp", peers::kUdpSocket,
     [](const char* address) {
         // UDP is built without an address and gets it set afterwards, unlike TCP, which takes
         // address and port in its constructor.
         std::unique_ptr<PUdpSocket> socket(new PUdpSocket);
         socket->setAddress(PString(address));
         return std::unique_ptr<PIOCustomDevice>(std::move(socket));
     },
     "200 Failed to open udp socket. Check connection."},
};

} // namespace

using SocketPeer = PeerDevices;

// The first open of a socket creates its peer, so the record starts with "new activity" and the
// socket's handle. A timeout set between close and the next open shows up in that open, so
// parameters are read at open time.
TEST_F(SocketPeer, OpenHandsThePeerTimeoutAddressPortAndMode)
{
    for (const SocketKind& kind : kKinds) {
        std::unique_ptr<PIOCustomDevice> socket = kind.make("10.0.0.7");
        ASSERT_TRUE(socket->open(3)) << kind.name;
        EXPECT_TRUE(socket->isOpen());
        // With the defaults and mode 3, the record reads timeout=5000, the given address, port
        // 5000 and flags=3 in a single open line.
        EXPECT_EQ("new activity " + handleText(socket.get()) + "\nopen timeout=5000;address=10.0.0.7;port=5000;flags=3;",
                  peers::takeCalls(kind.peerClass));
        socket->close();
        socket->setParameter(PString("timeout"), PVariant(250));
        ASSERT_TRUE(socket->open(1));
        // EndsWith is used because the record now also holds the close and may hold other calls
        // before the reopen.
        EXPECT_THAT(peers::takeCalls(kind.peerClass), ::testing::EndsWith("open timeout=250;address=10.0.0.7;port=5000;flags=1;"));
    }
}

TEST_F(SocketPeer, OpenFailures)
{
    for (const SocketKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        // A refusal that carries a message makes open fail with code 2 and the peer's own text.
        peers::scriptOpen(kind.peerClass, "refuse", "connection refused");
        std::unique_ptr<PIOCustomDevice> socket = kind.make("h");
        EXPECT_FALSE(socket->open(1));
        EXPECT_EQ("2 connection refused", describe(socket->getLastError()));
        // The stored error names getLastError as its method, unlike errors that the peer reports
        // later, which name StoreError.
        EXPECT_EQ("getLastError", socket->getLastError().method().toStdString());
        // Without a message, each kind falls back to its own code-200 text. That text differs from
        // the earlier one only if open cleared the previous error first.
        peers::scriptOpen(kind.peerClass, "refuse");
        EXPECT_FALSE(socket->open(1));
        EXPECT_EQ(kind.refused, describe(socket->getLastError())) << "each open clears the last error first";
        // An empty address fails the open even while the bridge is connected.
        EXPECT_FALSE(kind.make("")->open(1));
    }
    // Without address and bridge, TCP reports the bridge, UDP the address.
    PJNIHelper::disconnect();
    std::unique_ptr<PIOCustomDevice> tcp = kKinds[0].make("");
    std::unique_ptr<PIOCustomDevice> udp = kKinds[1].make("");
    EXPECT_FALSE(tcp->open(1));
    EXPECT_FALSE(udp->open(1));
    EXPECT_EQ("2 JNI not connected", describe(tcp->getLastError()));
    EXPECT_EQ("2 no device address set", describe(udp->getLastError()));
}

TEST_F(SocketPeer, OpenWithoutBuffersIsNoOpenSocket)
{
    for (const SocketKind& kind : kKinds) {
        std::unique_ptr<PIOCustomDevice> socket = kind.make("h");
        // A mode of 0x100 alone makes open report success, yet the socket is not open afterwards.
        EXPECT_TRUE(socket->open(0x100)) << kind.name;
        EXPECT_FALSE(socket->isOpen());
    }
}

TEST_F(SocketPeer, BroadcastOpensForWritingOnly)
{
    const struct {
        int mode;
        const char* expected;
    } cases[] = {{1, "open timeout=5000;address=BROADCAST;port=9100;flags=2;"},
                 {7, "open timeout=5000;address=BROADCAST;port=9100;flags=6;"}};
    for (const auto& c : cases) {
        PUdpSocket socket;
        EXPECT_TRUE(socket.broadcast(9100, c.mode));
        EXPECT_THAT(peers::takeCalls(peers::kUdpSocket), ::testing::EndsWith(c.expected));
    }
    PUdpSocket bound;
    EXPECT_TRUE(bound.bindTo(PString("0.0.0.0"), 7000, 1));
    EXPECT_THAT(peers::takeCalls(peers::kUdpSocket), ::testing::EndsWith("address=0.0.0.0;port=7000;flags=1;"));

    PTcpSocket tcp;
    EXPECT_TRUE(tcp.connectToHost(PString("h"), 80, 1));
    // Connecting an open socket again closes the first connection and then creates a new peer for
    // the second one, as the record checked below shows.
    EXPECT_TRUE(tcp.connectToHost(PString("h2"), 81, 1));
    // With a timeout of 0 this still reports success straight after connectToHost.
    EXPECT_TRUE(tcp.waitForConnected(0));
    EXPECT_EQ("h2", tcp.address().toStdString());
    EXPECT_EQ(81, tcp.port());
    EXPECT_THAT(peers::takeCalls(peers::kTcpSocket), ::testing::EndsWith("close\nnew activity " + handleText(&tcp) +
                                                                         "\nopen timeout=5000;address=h2;port=81;flags=1;"));
}

TEST_F(SocketPeer, ReportedErrorClosesTheSocketAndWakesAReader)
{
    for (const SocketKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<PIOCustomDevice> socket = kind.make("h");
        EventCollector reported;
        socket->setErrorCallback([&](const PError& error) { reported.onError(error); });
        ASSERT_TRUE(socket->open(1));
        // The reader waits with -1, that is, with no timeout. If the delivered error did not wake
        // it, reader.get() would block the test forever.
        std::future<bool> reader = std::async(std::launch::async, [&] { return socket->waitForReadyRead(-1); });
        peers::deliverError(kind.peerClass, 5, "reset by peer");
        EXPECT_FALSE(reader.get());
        EXPECT_FALSE(socket->isOpen());
        EXPECT_EQ("5 reset by peer", describe(socket->getLastError()));
        // An error reported by the peer is stored under a method ending in StoreError, unlike the
        // errors that open stores itself.
        EXPECT_THAT(socket->getLastError().method().toStdString(), ::testing::EndsWith("StoreError"));
        // Waits for the callback instead of checking at once.
        ASSERT_TRUE(reported.waitForErrors(1));
        EXPECT_EQ(5, reported.errors().back().code());
        // The peer is not told; the next open clears the error.
        EXPECT_THAT(peers::takeCalls(kind.peerClass), ::testing::Not(::testing::EndsWith("close")));
        EXPECT_TRUE(socket->open(1));
        EXPECT_TRUE(socket->isOpen());
    }
}

TEST_F(SocketPeer, StoredErrorClosesUntilTheNextOpen)
{
    for (const SocketKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<PIOCustomDevice> socket = kind.make("h");
        // A write before open sends nothing and stores code 200.
        EXPECT_EQ(0u, socket->write("ab", 2));
        EXPECT_EQ("200 device not opened", describe(socket->getLastError()));
        ASSERT_TRUE(socket->open(1));
        EXPECT_EQ(2u, socket->write("ab", 2));
        peers::scriptWrite(kind.peerClass, "refuse");
        // A write refused by the peer returns 0 but keeps the socket open and stores no error.
        EXPECT_EQ(0u, socket->write("ab", 2));
        EXPECT_TRUE(socket->isOpen()) << "a refusal stores nothing";
        // Each write is recorded with its bytes in hex, so "ab" appears as 6162; the refused write
        // is recorded as well.
        EXPECT_THAT(peers::takeCalls(kind.peerClass), ::testing::EndsWith("write 6162\nwrite 6162"));
        // What a failing write stores, such as a thread without a Java environment.
        socket->setLastError(PError(2, PString("JNI is not availble")));
        EXPECT_FALSE(socket->isOpen());
        EXPECT_TRUE(socket->open(1));
        EXPECT_TRUE(socket->isOpen());
    }
}

TEST_F(SocketPeer, ReceivedDataIsBufferedAndDelivered)
{
    // TCP takes its address and port here; UDP gets only an address and keeps its default port.
    PTcpSocket tcp(PString("h"), 1);
    PUdpSocket udp;
    udp.setAddress(PString("h"));
    collect(tcp);
    ASSERT_TRUE(tcp.open(1));
    ASSERT_TRUE(udp.open(1));
    EventCollector udpEvents;
    udp.setCallback([&](PEvent* e) { udpEvents.onEvent(e); });

    peers::deliver(peers::kTcpSocket, "ab");
    // An empty delivery still produces an event, with empty bytes, but adds nothing to the buffer,
    // so readAll below returns only "ab".
    peers::deliver(peers::kTcpSocket, "");
    // Events are checked only after drain, which the peers control offers alongside deliver.
    peers::drain(peers::kTcpSocket);
    peers::deliver(peers::kUdpSocket, "cd");
    peers::drain(peers::kUdpSocket);

    // TCP's entry takes the byte-array path: plain events of type 0.
    EXPECT_THAT(events.bytes(), ElementsAre("ab", ""));
    // The same deliver produces type 0 events on TCP and type 17 events on UDP. Both kinds carry
    // an id and a type value.
    EXPECT_EQ(0, events.type(0));
    EXPECT_EQ("tcpsocket", events.value(0, "id").toStdString());
    EXPECT_EQ("tcp", events.value(0, "type").toStdString());
    EXPECT_THAT(udpEvents.bytes(), ElementsAre("cd"));
    EXPECT_EQ(17, udpEvents.type(0));
    EXPECT_EQ("udpsocket", udpEvents.value(0, "id").toStdString());
    EXPECT_EQ("udp", udpEvents.value(0, "type").toStdString());
    EXPECT_EQ("ab", text(tcp.readAll()));
    EXPECT_EQ("cd", text(udp.readAll()));

    // The data-pointer form: a device event, and a log line per step.
    std::vector<std::string> lines;
    tcp.setDebugMessageHandler([&](const DebugMessageContext&, const std::string& line) { lines.push_back(line); });
    // Calling onReceive directly gives a type 17 event, at index 2 after the two type 0 events,
    // and writes two lines to the debug handler.
    tcp.onReceive("xyz", 3);
    EXPECT_EQ(17, events.type(2));
    EXPECT_THAT(lines, ElementsAre("PTcpSocket::onReceive data size = 3", "callback called"));
    udp.onReceive("q", 1);
    // UDP's own onReceive only buffers the data, so its event count stays at the single event from
    // the peer delivery.
    EXPECT_EQ(1u, udpEvents.eventCount()) << "UDP's own onReceive only buffers";
}

TEST_F(SocketPeer, PeersLiveAsLongAsTheirSocketSays)
{
    {
        PTcpSocket tcp(PString("h"), 1);
        PUdpSocket udp;
        udp.setAddress(PString("h"));
        ASSERT_TRUE(tcp.open(1));
        ASSERT_TRUE(udp.open(1));
        tcp.close();
        udp.close();
        // The second close still sends a close call to the peer, because UDP does so whenever it
        // holds a peer.
        udp.close();
        // Asks the VM to collect released peers before they are counted, so the counts reflect
        // what each socket still references.
        jvm::collectGarbage();
        EXPECT_EQ(0, peers::livePeers(peers::kTcpSocket)) << "TCP's close releases its peer";
        EXPECT_EQ(1, peers::livePeers(peers::kUdpSocket)) << "UDP keeps its peer until it goes";
        // UDP asks its peer to close whenever it has one, open or not.
        EXPECT_THAT(peers::takeCalls(peers::kUdpSocket), ::testing::EndsWith("close\nclose"));
    }
    // The UDP socket went out of scope above, and only then is its peer released.
    jvm::collectGarbage();
    EXPECT_EQ(0, peers::livePeers(peers::kUdpSocket));
}

TEST_F(SocketPeer, MovedTcpSocketTakesItsConnectionAlong)
{
    // The socket moved into holds a connection of its own first, which the move closes.
    PTcpSocket third;
    ASSERT_TRUE(third.connectToHost(PString("other"), 2, 1));
    PTcpSocket first(PString("h"), 1);
    ASSERT_TRUE(first.open(3));
    // Move construction passes first's open connection on to second; the move assignment below
    // then passes it on to third.
    PTcpSocket second(std::move(first));
    // Assigning into third closes the connection third already held to "other" before taking the
    // moved one.
    third = std::move(second);
    // Clears the record, so the final check sees only what happens after the moves.
    peers::takeCalls(peers::kTcpSocket);
    for (const PTcpSocket* movedFrom : {&first, &second}) {
        EXPECT_FALSE(movedFrom->isOpen());
        EXPECT_EQ("", movedFrom->address().toStdString());
    }
    EXPECT_TRUE(third.isOpen());
    // The open flags travel with the connection, as well as the address.
    EXPECT_EQ(3, third.openFlags());
    EXPECT_EQ("h", third.address().toStdString());

    // The connection's peer delivers to the socket that holds it now.
    collect(third);
    peers::deliver(peers::kTcpSocket, "abc");
    peers::drain(peers::kTcpSocket);
    EXPECT_EQ(1u, events.eventCount());
    EXPECT_EQ("abc", text(third.readAll()));
    third.close();
    // Exactly one call since the record was cleared: neither the delivery nor readAll adds any.
    EXPECT_EQ("close", peers::takeCalls(peers::kTcpSocket));
}
