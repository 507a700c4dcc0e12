// COM ports through the comm API with overlapped I/O, read on a thread of the port's own.
#include "PSerialPort.h"

#include "PLocale.h"
#include "PSerialComm_p_win.h"
#include "PSerialPortPrivate.h"
#include "psystemerror.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const char* const kPSerialPortWinModule = "NativeAPI/piodevice/PSerialPort_p_win";
const DWORD kReadChunk = 8192;
const DWORD kQueueSize = 1500;
const char* const kLoopErrorText = "Error on COM port processing loop ";

enum ReaderState { Idle = 0, Running = 1, StopRequested = 2, Failed = 3 };

std::atomic<PSerialComm*> g_comm{nullptr};

PSerialComm& systemComm()
{
    static PSerialComm comm;
    return comm;
}

PString openFailureText()
{
    if (PLocale::getDefaultLocaleId() == 2)
        return PString("Не удалось открыть порт. Проверьте связь");
    return PString("Failed to open port. Check connection.");
}

// The name comes from connection parameters, which a web page can set: it must name a device
// of the \\.\ namespace itself, never a path or another namespace.
bool isSafePortName(const std::string& name)
{
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos;
}

// An event that stays signalled until reset: the reader and a writer both see a stop.
HANDLE newManualResetEvent()
{
    return CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

} // namespace

HANDLE PSerialComm::openPort(const char* path, DWORD access)
{
    return CreateFileA(path, access, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}
DWORD PSerialComm::fileType(HANDLE port) { return GetFileType(port); }
BOOL PSerialComm::setupComm(HANDLE port, DWORD in, DWORD out) { return SetupComm(port, in, out); }
BOOL PSerialComm::setCommTimeouts(HANDLE port, COMMTIMEOUTS* t) { return SetCommTimeouts(port, t); }
BOOL PSerialComm::getCommState(HANDLE port, DCB* dcb) { return GetCommState(port, dcb); }
BOOL PSerialComm::setCommState(HANDLE port, DCB* dcb) { return SetCommState(port, dcb); }
BOOL PSerialComm::setCommMask(HANDLE port, DWORD mask) { return SetCommMask(port, mask); }
BOOL PSerialComm::getCommMask(HANDLE port, DWORD* mask) { return GetCommMask(port, mask); }
BOOL PSerialComm::getCommTimeouts(HANDLE port, COMMTIMEOUTS* t) { return GetCommTimeouts(port, t); }
BOOL PSerialComm::waitCommEvent(HANDLE port, DWORD* mask, OVERLAPPED* o) { return WaitCommEvent(port, mask, o); }
BOOL PSerialComm::clearCommError(HANDLE port, DWORD* e, COMSTAT* s) { return ClearCommError(port, e, s); }
BOOL PSerialComm::readFile(HANDLE port, void* data, DWORD size, OVERLAPPED* o)
{
    return ReadFile(port, data, size, nullptr, o);
}
BOOL PSerialComm::writeFile(HANDLE port, const void* data, DWORD size, OVERLAPPED* o)
{
    return WriteFile(port, data, size, nullptr, o);
}
BOOL PSerialComm::getOverlappedResult(HANDLE port, OVERLAPPED* o, DWORD* count, BOOL wait)
{
    return GetOverlappedResult(port, o, count, wait);
}
BOOL PSerialComm::cancelIo(HANDLE port, OVERLAPPED* o) { return CancelIoEx(port, o); }
BOOL PSerialComm::closePort(HANDLE port) { return CloseHandle(port); }
std::thread PSerialComm::startThread(std::function<void()> body) { return std::thread(std::move(body)); }

void setSerialComm(PSerialComm* comm)
{
    g_comm = comm;
}

PSerialComm* serialComm()
{
    PSerialComm* comm = g_comm;
    return comm ? comm : &systemComm();
}

class PSerialPortImpl
{
public:
    explicit PSerialPortImpl(PSerialPort* owner) : owner(owner), comm(serialComm()) {}

    void startReader();
    void close();
    void serialReadLoop();
    // Issues an overlapped write that holds the handle open until endWrite. Close cancels the
    // writes issued before it, so issuing and cancelling never interleave. Answers 0 when
    // issued, else the error (ERROR_INVALID_HANDLE once close has begun).
    DWORD startWrite(const char* data, DWORD size, OVERLAPPED* overlapped);
    void endWrite();

    PSerialPort* owner;
    PSerialComm* comm;
    std::atomic<HANDLE> port{nullptr};
    HANDLE stopEvent = nullptr;
    std::thread reader;
    std::atomic<int> state{Idle};
    unsigned char chunk[kReadChunk];

    std::mutex closeMutex;
    std::mutex writersMutex;
    std::condition_variable writersDone;
    int writers = 0;
    bool closing = false;

private:
    void reportLoopFailure(const PError& cause);
};

PSerialPortPrivate::PSerialPortPrivate(PSerialPort* owner)
    : owner(owner), receiveBuffer(kSerialReceiveCapacity), os(new PSerialPortImpl(owner))
{
}

PSerialPortPrivate::~PSerialPortPrivate()
{
    delete os;
}

void PSerialPortImpl::startReader()
{
    stopEvent = newManualResetEvent();
    if (!stopEvent)
        throw systemError(0, kPSerialPortWinModule, "open", __LINE__);
    state = Running;
    reader = comm->startThread([this] { serialReadLoop(); });
}

DWORD PSerialPortImpl::startWrite(const char* data, DWORD size, OVERLAPPED* overlapped)
{
    std::lock_guard<std::mutex> lock(writersMutex);
    if (!port || closing)
        return ERROR_INVALID_HANDLE;
    if (!comm->writeFile(port, data, size, overlapped)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING)
            return error;
    }
    ++writers;
    return 0;
}

