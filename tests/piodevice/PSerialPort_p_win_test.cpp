// The Windows serial port over a scripted comm API: the reader loop, writes and the open steps,
// without a device.
#include "PSerialPort.h"
#include "PSerialComm_p_win.h"

#include "PLocale.h"

#include "../support/ComPairLine.h"
#include "../support/EventCollector.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const DWORD kCancelled = 0xC0000120; // STATUS_CANCELLED in an overlapped record

// Plays the comm API of one port: bytes arrive when the test says so, waits and writes stay
// pending until something completes or cancels them, and any step can be made to fail.
class ScriptedComm : public PSerialComm
{
public:
    enum Step { None, Open, FileType, GetState, GetMask, GetTimeouts, Timeouts, SetState, Mask, Thread };
    enum WriteMode { CompleteWrites, HangWrites, FailWrites };

    ScriptedComm() : m_port(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~ScriptedComm() override { CloseHandle(m_port); }

    // The next calls as the test wants them.
    Step failing = None;
    WriteMode writes = CompleteWrites;
    DWORD failWaitWith = 0;
    // Non-zero: the driver takes any rate and runs the line at this one, as wine does with a
    // rate its terminal lacks.
    DWORD runsAt = 0;
    // The driver takes a parity and runs the line without one, as a pty does.
    bool carriesNoParity = false;

    // What the port asked for.
    std::string path;
    DWORD access = 0;
    DWORD inQueue = 0, outQueue = 0;
    // The line's state, as the driver reports it before anything is set.
    COMMTIMEOUTS timeouts = foundTimeouts();
    DCB state = foundState();
    DCB asked{}; // the latest state set, as the port gave it
    DWORD mask = kFoundMask;
    int opens = 0;
    int closes = 0;

    std::vector<DWORD> reads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads;
    }

    void arrive(const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_input += bytes;
        if (m_wait) {
            *m_waitMask = EV_RXCHAR;
            complete(m_wait, 0, 0);
            m_wait = nullptr;
        }
    }

