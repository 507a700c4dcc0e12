// The macOS host's names, and its executable as the loader started it, links resolved.

#include "AddInServiceEx.h"
#include "NativeHost.h"

#include <mach-o/dyld.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

const char* const nameFilePrj = "KestruneChrMac64";
const char* const AddInServiceEx::nameFileComponent = "libKestruneNativeMac64_10_6_2_1.dylib";

bool hostExecutablePath(std::string& path)
{
    char buffer[AddInServiceEx::kExecutablePathSize];
    uint32_t size = sizeof buffer;
    if (::_NSGetExecutablePath(buffer, &size) != 0)
        return false;
    // The loader gives the path the host was started by, which may be a link elsewhere: the
    // component lies beside the real file.
    char resolved[PATH_MAX];
    if (!::realpath(buffer, resolved))
        return false;
    path = resolved;
    return true;
}
