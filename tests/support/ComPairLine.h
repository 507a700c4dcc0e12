#pragma once

// Plays a serial scanner under wine: the far end of one of the wine session's null-modem cables
// (scripts/wine-session.sh lists them in KESTRUNE_WINE_COM_PAIRS as "COM1:COM2 COM3:COM4").
// The port under test opens the near end; portId() is its number, as the parameter page offers
// it ("1" for COM1). The first cable whose far end opens is taken; ports are exclusive, so two
// lines in one test get different cables. Tests that use one run one at a time (RESOURCE_LOCK).

#include <windows.h>

#include <cstdlib>
#include <sstream>
#include <string>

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
    // read; setRate sets it, as another program would have left it. Both open the near end for
    // the moment, so only while no port under test holds it.
    int rate() const
    {
        DCB state{};
        state.DCBlength = sizeof state;
        const HANDLE nearEnd = open(name_);
        if (nearEnd == INVALID_HANDLE_VALUE)
            return -1;
        const bool known = GetCommState(nearEnd, &state) != FALSE;
        CloseHandle(nearEnd);
        return known ? static_cast<int>(state.BaudRate) : -1;
    }
    bool setRate(int bitsPerSecond) const
    {
        DCB state{};
        state.DCBlength = sizeof state;
        const HANDLE nearEnd = open(name_);
        if (nearEnd == INVALID_HANDLE_VALUE)
            return false;
        bool set = GetCommState(nearEnd, &state) != FALSE;
        state.BaudRate = static_cast<DWORD>(bitsPerSecond);
        set = set && SetCommState(nearEnd, &state) != FALSE;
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
    static HANDLE open(const std::string& name)
    {
        return CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }

    HANDLE far_ = INVALID_HANDLE_VALUE;
    std::string name_;
    std::string id_;
};
