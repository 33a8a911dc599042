// A shell command run to its end: its exit status (-1 when it did not exit
// normally) and its output, standard error included.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

struct ShellRun
{
    int status;
    std::string out;
};

inline ShellRun shell_run(const std::string& command)
{
    ShellRun run {-1, ""};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
