#pragma once

// Plays a serial scanner under wine: the far end of one of the wine session's null-modem cables
// (scripts/wine-session.sh lists them in KESTRUNE_WINE_COM_PAIRS as "COM1:COM2 COM3:COM4").
// The port under test opens the near end; portId() is its number, as the parameter page offers
// it ("1" for COM1). The first cable whose far end opens is taken; ports are exclusive, so two
// lines in one test get different cables. Tests that use one run one at a time (RESOURCE_LOCK).

#include <windows.h>

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>

// A line's whole state as its driver reports it to another handle: the DCB of GetCommState. Wine
// keeps the event mask and the time-outs with each handle, so another handle sees only the DCB.
struct CommState
{
    DCB dcb{};
};

// Every field of the DCB but its length, in its order: two states are the same when their
// texts are.
inline std::string describe(const CommState& state)
{
    const DCB& d = state.dcb;
    std::ostringstream out;
    out << "BaudRate " << d.BaudRate << " fBinary " << d.fBinary << " fParity " << d.fParity << " fOutxCtsFlow "
        << d.fOutxCtsFlow << " fOutxDsrFlow " << d.fOutxDsrFlow << " fDtrControl " << d.fDtrControl
        << " fDsrSensitivity " << d.fDsrSensitivity << " fTXContinueOnXoff " << d.fTXContinueOnXoff << " fOutX "
        << d.fOutX << " fInX " << d.fInX << " fErrorChar " << d.fErrorChar << " fNull " << d.fNull << " fRtsControl "
        << d.fRtsControl << " fAbortOnError " << d.fAbortOnError << " XonLim " << d.XonLim << " XoffLim " << d.XoffLim
        << " ByteSize " << int(d.ByteSize) << " Parity " << int(d.Parity) << " StopBits " << int(d.StopBits)
        << " XonChar " << int(static_cast<unsigned char>(d.XonChar)) << " XoffChar "
        << int(static_cast<unsigned char>(d.XoffChar)) << " ErrorChar " << int(static_cast<unsigned char>(d.ErrorChar))
        << " EofChar " << int(static_cast<unsigned char>(d.EofChar)) << " EvtChar "
        << int(static_cast<unsigned char>(d.EvtChar));
    return out.str();
}

inline bool operator==(const CommState& a, const CommState& b)
{
    return describe(a) == describe(b);
}

inline bool operator!=(const CommState& a, const CommState& b)
{
    return !(a == b);
}

inline std::ostream& operator<<(std::ostream& out, const CommState& state)
{
    return out << describe(state);
}

class ComPairLine
{
public:
    ComPairLine()
    {
        const char* pairs = std::getenv("KESTRUNE_WINE_COM_PAIRS");
        std::istringstream in(pairs ? pairs : "");
        for (std::string pair; in >> pair;) {
            const std::size_t colon = pair.find(':');
            if (colon == std::string::npos)
                continue;
            const std::string nearName = pair.substr(0, colon);
            far_ = open(pair.substr(colon + 1));
            if (far_ == INVALID_HANDLE_VALUE)
                continue;
            // Bytes an earlier test left in the cable must not reach this one.
            PurgeComm(far_, PURGE_RXCLEAR | PURGE_TXCLEAR);
            const HANDLE nearEnd = open(nearName);
            if (nearEnd != INVALID_HANDLE_VALUE) {
                PurgeComm(nearEnd, PURGE_RXCLEAR | PURGE_TXCLEAR);
                CloseHandle(nearEnd);
            }
            name_ = nearName;
            id_ = nearName.substr(3);
            break;
        }
    }
    ~ComPairLine()
    {
        if (far_ != INVALID_HANDLE_VALUE)
            CloseHandle(far_);
    }
    ComPairLine(const ComPairLine&) = delete;
    ComPairLine& operator=(const ComPairLine&) = delete;

    bool ready() const { return far_ != INVALID_HANDLE_VALUE; }
    // The near end's number, as the "Port" parameter takes it.
    const std::string& portId() const { return id_; }
    // The near end's name, as a PSerialPort takes it ("COM1").
    const std::string& portName() const { return name_; }

    bool send(const std::string& bytes) const
    {
        DWORD written = 0;
        return WriteFile(far_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
               && written == bytes.size();
    }

    // The near end's rate in bits per second, as its driver reports it, -1 when it cannot be
    // read; line() is its whole state, and leaveLine sets it as another program leaves it: at the
    // given rate, with XON/XOFF flow control and its characters, unlike anything a port sets.
    // They open the near end for the moment, so only while no port under test holds it.
    int rate() const
    {
        DCB state{};
        return readState(&state) ? static_cast<int>(state.BaudRate) : -1;
    }
    // The stop bits the line runs with: 1 or 2, 0 for one and a half; -1 when it cannot be read.
    int stopBits() const
    {
        DCB state{};
        if (!readState(&state))
            return -1;
        return state.StopBits == TWOSTOPBITS ? 2 : state.StopBits == ONESTOPBIT ? 1 : 0;
    }
    CommState line() const
    {
        CommState state;
        readState(&state.dcb);
        return state;
    }
    bool leaveLine(int bitsPerSecond) const
    {
        DCB state{};
        if (!readState(&state))
            return false;
        state.BaudRate = static_cast<DWORD>(bitsPerSecond);
        state.ByteSize = 8;
        state.Parity = NOPARITY;
        state.StopBits = ONESTOPBIT;
        state.fOutX = TRUE;
        state.fInX = TRUE;
        state.XonChar = 0x11;
        state.XoffChar = 0x13;
        const HANDLE nearEnd = open(name_);
        if (nearEnd == INVALID_HANDLE_VALUE)
            return false;
        const bool set = SetCommState(nearEnd, &state) != FALSE;
        CloseHandle(nearEnd);
        return set;
    }

    // What the port wrote, waiting up to `ms` milliseconds for the first byte.
    std::string receive(int ms = 1000) const
    {
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = 50;
        timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(ms);
        SetCommTimeouts(far_, &timeouts);
        char buffer[4096];
        DWORD n = 0;
        if (!ReadFile(far_, buffer, sizeof buffer, &n, nullptr))
            return std::string();
        return std::string(buffer, n);
    }

private:
    bool readState(DCB* state) const
    {
        state->DCBlength = sizeof *state;
        const HANDLE nearEnd = open(name_);
        if (nearEnd == INVALID_HANDLE_VALUE)
            return false;
        const bool known = GetCommState(nearEnd, state) != FALSE;
        CloseHandle(nearEnd);
        return known;
    }

    static HANDLE open(const std::string& name)
    {
        return CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }

    HANDLE far_ = INVALID_HANDLE_VALUE;
    std::string name_;
    std::string id_;
};
