#ifndef PSERIALLINE_H
#define PSERIALLINE_H

// A serial line's settings as the system holds them, all of them, so that an open that gives up
// puts the line back exactly as another program left it. One source per system: Linux reads the
// kernel's termios2, whose speed fields hold a custom rate (BOTHER) that glibc's termios drops;
// macOS reads its own termios, which holds every rate.

#include <memory>

class PSerialLine
{
public:
    PSerialLine();
    ~PSerialLine();
    PSerialLine(const PSerialLine&) = delete;
    PSerialLine& operator=(const PSerialLine&) = delete;

    // Reads the line of a terminal's descriptor; false, with errno set, when it cannot.
    bool read(int fd);
    // Sets the line back to what read found, at once.
    bool restore(int fd) const;
    // Whether the line as read takes input at the rate it sends at.
    bool inputAtOutputRate() const;

    // Sets the line's input to the rate it sends at, at once, where it differs. Linux keeps an
    // input rate apart (CIBAUD) that setting the rate through glibc's termios leaves as found.
    static bool setInputRateToOutput(int fd);

private:
    struct Settings;
    std::unique_ptr<Settings> m_settings;
};

#endif
