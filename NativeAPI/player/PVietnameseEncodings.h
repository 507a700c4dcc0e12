#pragma once

#include "PEncoding.h"

#include <map>
#include <string>

// Vietnamese legacy code pages. They encode only: text goes out to devices and
// programs that still expect these byte forms, nothing is read back in them.
namespace player {

using PCodePageTable = std::map<wchar_t, std::string>;

// Each table maps the no-break space and the 134 precomposed Vietnamese
// letters to one or two bytes. Filled at load time, never changed.
extern const PCodePageTable g_map_CP_TCVN3;
extern const PCodePageTable g_map_CP_TCVN3_SHORT;
extern const PCodePageTable g_map_CP_TCVN3_LOW;
extern const PCodePageTable g_map_CP_VNI;
extern const PCodePageTable g_map_CP_VNI_SHORT;
extern const PCodePageTable g_map_CP_VPS;
extern const PCodePageTable g_map_CP_VISCII;
extern const PCodePageTable g_map_CP_VILAT;

// Characters up to 127 pass unchanged, others by the table, anything the
// table lacks as '?'.
std::string unicode2codepage(const std::wstring& text, const PCodePageTable& table);

std::string unicode2tcvn3(const std::wstring& text);
std::string unicode2tcvn3short(const std::wstring& text);
// Also lowers the ASCII capitals.
std::string unicode2tcvn3low(const std::wstring& text);
std::string unicode2vni(const std::wstring& text);
std::string unicode2vnishort(const std::wstring& text);
std::string unicode2vps(const std::wstring& text);
std::string unicode2viscii(const std::wstring& text);
std::string unicode2vilat(const std::wstring& text);

} // namespace player

// The encodings behind the table ids of the encoding registry, id =
// 100000 * family + 10000 * variant + 1258. They can encode any text and
// decode nothing.
class PVietnameseEncoding : public PEncoding
{
public:
    bool canEncode(const std::wstring& text) const override;
    bool canDecode(const std::string& bytes) const override;
    std::wstring decode(const std::string& bytes) const override;

protected:
    PVietnameseEncoding(int id, const char* name);
};

class PTCVN3Short : public PVietnameseEncoding
{
public:
    static constexpr int Id = 101258;
    PTCVN3Short();
    std::string encode(const std::wstring& text) const override;
};

class PTCVN3 : public PVietnameseEncoding
{
public:
    static constexpr int Id = 111258;
    PTCVN3();
    std::string encode(const std::wstring& text) const override;
};

class PTCVN3Low : public PVietnameseEncoding
{
public:
    static constexpr int Id = 121258;
    PTCVN3Low();
    std::string encode(const std::wstring& text) const override;
};

class PVNIShort : public PVietnameseEncoding
{
public:
    static constexpr int Id = 201258;
    PVNIShort();
    std::string encode(const std::wstring& text) const override;
};

class PVNI : public PVietnameseEncoding
{
public:
    static constexpr int Id = 211258;
    PVNI();
    std::string encode(const std::wstring& text) const override;
};

class PVPS : public PVietnameseEncoding
{
public:
    static constexpr int Id = 311258;
    PVPS();
    std::string encode(const std::wstring& text) const override;
};

class PVISCII : public PVietnameseEncoding
{
public:
    static constexpr int Id = 411258;
    PVISCII();
    std::string encode(const std::wstring& text) const override;
};

class PVILAT : public PVietnameseEncoding
{
public:
    static constexpr int Id = 511258;
    PVILAT();
    std::string encode(const std::wstring& text) const override;
};
