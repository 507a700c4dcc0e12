/*
 * Windows start-up for the host: COM is initialised for the calling thread, and both standard
 * streams switch to binary mode. The log path is the running executable's file name plus .txt,
 * placed in the folder named by TMP.
 */
#include "NativeHost.h"

#include "ComModule.h"
#include "Utils.h"

#include <windows.h>
#include <objbase.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

const char* const nameFilePrj = "KestruneChrWin32";

void hostPlatformStart()
{
    // COM add-ins live in this thread's apartment.
    CoInitialize(nullptr);
    // Frames are binary: no line-end translation may touch them.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
}

std::string hostLogPath()
{
    const wchar_t* tmp = _wgetenv(L"TMP");
    // Without TMP there is no log path; the empty result means no log.
    if (!tmp)
        return std::string();
    const std::wstring executable = com::Module::fileName();
    // When no separator is present, find_last_of gives npos, and adding one wraps to 0, so the
    // whole name is kept.
    const std::wstring name = executable.substr(executable.find_last_of(L"\\/") + 1);
    const std::wstring path = std::wstring(tmp) + L"/" + name + L".txt";
    std::string utf8;
    Utils::wideToUTF8(reinterpret_cast<const WCHAR_T*>(path.c_str()), static_cast<int>(path.size()), utf8);
    return utf8;
}
