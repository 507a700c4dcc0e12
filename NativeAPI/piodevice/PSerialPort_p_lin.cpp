// Serial ports under /dev through boost.asio, read on a thread of the port's own.
#include "PSerialPort.h"

#include "PSerialLine.h"
#include "PSerialPortPrivate.h"
#include "pconversion.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/system/system_error.hpp>
#include <boost/thread/thread.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char* const kPSerialPortLinModule = "NativeAPI/piodevice/PSerialPort";
const std::size_t kReadChunk = 8192;

PString systemErrorSuffix(int number, const std::string& description)
{
    return PString("(" + std::to_string(number) + ")" + description);
}

// The id comes from connection parameters, which a web page can set: it must name a
// device file directly under /dev or below it, never a path that climbs out.
bool isSafePortId(const std::string& id)
{
    if (id.empty() || id[0] == '/')
        return false;
    std::size_t start = 0;
    while (start <= id.size()) {
        std::size_t end = id.find('/', start);
        if (end == std::string::npos)
            end = id.size();
        if (id.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

// The first refusal of the options, stored in their order on the terminal attributes as
// set_option stores each on the line's.
template <typename... Options>
boost::system::error_code refusalOf(termios& attributes, const Options&... options)
{
    boost::system::error_code refused;
    ((refused ? void() : void(options.store(attributes, refused))), ...);
    return refused;
}

// Whether the line runs with every option as asked, each read as the library reads it.
template <typename... Options>
bool carries(const termios& running, const Options&... options)
{
    const auto carried = [&running](const auto& asked) {
        auto held = asked;
        boost::system::error_code unreadable;
        held.load(running, unreadable);
        return !unreadable && held.value() == asked.value();
    };
    return (carried(options) && ...);
}

// The attributes the library's own open gives a line: raw bytes, no echo, no signals, the
// modem's carrier ignored.
void makeRaw(termios& attributes)
{
    ::cfmakeraw(&attributes);
    attributes.c_iflag |= IGNPAR;
    attributes.c_cflag |= CREAD | CLOCAL;
}

} // namespace

class PSerialPortOSSpecific
{
public:
    using Port = boost::asio::serial_port;
    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    explicit PSerialPortOSSpecific(PSerialPort* owner) : owner(owner) {}

    void asyncRead(const std::shared_ptr<Port>& p, unsigned generation)
    {
        p->async_read_some(boost::asio::buffer(readBuffer, sizeof readBuffer),
                           [this, p, generation](const boost::system::error_code& ec, std::size_t n) {
                               onReceive(p, generation, ec, n);
                           });
    }

    void onReceive(const std::shared_ptr<Port>& p, unsigned generation,
                   const boost::system::error_code& ec, std::size_t n)
    {
        // A completion left over from an earlier open, or one cancelled by close, delivers
        // nothing and starts nothing.
        if (p != port || generation != openGeneration || !p->is_open())
            return;
        if (ec) {
            if (ec == boost::asio::error::operation_aborted)
                return;
            // End of file (scanner unplugged) or an I/O error: reading again would spin.
            owner->onReadFailure(ec.value(), ec.message());
            return;
        }
        if (n)
            owner->onReceive(PByteArray(readBuffer, static_cast<unsigned long>(n)));
        if (p == port && p->is_open())
            asyncRead(p, generation);
    }

    PSerialPort* owner;
    std::unique_ptr<WorkGuard> work;
    boost::asio::io_context context;
    std::shared_ptr<Port> port;
    boost::system::error_code runResult;
    boost::thread reader;
    unsigned openGeneration = 0;
    unsigned char readBuffer[kReadChunk];
};

PSerialPortPrivate::PSerialPortPrivate(PSerialPort* owner)
    : owner(owner), receiveBuffer(kSerialReceiveCapacity), os(new PSerialPortOSSpecific(owner))
{
}

PSerialPortPrivate::~PSerialPortPrivate()
{
    delete os;
}

PSerialPort::~PSerialPort()
{
    try {
        close();
    } catch (...) {
        // Nothing to report to from a destructor; the handle is released below anyway.
    }
    PSerialPortOSSpecific* os = d->os;
    os->port.reset();
    os->work.reset();
    delete d;
}

bool PSerialPort::isOpen() const
{
    const auto& port = d->os->port;
    return port && port->is_open();
}

bool PSerialPort::open(int flags)
{
    if (isOpen())
        return true;

    PSerialPortOSSpecific* os = d->os;
    PError error;
    // The line as it was found, put back whole on any failure once it was read.
    PSerialLine found;
    bool lineFound = false;
    try {
        if (flags & Buffered)
            d->receiveBuffer.open(0x30003);

        os->port = std::make_shared<PSerialPortOSSpecific::Port>(os->context);
        ++os->openGeneration;

        // Before the device is opened: the line is never touched with a speed that is no rate.
        // Refused as the library refuses a rate it does not know.
        if (!isBaudRate(d->baudRate))
            throw boost::system::system_error(boost::asio::error::invalid_argument, "set_option");
        // All are made (a value outside an option's range throws) and tried on blank terminal
        // attributes before the device is opened, where a rate or stop bits the system lacks
        // are refused as set_option refuses them.
        using Base = boost::asio::serial_port_base;
        const Base::baud_rate baudRate(static_cast<unsigned>(d->baudRate));
        const Base::character_size charSize(static_cast<unsigned>(d->charSize));
        const Base::stop_bits stopBits(static_cast<Base::stop_bits::type>(d->stopBits));
        const Base::parity parity(static_cast<Base::parity::type>(d->parity));
        const Base::flow_control flowControl(static_cast<Base::flow_control::type>(d->flowControl));
        termios blank{};
        const boost::system::error_code refused = refusalOf(blank, baudRate, charSize, stopBits, parity, flowControl);
        if (refused)
            throw boost::system::system_error(refused, "set_option");

        const std::string path = "/dev/" + d->portId;
        auto openFailure = [&](int number, const std::string& description) {
            return PError(200,
                          tr("VK_SID_KEYBOARD_OPEN_STATUS_NOT_READY", "Не удалось открыть порт") +
                              systemErrorSuffix(number, description),
                          kPSerialPortLinModule, "open", __LINE__);
        };
        if (!isSafePortId(d->portId))
            throw openFailure(EINVAL, std::strerror(EINVAL));
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && !S_ISCHR(st.st_mode))
            throw openFailure(ENOTTY, std::strerror(ENOTTY));

        // Opened here, not by the library, whose open makes the line raw before anyone could
        // read how it was found. Close-on-exec: processes the host starts must not hold the port.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            throw openFailure(errno, std::strerror(errno));
        boost::system::error_code ec;
        os->port->assign(fd, ec);
        if (ec) {
            ::close(fd);
            throw openFailure(ec.value(), ec.message());
        }
        // The name may have been swapped for another file between the check and the open.
        if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
            throw openFailure(ENOTTY, std::strerror(ENOTTY));
        // A second reader of the line would split the scanner's bytes with this one. The
        // advisory lock that serial tools take keeps both out of each other's way; it goes with
        // the descriptor when the port closes or the process ends. A device without advisory
        // locks is read unlocked. Not TIOCEXCL: Linux lets root open past it, and it marks the
        // terminal, not the descriptor, so it would outlive the port while others hold the line.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            throw openFailure(errno, std::strerror(errno));
        if (!found.read(fd))
            throw openFailure(errno, std::strerror(errno));
        lineFound = true;

        // Everything in one change, read back after: a device may refuse one setting after it
        // applied others, or take one without carrying it (a pty runs 8 data bits without
        // parity whatever it is asked). The rate goes to input too, where the system keeps an
        // input rate of its own that the change left as found: a scanner read at another rate
        // than it sends at delivers garbage.
        termios wanted{};
        if (::tcgetattr(fd, &wanted) != 0)
            throw openFailure(errno, std::strerror(errno));
        makeRaw(wanted);
        const boost::system::error_code stored = refusalOf(wanted, baudRate, charSize, stopBits, parity, flowControl);
        if (stored)
            throw boost::system::system_error(stored, "set_option");
        termios running{};
        PSerialLine runningLine;
        if (::tcsetattr(fd, TCSANOW, &wanted) != 0 || !PSerialLine::setInputRateToOutput(fd) ||
            ::tcgetattr(fd, &running) != 0 || !runningLine.read(fd))
            throw boost::system::system_error(boost::system::error_code(errno, boost::system::system_category()),
                                              "set_option");
        if (!carries(running, baudRate, charSize, stopBits, parity, flowControl) || !runningLine.inputAtOutputRate())
            throw boost::system::system_error(boost::asio::error::invalid_argument, "set_option");

        os->work.reset(new PSerialPortOSSpecific::WorkGuard(os->context.get_executor()));
        os->context.restart();
        os->reader = boost::thread([os] { os->context.run(os->runResult); });

        if (flags & ReadOnly)
            os->asyncRead(os->port, os->openGeneration);
    } catch (...) {
        error = serialCaughtError(":", tr("VK_SID_ERR_UNEXPECTED", "Неожиданная ошибка приложения"), kPSerialPortLinModule,
                                  "open", __LINE__);
        if (lineFound)
            found.restore(os->port->native_handle());
    }
    return finishOpen(error, flags);
}

bool PSerialPort::close()
{
    PSerialPortOSSpecific* os = d->os;
    if (os->reader.joinable()) {
        os->context.stop();
        os->reader.join();
        os->work.reset();
    }
    if (os->port && os->port->is_open()) {
        boost::system::error_code ignored;
        os->port->cancel(ignored);
        os->port->close(ignored);
    }
    os->port.reset();
    setOpened(false);
    return true;
}

void PSerialPort::onReadFailure(int systemError, const std::string& description)
{
    PError error(200, systemErrorSuffix(systemError, description), kPSerialPortLinModule, "onReceive", __LINE__);
    setLastError(error);
    if (ErrorCallback report = errorCallback())
        report(error);
}

unsigned long PSerialPort::write(const char* data, unsigned long size)
{
    unsigned long written = 0;
    PError error;
    try {
        if (!isOpen())
            throw PError(200, tr("VK_SID_ERR_IO_NOT_OPENED", "Устройство не открыто"), kPSerialPortLinModule,
                         "write", __LINE__);
        if (size == 0)
            return 0;
#ifdef KESTRUNE_MACOS
        const unsigned long piece = 128;
#else
        const unsigned long piece = size;
#endif
        for (unsigned long offset = 0; offset < size; offset += piece) {
            boost::system::error_code ec;
            const unsigned long n = std::min(piece, size - offset);
            written += static_cast<unsigned long>(
                d->os->port->write_some(boost::asio::buffer(data + offset, n), ec));
            if (ec)
                throw PError(200, tr("VK_SID_ERR_IO_WRITE", "Ошибка записи данных ") +
                                      systemErrorSuffix(ec.value(), ec.message()),
                             kPSerialPortLinModule, "write", __LINE__);
        }
    } catch (...) {
        error = serialCaughtError(": ", PString("PSerialPort::write::unexpected"), kPSerialPortLinModule, "write", __LINE__);
    }
    if (error.code() != 0)
        setLastError(error);
    return written;
}

std::vector<std::string> PSerialPort::findDeviceNames(const char* prefix)
{
    static const char* const allowed[] = {"ttyS", "ttyACM", "ttyUSB"};
    bool known = false;
    for (const char* a : allowed)
        known = known || std::strcmp(a, prefix) == 0;
    std::vector<std::string> names;
    if (!known)
        return names;

    const std::string command = std::string("find /dev/ -name \"") + prefix + "*\" 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return names;
    char line[512];
    const std::string dev = "/dev/";
    while (std::fgets(line, sizeof line, pipe)) {
        std::string name = player::trimed(std::string(line));
        if (name.compare(0, dev.size(), dev) == 0)
            name = player::trimed(name.substr(dev.size()));
        if (!name.empty())
            names.push_back(name);
    }
    ::pclose(pipe);
    return names;
}

std::list<PString> PSerialPort::getAvailiblePorts()
{
    std::list<PString> ports;
    for (const char* prefix : {"ttyS", "ttyACM", "ttyUSB"})
        for (const std::string& name : findDeviceNames(prefix))
            ports.push_back(PString(name));
    return ports;
}

std::vector<PSerialPort::PortInfo> PSerialPort::getAvailiblePortsInfo()
{
    return {};
}
