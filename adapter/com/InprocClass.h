#pragma once
// Which registered classes a host may create for a page: only an in-process server whose
// file lies in the host's own folder. A page names classes by ProgID, and CLSCTX_ALL would
// start any local or remote server registered on the machine.

#include <windows.h>

#include <string>

namespace com {

// True when progId names a class whose InprocServer32 file (expanded) lies directly in
// folder, compared without regard to case; clsid receives the class.
bool inprocClassIn(const wchar_t* progId, const std::wstring& folder, CLSID* clsid) noexcept;

// The folder of a file path, without its trailing separator; empty when there is none.
std::wstring folderOf(const std::wstring& path);

} // namespace com
