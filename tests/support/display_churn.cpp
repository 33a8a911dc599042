// Opens and closes the X display over and over in several processes at once,
// as the tests of a phase do when their windows come and go, and counts the
// opens that the X server turned away.
//   display_churn <processes> <opens each>
// Prints "<failed> of <total> opens failed"; exits 0 when none failed.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    const int processes = argc > 1 ? std::atoi(argv[1]) : 4;
    const int opens = argc > 2 ? std::atoi(argv[2]) : 300;
    if (processes < 1 || processes > 64 || opens < 1) {
        std::fprintf(stderr, "usage: display_churn <processes 1-64> <opens each>\n");
        return 2;
    }
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            int failed = 0;
            for (int n = 0; n < opens; ++n) {
                Display* display = XOpenDisplay(nullptr);
                if (display == nullptr)
                    ++failed;
                else
                    XCloseDisplay(display);
            }
            // The count of failures as the exit status (at most 255: enough
            // to tell none from some).
            _exit(failed > 255 ? 255 : failed);
        }
        if (child > 0)
            children.push_back(child);
    }
    int failed = 0;
    bool lost = children.size() != static_cast<size_t>(processes);
    for (pid_t child : children) {
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
            lost = true;
        else
            failed += WEXITSTATUS(status);
    }
    std::printf("%d of %d opens failed%s\n", failed, processes * opens,
        lost ? " (a process did not start or did not end normally)" : "");
    return failed == 0 && !lost ? 0 : 1;
}
