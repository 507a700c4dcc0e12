#pragma once
// The bridge connected and every peer class with a fresh script; what devices deliver is
// collected.

#include <string>

#include "BridgeFixture.h"
#include "EventCollector.h"
#include "PIODevice.h"
#include "PJavaPeer_p_android.h"
#include "PeerControl.h"

class PeerDevices : public ConnectedBridge
{
protected:
    void SetUp() override
    {
        ConnectedBridge::SetUp();
        for (const char* peerClass :
             {peers::kSerialPort, peers::kBluetooth, peers::kReceiver, peers::kTcpSocket, peers::kUdpSocket})
            peers::reset(peerClass);
    }

    void collect(PIODevice& device)
    {
        device.setCallback([this](PEvent* event) { events.onEvent(event); });
        device.setErrorCallback([this](const PError& error) { events.onError(error); });
    }

    EventCollector events;
};

// The handle a device gives its peer.
inline std::string handleText(const void* device)
{
    return std::to_string(PJavaPeerRegistry::handle(device));
}

inline std::string text(const PByteArray& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.constData()), bytes.size());
}