void PSerialPortImpl::endWrite()
{
    std::lock_guard<std::mutex> lock(writersMutex);
    --writers;
    writersDone.notify_all();
}

void PSerialPortImpl::close()
{
    std::lock_guard<std::mutex> closeLock(closeMutex);
    if (!port)
        return;
    if (state != Idle) {
        int running = Running;
        state.compare_exchange_strong(running, StopRequested);
        SetEvent(stopEvent);
    }
    {
        std::lock_guard<std::mutex> lock(writersMutex);
        closing = true;
        // Writes issued so far end now; later ones are refused. A write-only port has no stop
        // event to wake its writers.
        comm->cancelIo(port, nullptr);
    }
    if (reader.joinable())
        reader.join();
    {
        std::unique_lock<std::mutex> lock(writersMutex);
        writersDone.wait(lock, [this] { return writers == 0; });
    }
    if (stopEvent) {
        CloseHandle(stopEvent);
        stopEvent = nullptr;
    }
    comm->closePort(port);
    std::lock_guard<std::mutex> lock(writersMutex);
    port = nullptr;
    closing = false;
    state = Idle;
}

// Reported once, when it happens: the port delivers nothing more until it is reopened.
void PSerialPortImpl::reportLoopFailure(const PError& cause)
{
    int running = Running;
    if (!state.compare_exchange_strong(running, Failed))
        return; // a stop was asked for: the failure is the cancelled wait
    if (PIODevice::DebugMessageHandler debug = owner->debugMessageHandler())
        debug(DebugMessageContext(), kLoopErrorText + cause.toString().toStdString());
    const PError error(2, PString(kLoopErrorText), kPSerialPortWinModule, "serialReadLoop", __LINE__);
    owner->setLastError(error);
    if (PIODevice::ErrorCallback report = owner->errorCallback())
        report(error);
}

