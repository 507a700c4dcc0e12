// The registry script applier on scripts of its own, under a key no other test uses.
#include "Registrar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every test writes beneath this per-user key, and TearDown deletes the whole tree, including the
// NoRemove root.
const wchar_t* const kRoot = L"Software\\Classes\\KestruneRegistrarTest";

std::wstring text(const std::wstring& key, const wchar_t* value)
{
    wchar_t buffer[256] = {};
    // Keys are appended to kRoot, so callers pass them with a leading backslash, or an empty key
    // for the root itself. The size is in bytes, as RegGetValueW expects.
    DWORD size = sizeof buffer;
    const std::wstring full = std::wstring(kRoot) + key;
    if (RegGetValueW(HKEY_CURRENT_USER, full.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return buffer;
}

bool exists(const std::wstring& key)
{
    HKEY opened = nullptr;
    const std::wstring full = std::wstring(kRoot) + key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, full.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

class RegistrarTest : public ::testing::Test
{
protected:
    // Deleting the tree after each test gives the next one a fresh start, even after a failed
    // assertion.
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kRoot); }
};

// HKCR entries land under HKEY_CURRENT_USER\Software\Classes, where the helpers read them. The
// doubled quote in 'it''s' stands for one quote, and %NAME% and %TEXT% come from the replacements.
const char* const kScript = R"(HKCR
{
	NoRemove KestruneRegistrarTest
	{
		'%NAME%' = s '%TEXT%'
		{
			val Named = s 'it''s'
			ForceRemove Fresh
		}
	}
})";

TEST_F(RegistrarTest, ReplacementsCannotChangeTheScript)
{
    // A value with quotes and braces (a path may hold them) stays one text.
    const com::Replacements replacements = {{L"NAME", L"Key"}, {L"TEXT", L"a' } HKCR { 'b"}};
    ASSERT_EQ(com::applyRegistryScript(kScript, replacements, true), S_OK);
    EXPECT_EQ(text(L"\\Key", nullptr), L"a' } HKCR { 'b");
    EXPECT_EQ(text(L"\\Key", L"Named"), L"it's");
    EXPECT_TRUE(exists(L"\\Key\\Fresh"));

    // Passing false unregisters: '%NAME%' goes together with its values and subkeys, while the
    // NoRemove parent stays.
    ASSERT_EQ(com::applyRegistryScript(kScript, replacements, false), S_OK);
    EXPECT_FALSE(exists(L"\\Key"));
    EXPECT_TRUE(exists(L"")) << "a NoRemove key stays";
}

TEST_F(RegistrarTest, ForceRemoveClearsTheKeyFirst)
{
    const com::Replacements replacements = {{L"NAME", L"Key"}, {L"TEXT", L"t"}};
    ASSERT_EQ(com::applyRegistryScript(kScript, replacements, true), S_OK);
    HKEY stale = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kRoot) + L"\\Key\\Fresh\\Stale").c_str(), 0, nullptr, 0,
                              KEY_WRITE, nullptr, &stale, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(stale);
    // Registering again over an existing tree: ForceRemove deletes Fresh, along with its Stale
    // subkey, before recreating it empty.
    ASSERT_EQ(com::applyRegistryScript(kScript, replacements, true), S_OK);
    EXPECT_TRUE(exists(L"\\Key\\Fresh"));
    EXPECT_FALSE(exists(L"\\Key\\Fresh\\Stale"));
}

TEST_F(RegistrarTest, RefusesScriptsItCannotRead)
{
    const HRESULT bad = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    const com::Replacements replacements = {{L"NAME", L"Key"}};
    const struct
    {
        const char* name;
        const char* script;
    } cases[] = {
        {"unknown replacement", "HKCR { NoRemove KestruneRegistrarTest { '%OTHER%' } }"},
        {"unterminated text", "HKCR { NoRemove KestruneRegistrarTest { 'Key } }"},
        {"unbalanced braces", "HKCR { NoRemove KestruneRegistrarTest { Key }"},
        {"other root", "HKLM { NoRemove KestruneRegistrarTest { Key } }"},
        {"value without type", "HKCR { NoRemove KestruneRegistrarTest { Key = 'x' } }"},
    };
    // TearDown runs only after the loop, so a case that wrote Key would also fail every later
    // case's check. The checks therefore show that each script is refused before any write, even
    // when its fault, such as a missing last brace or a root other than HKCR, comes late.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(com::applyRegistryScript(c.script, replacements, true), bad);
        EXPECT_FALSE(exists(L"\\Key")) << "nothing written";
    }
}

} // namespace
