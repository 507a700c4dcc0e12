#pragma once
// What the TCP and UDP sockets of the Android build share: address, port, buffers and peer, and
// the steps of the operations that differ between them only in names and texts.

#include "PIOCustomDevice.h"
#include "PJavaPeer_p_android.h"
#include "PThreadSafeBuffer.h"

class PJNIClassObject;

// A socket's data event to its data callback, if it has one; a plain event of type 0 when asked.
void deliverSocketEvent(const PIODevice& socket, const PByteArray& data, const char* id, const char* type,
                        bool plainEvent);

struct PSocketTraits
{
    PJavaPeerKind kind;
    const char* peerClass;
    const char* module;
    // The reason of a refused open that nobody explains.
    const char* refusedText;
    // The text of a throw that is no standard exception.
    const char* unexpectedText;
    // UDP tests the address before the bridge, TCP after it.
    bool addressFirst;
};

class PSocketPeer
{
public:
    enum { BufferCapacity = 16 * 1024 * 1024 };

    PSocketPeer(PIOCustomDevice* owner, const PSocketTraits& traits);
    // Releases the peer, valid or not.
    ~PSocketPeer();
    PSocketPeer(const PSocketPeer&) = delete;
    PSocketPeer& operator=(const PSocketPeer&) = delete;

    // The steps of open after the stored error was cleared; on success the owner is marked open
    // with the mode. Answers the error that made it fail (code 0: none).
    PError open(int mode);
    bool isOpen() const;
    // The stored error, else the peer's account of its last failure.
    PError lastError() const;
    void closeBuffers();
    // A failure the peer reported: told to the error callback, then the owner is closed with its
    // buffers (waiting readers return) and keeps the error.
    void onError(const PError& error);
    unsigned long write(const char* data, unsigned long size);

    PIOCustomDevice* owner;
    const PSocketTraits& traits;
    PString address;
    unsigned short port = 0;
    PThreadSafeBuffer readBuffer;
    PThreadSafeBuffer writeBuffer;
    PJNIClassObject* peer = nullptr;
};
