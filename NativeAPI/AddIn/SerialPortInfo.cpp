/*
 * Names control characters and builds the per-byte preview text; getCharPreview quotes a name from
 * getCharName and falls back to the raw character.
 */
#include "SerialPortInfo.h"

std::string getCharName(char c)
{
    static const char* const symbolNames[] = {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "TAB", "LF",
        "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
        "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",  "SPACE"};
    // Unsigned, so bytes above 127 are never negative and never index the table; code 32 takes the
    // table's last entry, SPACE.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 32)
        return symbolNames[u];
    if (u == 127)
        return "DEL";
    return std::string();
}

std::string getCharPreview(char c)
{
    std::string name = getCharName(c);
    if (!name.empty())
        return "'" + name + "'";
    return std::string(1, c);
}
