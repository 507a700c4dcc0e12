// Where the Linux host finds its component: beside its own executable.

#include "AddInServiceEx.h"

#include <unistd.h>

const char* const AddInServiceEx::nameFileComponent = "libKestruneNativeLin64_10_6_2_1.so";

bool AddInServiceEx::executablePath(std::string& path)
{
    char buffer[kExecutablePathSize];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // A full buffer may hold a cut path.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer)
        return false;
    path.assign(buffer, static_cast<std::size_t>(n));
    return true;
}