    // Waits until the reader (or a writer) has a call pending.
    bool waitUntilWaiting()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 2s, [this] { return m_wait != nullptr; });
    }
    bool waitUntilWriting()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 2s, [this] { return m_write != nullptr; });
    }

    HANDLE openPort(const char* p, DWORD a) override
    {
        path = p;
        access = a;
        ++opens;
        return failing == Open ? INVALID_HANDLE_VALUE : m_port;
    }
    DWORD fileType(HANDLE) override { return failing == FileType ? FILE_TYPE_PIPE : FILE_TYPE_CHAR; }
    BOOL setupComm(HANDLE, DWORD in, DWORD out) override
    {
        inQueue = in;
        outQueue = out;
        return TRUE;
    }
    BOOL setCommTimeouts(HANDLE, COMMTIMEOUTS* t) override
    {
        timeouts = *t;
        return failing != Timeouts;
    }
    // What a driver might report: the port keeps whatever it does not set itself.
    static DCB foundState()
    {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        dcb.BaudRate = 1200;
        dcb.fBinary = TRUE;
        dcb.fOutxCtsFlow = TRUE;
        dcb.XonLim = 77;
        dcb.ByteSize = 7;
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        return dcb;
    }
    static COMMTIMEOUTS foundTimeouts()
    {
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = 20;
        t.ReadTotalTimeoutConstant = 500;
        t.WriteTotalTimeoutMultiplier = 3;
        return t;
    }
    static constexpr DWORD kFoundMask = EV_BREAK | EV_ERR;

    BOOL getCommState(HANDLE, DCB* dcb) override
    {
        *dcb = state;
        return failing != GetState;
    }
    BOOL setCommState(HANDLE, DCB* dcb) override
    {
        asked = *dcb;
        state = *dcb;
        if (runsAt)
            state.BaudRate = runsAt;
        if (carriesNoParity)
            state.Parity = NOPARITY;
        return failing != SetState;
    }
    BOOL getCommMask(HANDLE, DWORD* m) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        *m = mask;
        return failing != GetMask;
    }
    BOOL getCommTimeouts(HANDLE, COMMTIMEOUTS* t) override
    {
        *t = timeouts;
        return failing != GetTimeouts;
    }
    std::thread startThread(std::function<void()> body) override
    {
        if (failing == Thread)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return PSerialComm::startThread(std::move(body));
    }
    // As the system does, a new mask ends a pending wait with the mask 0.
    BOOL setCommMask(HANDLE, DWORD m) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        mask = m;
        if (m_wait) {
            *m_waitMask = 0;
            complete(m_wait, kCancelled, 0);
            m_wait = nullptr;
        }
        return failing != Mask;
    }
    BOOL waitCommEvent(HANDLE, DWORD* m, OVERLAPPED* o) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (failWaitWith) {
            SetLastError(failWaitWith);
            return FALSE;
        }
        ResetEvent(o->hEvent);
        if (!m_input.empty()) {
            *m = EV_RXCHAR;
            complete(o, 0, 0);
            return TRUE;
        }
        m_wait = o;
        m_waitMask = m;
        m_changed.notify_all();
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    BOOL clearCommError(HANDLE, DWORD* errors, COMSTAT* status) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        *errors = 0;
        *status = COMSTAT{};
        status->cbInQue = static_cast<DWORD>(m_input.size());
        return TRUE;
    }
    BOOL readFile(HANDLE, void* data, DWORD size, OVERLAPPED* o) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const DWORD n = static_cast<DWORD>(std::min<std::size_t>(size, m_input.size()));
        std::memcpy(data, m_input.data(), n);
        m_input.erase(0, n);
        m_reads.push_back(n);
        complete(o, 0, n);
        return TRUE;
    }
    BOOL writeFile(HANDLE, const void* data, DWORD size, OVERLAPPED* o) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (writes == FailWrites) {
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        if (writes == CompleteWrites) {
            written.append(static_cast<const char*>(data), size);
            complete(o, 0, size);
            return TRUE;
        }
        m_write = o;
        m_changed.notify_all();
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    BOOL getOverlappedResult(HANDLE, OVERLAPPED* o, DWORD* count, BOOL wait) override
    {
        if (wait)
            WaitForSingleObject(o->hEvent, INFINITE);
        else if (WaitForSingleObject(o->hEvent, 0) != WAIT_OBJECT_0) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        *count = static_cast<DWORD>(o->InternalHigh);
        if (o->Internal != 0) {
            SetLastError(ERROR_OPERATION_ABORTED);
            return FALSE;
        }
        return TRUE;
    }
    BOOL cancelIo(HANDLE, OVERLAPPED* o) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Like wine, which cancels no comm wait: only a new mask ends one.
        if (m_write && (!o || o == m_write)) {
            complete(m_write, kCancelled, 0);
            m_write = nullptr;
        }
        return TRUE;
    }
    BOOL closePort(HANDLE) override
    {
        ++closes;
        return TRUE;
    }

    std::string written;

private:
    static void complete(OVERLAPPED* o, DWORD status, DWORD count)
    {
        o->Internal = status;
        o->InternalHigh = count;
        SetEvent(o->hEvent);
    }

    HANDLE m_port;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_input;
    std::vector<DWORD> m_reads;
    OVERLAPPED* m_wait = nullptr;
    DWORD* m_waitMask = nullptr;
    OVERLAPPED* m_write = nullptr;
};

class ScriptedSerialPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setSerialComm(&comm);
        port.reset(new PSerialPort("COM3", 9600, 8, PSerialPort::TwoStop, PSerialPort::EvenParity,
                                   PSerialPort::NoFlowControl));
        port->setCallback([this](PEvent* e) { events.onEvent(e); });
        port->setErrorCallback([this](const PError& e) { events.onError(e); });
    }
    void TearDown() override
    {
        port.reset();
        setSerialComm(nullptr);
        PLocale::setDefaultLocaleId(PLocale::English);
    }

    std::string lastError() const { return port->getLastError().message().toStdString(); }

    ScriptedComm comm;
    std::unique_ptr<PSerialPort> port;
    EventCollector events;
};

