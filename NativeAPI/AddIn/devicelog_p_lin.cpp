#include "devicelog.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// O_NONBLOCK: a FIFO planted under the log's name must not block the open.
const int kLogFileFlags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

int openLogFile(int folder, const char* name)
{
    int fd;
    do {
        fd = ::openat(folder, name, kLogFileFlags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes to a log file just opened and closes it; only a regular file is written.
bool writeLogFile(int fd, const std::string& bytes, bool truncate)
{
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && truncate)
        ok = ::ftruncate(fd, 0) == 0;
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

// $XDG_STATE_HOME/kestrune when that is absolute, else ~/.local/state/kestrune.
std::string userLogFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/kestrune";
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.local/state/kestrune";
}

// The folder, made with its missing parents for the user alone; -1 unless it is a folder (not a
// link to one) that the user owns.
int openUserLogFolder()
{
    const std::string folder = userLogFolder();
    if (folder.empty())
        return -1;
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool appendToLogFile(const std::string& path, const std::string& bytes, bool truncate)
{
    if (path.empty())
        return false;
    return writeLogFile(openLogFile(AT_FDCWD, path.c_str()), bytes, truncate);
}

bool appendToUserLogFile(const std::string& path, const std::string& bytes, bool truncate)
{
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..")
        return false;
    const int folder = openUserLogFolder();
    if (folder < 0)
        return false;
    const int fd = openLogFile(folder, name.c_str());
    ::close(folder);
    return writeLogFile(fd, bytes, truncate);
}
