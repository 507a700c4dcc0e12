#pragma once
// Applies the server's registry scripts (resources of type "REGISTRY"). A script names keys
// under a root, each optionally with a default text ('name' = s 'text'), named texts
// (val name = s 'text') and subkeys in braces; NoRemove keys are never removed, ForceRemove
// keys are removed first when they exist. %NAME% in a name or text is replaced. Registration
// is per user: the root HKCR stands for HKEY_CURRENT_USER\Software\Classes.

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace com {

using Replacements = std::vector<std::pair<std::wstring, std::wstring>>;

// Registers (install true) or removes what the script names. The first failing registry
// operation ends it with its HRESULT; a malformed script or an unknown %NAME% gives
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA).
HRESULT applyRegistryScript(const std::string& script, const Replacements& replacements, bool install) noexcept;

// The same for the script in resource id of type "REGISTRY" of module.
HRESULT applyRegistryResource(HMODULE module, UINT id, const Replacements& replacements, bool install) noexcept;

} // namespace com