TEST_F(ScriptedSerialPortTest, OpenConfiguresThePortForTheScanner)
{
    ASSERT_TRUE(port->open(PIODevice::ReadOnly)) << lastError();
    EXPECT_TRUE(port->isOpen());
    EXPECT_EQ(comm.path, "\\\\.\\COM3");
    EXPECT_EQ(comm.access, static_cast<DWORD>(GENERIC_READ));
    EXPECT_EQ(comm.inQueue, 1500u);
    EXPECT_EQ(comm.outQueue, 1500u);
    // A read answers at once with what has arrived.
    EXPECT_EQ(comm.timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(comm.timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(comm.timeouts.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(comm.timeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(comm.timeouts.WriteTotalTimeoutConstant, 0u);
    EXPECT_EQ(comm.state.BaudRate, 9600u);
    EXPECT_EQ(comm.state.ByteSize, 8);
    EXPECT_EQ(comm.state.StopBits, TWOSTOPBITS);
    EXPECT_EQ(comm.state.Parity, EVENPARITY);
    EXPECT_EQ(comm.state.XonChar, 0);
    EXPECT_EQ(static_cast<unsigned char>(comm.state.XoffChar), 0xFF);
    // What the port does not set stays as the driver reported it.
    EXPECT_TRUE(comm.state.fBinary);
    EXPECT_TRUE(comm.state.fOutxCtsFlow);
    EXPECT_EQ(comm.state.XonLim, 77);
    EXPECT_EQ(comm.mask, static_cast<DWORD>(EV_RXCHAR));

    ASSERT_TRUE(port->close());
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(comm.closes, 1);
    EXPECT_TRUE(port->close()) << "a second close only clears the mode";
    EXPECT_EQ(comm.closes, 1);
    EXPECT_EQ(port->openFlags(), 0);
}

TEST_F(ScriptedSerialPortTest, AccessFollowsTheOpenFlags)
{
    const struct {
        int flags;
        DWORD access;
    } cases[] = {{1, GENERIC_READ}, {2, GENERIC_WRITE}, {3, GENERIC_READ | GENERIC_WRITE}};
    for (const auto& c : cases) {
        ASSERT_TRUE(port->open(c.flags)) << c.flags;
        EXPECT_EQ(comm.access, c.access) << c.flags;
        EXPECT_EQ(port->openFlags(), c.flags);
        port->close();
    }
}

TEST_F(ScriptedSerialPortTest, EveryFailedStepFailsTheOpenAndReleasesThePort)
{
    const struct {
        ScriptedComm::Step step;
        int closes;
    } cases[] = {{ScriptedComm::Open, 0},        {ScriptedComm::FileType, 1}, {ScriptedComm::GetState, 1},
                 {ScriptedComm::GetMask, 1},     {ScriptedComm::GetTimeouts, 1}, {ScriptedComm::Timeouts, 1},
                 {ScriptedComm::SetState, 1},    {ScriptedComm::Mask, 1}};
    for (const auto& c : cases) {
        comm.failing = c.step;
        comm.closes = 0;
        EXPECT_FALSE(port->open(1)) << c.step;
        EXPECT_FALSE(port->isOpen());
        EXPECT_EQ(comm.closes, c.closes) << c.step;
        EXPECT_EQ(port->getLastError().code(), 200);
        EXPECT_EQ(lastError(), "Failed to open port. Check connection.");
        EXPECT_EQ(port->getLastError().method().toStdString(), "open");
    }
    comm.failing = ScriptedComm::None;
    PLocale::setDefaultLocaleId(PLocale::Russian);
    port->setPortID("");
    EXPECT_FALSE(port->open(1));
    EXPECT_EQ(lastError(), "Не удалось открыть порт. Проверьте связь");
}

// Connection parameters can come from a web page: a name reaches only a device of the "\\.\"
// namespace, never a path, a drive or another namespace.
TEST_F(ScriptedSerialPortTest, NamesThatAreNoPlainDeviceNameAreRefused)
{
    for (const char* name : {"", "..\\COM1", "C:\\file", "pipe\\x", "GLOBALROOT/Device", "COM1:"}) {
        port->setPortID(name);
        EXPECT_FALSE(port->open(1)) << name;
        EXPECT_EQ(port->getLastError().code(), 200) << name;
    }
    EXPECT_EQ(comm.opens, 0);
}

// A speed that is no rate, or data bits no line carries, fail as a port whose settings the driver
// refuses, and the port is never opened with them: the driver would set the rate before it
// refused the data bits. A positive rate goes to the driver, and the port opens only when the
// driver runs the line at that rate.
TEST_F(ScriptedSerialPortTest, OnlyRatesTheDriverRunsTheLineAtOpen)
{
    const struct {
        int speed;
        int dataBits;
        DWORD runsAt; // 0: the rate asked
        bool opens;
    } cases[] = {
        {0, 8, 0, false},       {-5, 8, 0, false},         {-2147483647 - 1, 8, 0, false}, {115200, 8, 0, true},
        {12345, 8, 0, true},    {12345, 8, 38400, false},  {14400, 8, 38400, false},       {9600, 8, 0, true},
        {9600, 0, 0, false},    {9600, 4, 0, false},       {9600, 9, 0, false},            {9600, -1, 0, false},
        {9600, 5, 0, true},     {9600, 7, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.speed) + " with " + std::to_string(c.dataBits) + " data bits, running at " +
                     std::to_string(c.runsAt));
        comm.opens = 0;
        comm.closes = 0;
        comm.runsAt = c.runsAt;
        port->setBaudRate(c.speed);
        port->setCharSize(static_cast<signed char>(c.dataBits));
        EXPECT_EQ(port->open(1), c.opens);
        EXPECT_EQ(port->isOpen(), c.opens);
        if (c.opens) {
            EXPECT_EQ(comm.state.BaudRate, static_cast<DWORD>(c.speed));
            EXPECT_EQ(comm.state.ByteSize, c.dataBits);
        } else {
            EXPECT_EQ(comm.opens, comm.closes) << "the port is released";
            EXPECT_EQ(port->getLastError().code(), 200);
            EXPECT_EQ(lastError(), "Failed to open port. Check connection.");
        }
        if (c.speed <= 0 || c.dataBits < 5 || c.dataBits > 8) {
            EXPECT_EQ(comm.opens, 0) << "no port is opened with it";
        }
        port->close();
    }
}

// Whatever fails once the line was read, it goes back as it was found, all of it: the state, the
// event mask and the time-outs. The driver may have refused a step after it took others, taken a
// setting without carrying it, or the reader may not start.
TEST_F(ScriptedSerialPortTest, ALineThatDoesNotOpenGoesBackAsItWasFound)
{
    const struct {
        const char* what;
        ScriptedComm::Step failing;
        DWORD runsAt;
        bool carriesNoParity;
        int error;
    } cases[] = {
        {"state refused", ScriptedComm::SetState, 0, false, 200},
        {"running at another rate", ScriptedComm::None, 38400, false, 200},
        {"running without parity", ScriptedComm::None, 0, true, 200},
        {"mask refused", ScriptedComm::Mask, 0, false, 200},
        {"no reader thread", ScriptedComm::Thread, 0, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedComm driver;
        driver.failing = c.failing;
        driver.runsAt = c.runsAt;
        driver.carriesNoParity = c.carriesNoParity;
        setSerialComm(&driver);
        PSerialPort refused("COM3", 19200, 8, PSerialPort::TwoStop, PSerialPort::EvenParity,
                            PSerialPort::NoFlowControl);
        EXPECT_FALSE(refused.open(1));
        EXPECT_EQ(refused.getLastError().code(), c.error);
        EXPECT_EQ(driver.opens, driver.closes);
        // Set back last, whole (a driver that runs any rate at 38400 runs this one so too).
        EXPECT_EQ(CommState{driver.asked}, CommState{ScriptedComm::foundState()});
        EXPECT_EQ(driver.mask, ScriptedComm::kFoundMask);
        const COMMTIMEOUTS found = ScriptedComm::foundTimeouts();
        EXPECT_EQ(std::memcmp(&driver.timeouts, &found, sizeof found), 0);
        setSerialComm(&comm);
    }
}

TEST_F(ScriptedSerialPortTest, ChunksOfOneArrivalAreDeliveredOnce)
{
    ASSERT_TRUE(port->open(PIODevice::ReadOnly | PSerialPort::Buffered)) << lastError();
    ASSERT_TRUE(comm.waitUntilWaiting());
    std::string bytes(20000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    comm.arrive(bytes);
    ASSERT_TRUE(events.waitForEvents(1));
    ASSERT_TRUE(comm.waitUntilWaiting()) << "the reader waits for the next arrival";
    EXPECT_EQ(events.eventCount(), 1u);
    EXPECT_EQ(events.joined(), bytes);
    EXPECT_EQ(comm.reads(), (std::vector<DWORD>{8192, 8192, 3616}));
    EXPECT_EQ(events.value(0, "dev_id").toStdString(), "COM3");
    EXPECT_EQ(events.value(0, "dev_type").toStdString(), "serial");
    // The buffered copy can be read as well.
    EXPECT_EQ(port->availibleBytes(), 20000u);
    EXPECT_EQ(events.errorCount(), 0u);
}

TEST_F(ScriptedSerialPortTest, DataWaitingBeforeTheWaitIsReadAtOnce)
{
    comm.arrive("123\r");
    ASSERT_TRUE(port->open(1));
    ASSERT_TRUE(events.waitForEvents(1));
    EXPECT_EQ(events.joined(), "123\r");
    ASSERT_TRUE(comm.waitUntilWaiting());
    comm.arrive("456\r");
    ASSERT_TRUE(events.waitForEvents(2));
    EXPECT_EQ(events.joined(), "123\r456\r");
}

TEST_F(ScriptedSerialPortTest, CloseStopsAWaitingReader)
{
    ASSERT_TRUE(port->open(1));
    ASSERT_TRUE(comm.waitUntilWaiting());
    auto closed = std::async(std::launch::async, [this] { return port->close(); });
    ASSERT_EQ(closed.wait_for(2s), std::future_status::ready) << "close hangs";
    EXPECT_TRUE(closed.get());
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(events.errorCount(), 0u) << "a stop is no failure";
    // The port opens again with a new reader.
    ASSERT_TRUE(port->open(1));
    ASSERT_TRUE(comm.waitUntilWaiting());
    comm.arrive("x");
    EXPECT_TRUE(events.waitForEvents(1));
}

TEST_F(ScriptedSerialPortTest, AFailingWaitIsReportedOnceWhenItHappens)
{
    comm.failWaitWith = ERROR_ACCESS_DENIED;
    ASSERT_TRUE(port->open(1));
    ASSERT_TRUE(events.waitForErrors(1));
    const PError error = events.errors().front();
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.message().toStdString(), "Error on COM port processing loop ");
    EXPECT_EQ(port->getLastError().code(), 2);
    EXPECT_TRUE(port->isOpen()) << "the port stays open until closed";
    EXPECT_TRUE(port->close());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(events.errorCount(), 1u) << "close does not report it again";
}

TEST_F(ScriptedSerialPortTest, WritesAnswerTheBytesWritten)
{
    EXPECT_EQ(port->write("abc", 3), 0u) << "not open";
    EXPECT_EQ(port->getLastError().code(), 200);

    ASSERT_TRUE(port->open(PIODevice::ReadWrite));
    port->setLastError(PError(7, PString("kept")));
    EXPECT_EQ(port->write("", 0), 0u);
    EXPECT_EQ(port->getLastError().code(), 7) << "an empty write changes no error";
    EXPECT_EQ(port->write("abc", 3), 3u);
    EXPECT_EQ(comm.written, "abc");

    comm.writes = ScriptedComm::FailWrites;
    EXPECT_EQ(port->write("def", 3), 0u);
    EXPECT_EQ(port->getLastError().code(), ERROR_GEN_FAILURE);
}

// A write without a reader has no stop event; close cancels it all the same.
TEST_F(ScriptedSerialPortTest, CloseEndsAPendingWrite)
{
    for (int flags : {PIODevice::ReadWrite, PIODevice::WriteOnly}) {
        SCOPED_TRACE(flags);
        comm.writes = ScriptedComm::HangWrites;
        ASSERT_TRUE(port->open(flags));
        auto written = std::async(std::launch::async, [this] { return port->write("abc", 3); });
        ASSERT_TRUE(comm.waitUntilWriting());
        auto closed = std::async(std::launch::async, [this] { return port->close(); });
        ASSERT_EQ(written.wait_for(2s), std::future_status::ready) << "write hangs";
        ASSERT_EQ(closed.wait_for(2s), std::future_status::ready) << "close hangs";
        EXPECT_EQ(written.get(), 0u);
        EXPECT_TRUE(closed.get());
        EXPECT_FALSE(port->isOpen());
    }
}

} // namespace
