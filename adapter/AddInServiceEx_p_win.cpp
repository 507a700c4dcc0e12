// Where the Windows host finds its component, and how it learns the classes of a COM add-in.

#include "AddInServiceEx.h"

#include "ComModule.h"
#include "InprocClass.h"
#include "MsgWriter.h"
#include "Utils.h"

#include <windows.h>
#include <objbase.h>

#ifdef _WIN64
const char* const AddInServiceEx::nameFileComponent = "KestruneNativeWin64_10_6_2_1.dll";
#else
const char* const AddInServiceEx::nameFileComponent = "KestruneNativeWin32_10_6_2_1.dll";
#endif

namespace {

std::u16string u16(const std::wstring& text)
{
    return std::u16string(text.begin(), text.end());
}

std::wstring wide(const std::u16string& text)
{
    return std::wstring(text.begin(), text.end());
}

} // namespace

bool AddInServiceEx::componentPath(std::u16string& path)
{
    // The host's own executable, whatever it is named.
    const std::wstring folder = com::folderOf(com::Module::fileName());
    if (folder.empty())
        return false;
    std::u16string name;
    Utils::UTF8ToWide(nameFileComponent, name);
    path = u16(folder) + u"\\" + name;
    return true;
}

void AddInServiceEx::comClassNames(const std::u16string& location, const std::u16string& path,
                                   std::u16string& classList, std::u16string& objectPrefix)
{
    // A registered ProgID names its own object, but only a class served from the host's
    // folder: the page's text never reaches the loader nor picks another server.
    const std::wstring progId = wide(location);
    if (com::inprocClassIn(progId.c_str(), com::folderOf(com::Module::fileName()), nullptr)) {
        classList = location;
        return;
    }

    std::wstring file = wide(path);
    HINSTANCE library = CoLoadLibrary(&file[0], TRUE);
    if (!library) {
        MsgWriter::logLine("Failed load addin");
        classList = path;
        return;
    }
    typedef HRESULT(STDAPICALLTYPE * DllInstallFn)(BOOL, PCWSTR);
    typedef HRESULT(STDAPICALLTYPE * DllRegisterServerFn)();
    auto install = reinterpret_cast<DllInstallFn>(reinterpret_cast<void*>(GetProcAddress(library, "DllInstall")));
    if (!install || install(TRUE, L"user") != S_OK) {
        if (auto reg = reinterpret_cast<DllRegisterServerFn>(
                reinterpret_cast<void*>(GetProcAddress(library, "DllRegisterServer"))))
            reg();
    }
    wchar_t names[1025] = {};
    const int n = LoadStringW(library, 100, names, 1024);
    CoFreeLibrary(library);
    classList = n > 0 ? u16(std::wstring(names, static_cast<std::size_t>(n))) : path;
    objectPrefix = u"AddIn.";
}
