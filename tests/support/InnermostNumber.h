#pragma once
// The number a process has in its own PID namespace: the last of its NSpid line in /proc.

#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>

// 0 if /proc does not show it.
inline pid_t innermostNumber(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("NSpid:", 0) != 0)
            continue;
        std::istringstream listed(line.substr(6));
        pid_t number = 0;
        for (pid_t next = 0; listed >> next;)
            number = next;
        return number;
    }
    return 0;
}
