#pragma once
// What this process holds, as /proc lists it: leak checks compare a count before and after.

#include <dirent.h>

namespace proc {

// Entries of a /proc folder other than "." and ".."; -1 when it cannot be read.
inline int entries(const char* folder)
{
    DIR* dir = ::opendir(folder);
    if (!dir)
        return -1;
    int n = 0;
    while (const dirent* entry = ::readdir(dir))
        n += entry->d_name[0] != '.';
    ::closedir(dir);
    return n;
}

// Open descriptors, the listing's own left out.
inline int openDescriptors()
{
    const int n = entries("/proc/self/fd");
    return n < 0 ? n : n - 1;
}

inline int threads()
{
    return entries("/proc/self/task");
}

} // namespace proc