void PSerialPortImpl::serialReadLoop()
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = newManualResetEvent();
    if (!overlapped.hEvent) {
        reportLoopFailure(systemError(0, PString(), PString(), 0));
        return;
    }
    const HANDLE waitSet[2] = {overlapped.hEvent, stopEvent};
    while (state == Running) {
        DWORD mask = 0;
        if (comm->waitCommEvent(port, &mask, &overlapped)) {
            DWORD errors = 0;
            COMSTAT status{};
            comm->clearCommError(port, &errors, &status);
            if (status.cbInQue == 0)
                continue;
        } else if (GetLastError() != ERROR_IO_PENDING) {
            reportLoopFailure(systemError(0, PString(), PString(), 0));
            break;
        }

        const DWORD woken = WaitForMultipleObjects(2, waitSet, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0 + 1) {
            int running = Running;
            state.compare_exchange_strong(running, StopRequested);
            // The wait may still be pending: it must end before its mask and event go away.
            // A new event mask ends it (wine cancels no comm wait).
            comm->setCommMask(port, 0);
            DWORD ignored = 0;
            comm->getOverlappedResult(port, &overlapped, &ignored, TRUE);
            break;
        }
        if (woken != WAIT_OBJECT_0) {
            reportLoopFailure(systemError(0, PString(), PString(), 0));
            break;
        }

        if (mask & EV_RXCHAR) {
            // Reads go on while they fill the whole chunk: one delivery per arrival.
            PByteArray received;
            DWORD count = 0;
            do {
                DWORD errors = 0;
                COMSTAT status{};
                comm->clearCommError(port, &errors, &status);
                count = 0;
                if (!comm->readFile(port, chunk, kReadChunk, &overlapped) && GetLastError() != ERROR_IO_PENDING)
                    break;
                if (!comm->getOverlappedResult(port, &overlapped, &count, TRUE))
                    count = 0;
                received.add(chunk, count);
            } while (count == kReadChunk);
            owner->onReceive(received);
        }
        ResetEvent(overlapped.hEvent);
    }
    CloseHandle(overlapped.hEvent);
    int stopping = StopRequested;
    state.compare_exchange_strong(stopping, Idle);
}

PSerialPort::~PSerialPort()
{
    try {
        close();
        d->os->close();
    } catch (...) {
        // Nothing to report to from a destructor.
    }
    delete d;
}

namespace {

// The line's whole state as the driver holds it.
struct CommLine
{
    DCB dcb{};
    DWORD mask = 0;
    COMMTIMEOUTS timeouts{};
};

bool readLine(PSerialComm& comm, HANDLE port, CommLine* line)
{
    line->dcb.DCBlength = sizeof(DCB);
    return comm.getCommState(port, &line->dcb) && comm.getCommMask(port, &line->mask) &&
           comm.getCommTimeouts(port, &line->timeouts);
}

void restoreLine(PSerialComm& comm, HANDLE port, CommLine line)
{
    comm.setCommState(port, &line.dcb);
    comm.setCommMask(port, line.mask);
    comm.setCommTimeouts(port, &line.timeouts);
}

// Sets the line for the scanner: false when the driver refuses a step, or takes a setting it
// does not carry (a driver may take a rate it cannot run at and run the line at another, as wine
// does at 38400, or data bits or a parity its device lacks).
bool configure(PSerialComm& comm, HANDLE port, DCB dcb, const DCB& settings)
{
    comm.setupComm(port, kQueueSize, kQueueSize);
    // A read returns at once with what has arrived.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!comm.setCommTimeouts(port, &timeouts))
        return false;
    dcb.BaudRate = settings.BaudRate;
    dcb.ByteSize = settings.ByteSize;
    dcb.StopBits = settings.StopBits;
    dcb.Parity = settings.Parity;
    dcb.XonChar = 0;
    dcb.XoffChar = static_cast<char>(0xFF);
    DCB running{};
    running.DCBlength = sizeof(DCB);
    return comm.setCommState(port, &dcb) && comm.getCommState(port, &running) &&
           running.BaudRate == settings.BaudRate && running.ByteSize == settings.ByteSize &&
           running.StopBits == settings.StopBits && running.Parity == settings.Parity &&
           comm.setCommMask(port, EV_RXCHAR);
}

} // namespace

bool PSerialPort::isOpen() const
{
    return d->os->port != nullptr;
}

