// The Linux host's names, and its executable as the kernel links it.

#include "AddInServiceEx.h"
#include "NativeHost.h"

#include <unistd.h>

const char* const nameFilePrj = "KestruneChrLin64";
const char* const AddInServiceEx::nameFileComponent = "libKestruneNativeLin64_10_6_2_1.so";

bool hostExecutablePath(std::string& path)
{
    // The kernel's link names the executable itself, links to it resolved.
    char buffer[AddInServiceEx::kExecutablePathSize];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // A full buffer may hold a cut path.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer)
        return false;
    path.assign(buffer, static_cast<std::size_t>(n));
    return true;
}
