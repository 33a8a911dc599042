// Processor time a benchmark's child process used, for figures per CPU second.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "read_file.h"

// CPU time of a process in seconds: the scheduler's nanosecond count, or the
// clock ticks of user and system time where that is missing.
inline double cpu_seconds(pid_t pid)
{
    std::string dir = "/proc/" + std::to_string(pid);
    std::istringstream schedstat(read_file(dir + "/schedstat"));
    double ns = 0.0;
    if (schedstat >> ns)
        return ns * 1e-9;
    std::string stat = read_file(dir + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0.0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double utime = 0.0, stime = 0.0;
    for (int i = 3; i <= 15 && fields >> field; i++) {
        if (i == 14)
            utime = std::atof(field.c_str());
        if (i == 15)
            stime = std::atof(field.c_str());
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}