bool PSerialPort::open(int flags)
{
    if (isOpen())
        return true;

    PSerialPortImpl* os = d->os;
    PError error;
    // The line as it was found, put back whole on any failure once it was read.
    CommLine found;
    bool lineFound = false;
    try {
        if (flags & Buffered)
            d->receiveBuffer.open(0x30003);

        // Failed as a setting the driver refuses, before the port is opened at all: a line
        // carries 5 to 8 data bits.
        if (!isBaudRate(d->baudRate) || d->charSize < 5 || d->charSize > 8)
            throw PError(200, openFailureText(), kPSerialPortWinModule, "open", __LINE__);

        DCB settings{};
        settings.BaudRate = static_cast<DWORD>(d->baudRate);
        settings.ByteSize = static_cast<BYTE>(d->charSize);
        settings.StopBits = static_cast<BYTE>(d->stopBits);
        settings.Parity = static_cast<BYTE>(d->parity);

        if (!isSafePortName(d->portId))
            throw PError(200, openFailureText(), kPSerialPortWinModule, "open", __LINE__);
        DWORD access = 0;
        if (flags & ReadOnly)
            access |= GENERIC_READ;
        if (flags & WriteOnly)
            access |= GENERIC_WRITE;
        const HANDLE port = os->comm->openPort(("\\\\.\\" + d->portId).c_str(), access);
        if (port == INVALID_HANDLE_VALUE || port == nullptr)
            throw PError(200, openFailureText(), kPSerialPortWinModule, "open", __LINE__);
        os->port = port;
        // Only a device: "\\.\" also reaches pipes and volumes.
        if (os->comm->fileType(port) != FILE_TYPE_CHAR || !readLine(*os->comm, port, &found))
            throw PError(200, openFailureText(), kPSerialPortWinModule, "open", __LINE__);
        lineFound = true;
        if (!configure(*os->comm, port, found.dcb, settings))
            throw PError(200, openFailureText(), kPSerialPortWinModule, "open", __LINE__);
        if (flags & ReadOnly)
            os->startReader();
    } catch (...) {
        error = serialCaughtError(":", tr("VK_SID_ERR_UNEXPECTED", "Неожиданная ошибка приложения"), kPSerialPortWinModule,
                                  "open", __LINE__);
        if (lineFound)
            restoreLine(*os->comm, os->port, found);
    }
    return finishOpen(error, flags);
}

bool PSerialPort::close()
{
    if (isOpen()) {
        d->os->close();
        d->receiveBuffer.close();
    }
    setOpenFlags(0);
    setOpened(false);
    return true;
}

// The unsigned count of the device contract: 0 where nothing was written.
unsigned long PSerialPort::write(const char* data, unsigned long size)
{
    PSerialPortImpl* os = d->os;
    DWORD written = 0;
    PError error;
    HANDLE done = nullptr;
    bool issued = false;
    try {
        if (!isOpen())
            throw PError(200, tr("VK_SID_ERR_IO_NOT_OPENED", "Устройство не открыто"), kPSerialPortWinModule,
                         "write", __LINE__);
        if (size > 0) {
            done = newManualResetEvent();
            if (!done)
                throw systemError(0, kPSerialPortWinModule, "write", __LINE__);
            OVERLAPPED overlapped{};
            overlapped.hEvent = done;
            const DWORD failure = os->startWrite(data, size, &overlapped);
            if (failure == ERROR_INVALID_HANDLE)
                throw PError(200, tr("VK_SID_ERR_IO_NOT_OPENED", "Устройство не открыто"), kPSerialPortWinModule,
                             "write", __LINE__);
            if (failure != 0)
                throw systemError(static_cast<int>(failure), kPSerialPortWinModule, "write", __LINE__);
            issued = true;
            // A stop of the reader ends the write too; the stop event stays signalled for it.
            const HANDLE waitSet[2] = {done, os->stopEvent};
            const DWORD count = os->stopEvent ? 2 : 1;
            if (WaitForMultipleObjects(count, waitSet, FALSE, INFINITE) != WAIT_OBJECT_0)
                os->comm->cancelIo(os->port, &overlapped);
            // The system writes into the overlapped record until the write has ended.
            if (!os->comm->getOverlappedResult(os->port, &overlapped, &written, TRUE)) {
                const DWORD failed = GetLastError();
                if (failed != ERROR_OPERATION_ABORTED)
                    throw systemError(static_cast<int>(failed), kPSerialPortWinModule, "write", __LINE__);
            }
        }
    } catch (...) {
        error = serialCaughtError(":", PString("PSerialPort::write::unexpected"), kPSerialPortWinModule, "write", __LINE__);
    }
    if (issued)
        os->endWrite();
    if (done)
        CloseHandle(done);
    if (error.code() != 0)
        setLastError(error);
    return written;
}

std::list<PString> PSerialPort::getAvailiblePorts()
{
    return std::list<PString>();
}

std::vector<PSerialPort::PortInfo> PSerialPort::getAvailiblePortsInfo()
{
    return {};
}
