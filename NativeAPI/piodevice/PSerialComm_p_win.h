#ifndef PSERIALCOMM_P_WIN_H
#define PSERIALCOMM_P_WIN_H

#include <windows.h>

#include <functional>
#include <thread>

// The comm API calls a Windows serial port makes on its handle. Every call is the system's
// unless a subclass scripts it, which is how tests drive the reader without a device.
class PSerialComm
{
public:
    virtual ~PSerialComm() = default;

    // CreateFileA of a port path for the given access: exclusive, existing, overlapped.
    virtual HANDLE openPort(const char* path, DWORD access);
    virtual DWORD fileType(HANDLE port);
    virtual BOOL setupComm(HANDLE port, DWORD inQueue, DWORD outQueue);
    virtual BOOL setCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts);
    virtual BOOL getCommState(HANDLE port, DCB* dcb);
    virtual BOOL setCommState(HANDLE port, DCB* dcb);
    virtual BOOL setCommMask(HANDLE port, DWORD mask);
    virtual BOOL getCommMask(HANDLE port, DWORD* mask);
    virtual BOOL getCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts);
    virtual BOOL waitCommEvent(HANDLE port, DWORD* mask, OVERLAPPED* overlapped);
    virtual BOOL clearCommError(HANDLE port, DWORD* errors, COMSTAT* status);
    virtual BOOL readFile(HANDLE port, void* data, DWORD size, OVERLAPPED* overlapped);
    virtual BOOL writeFile(HANDLE port, const void* data, DWORD size, OVERLAPPED* overlapped);
    virtual BOOL getOverlappedResult(HANDLE port, OVERLAPPED* overlapped, DWORD* count, BOOL wait);
    // Cancels the overlapped call, or every call on the handle for null.
    virtual BOOL cancelIo(HANDLE port, OVERLAPPED* overlapped);
    virtual BOOL closePort(HANDLE port);
    // Starts the port's reader thread; throws std::system_error, as std::thread does, when the
    // system gives it none.
    virtual std::thread startThread(std::function<void()> body);
};

// The calls serial ports opened from now on make; null restores the system's. The object
// must outlive those ports.
void setSerialComm(PSerialComm* comm);
PSerialComm* serialComm();

#endif
