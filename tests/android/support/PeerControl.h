#pragma once
// The tests' side of the peer classes' controls (kestrune.test.Peers): scripts, records and
// deliveries of the peers of one class, by its name.

#include <string>

namespace peers {

constexpr const char* kSerialPort = "com.brasq.piodevice.PSerialPort";
constexpr const char* kBluetooth = "com.brasq.piodevice.PBluetooth";
constexpr const char* kReceiver = "com.brasq.piodevice.PBroadcastReceaver";
constexpr const char* kTcpSocket = "com.brasq.piodevice.PTcpSocket";
constexpr const char* kUdpSocket = "com.brasq.piodevice.PUdpSocket";

// Every answer as by default (accept, no error text, connected, empty listings), nothing
// recorded, no peer known.
void reset(const char* peerClass);
// open: "accept", "refuse" or "throw"; the text getLastErrorMessage answers.
void scriptOpen(const char* peerClass, const char* answer, const std::string& error = std::string());
void scriptWrite(const char* peerClass, const char* answer);
// Whether the constructor throws (after recording itself).
void scriptConstructor(const char* peerClass, bool throwIt);
// What the Bluetooth peer's isOpen answers.
void scriptConnected(const char* peerClass, bool connected);
// What the static listings answer; "!throw" throws.
void scriptList(const char* peerClass, const std::string& list, const std::string& info = std::string());

// "new activity <handle>", "open <text>", "close", "write <hex>", "getLastErrorMessage" and the
// listings' names, one a line; clears them.
std::string takeCalls(const char* peerClass);
int livePeers(const char* peerClass);

// The latest peer delivers on its own thread (only while open); drain waits until it did.
void deliver(const char* peerClass, const std::string& bytes);
void deliverText(const char* peerClass, const std::string& utf8);
void deliverError(const char* peerClass, int code, const std::string& message);
void drain(const char* peerClass);
// The latest peer, held meanwhile, delivers whatever its state as a misbehaving one would, once
// releaseLate lets it; releaseLate waits for it.
void deliverLate(const char* peerClass, const std::string& bytes);
void releaseLate(const char* peerClass);

// The handle the latest peer of the class was made with, from its record ("new activity N").
long long handleIn(const std::string& calls);

} // namespace peers
