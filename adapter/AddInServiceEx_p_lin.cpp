// Where the Linux host finds its component: beside its own executable.

#include "AddInServiceEx.h"

#include "Utils.h"

#include <unistd.h>

const char* const AddInServiceEx::nameFileComponent = "libKestruneNativeLin64_10_6_2_1.so";

bool AddInServiceEx::componentPath(std::u16string& path)
{
    // The kernel's link names the executable itself, links to it resolved.
    char buffer[kExecutablePathSize];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // A full buffer may hold a cut path.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer)
        return false;
    const std::string executable(buffer, static_cast<std::size_t>(n));
    Utils::UTF8ToWide(executable.substr(0, executable.find_last_of('/')) + "/" + nameFileComponent, path);
    return true;
}

void AddInServiceEx::comClassNames(const std::u16string& location, const std::u16string&, std::u16string& classList,
                                   std::u16string&)
{
    // No COM here: the location names the classes themselves.
    classList = location;
}
