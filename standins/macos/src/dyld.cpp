// The path as the process was started by: the file name given to exec, which the kernel keeps
// in the auxiliary vector, unresolved like the platform's.

#include <mach-o/dyld.h>

#include <sys/auxv.h>

#include <cstring>

extern "C" int _NSGetExecutablePath(char* buf, uint32_t* bufsize)
{
    const char* path = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    if (!path)
        path = "";
    const std::size_t needed = std::strlen(path) + 1;
    if (!bufsize)
        return -1;
    if (!buf || needed > *bufsize) {
        *bufsize = static_cast<uint32_t>(needed);
        return -1;
    }
    std::memcpy(buf, path, needed);
    return 0;
}
