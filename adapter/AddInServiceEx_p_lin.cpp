// Where the host finds its component on POSIX systems: beside its own executable.

#include "AddInServiceEx.h"

#include "NativeHost.h"
#include "Utils.h"

bool AddInServiceEx::componentPath(std::u16string& path)
{
    std::string executable;
    if (!hostExecutablePath(executable))
        return false;
    Utils::UTF8ToWide(executable.substr(0, executable.find_last_of('/')) + "/" + nameFileComponent, path);
    return true;
}

void AddInServiceEx::comClassNames(const std::u16string& location, const std::u16string&, std::u16string& classList,
                                   std::u16string&)
{
    // No COM here: the location names the classes themselves.
    classList = location;
}
