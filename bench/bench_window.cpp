// The benchmarks' GL window: the game's fixed state on an 800 x 600 window.
#include "bench_window.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "draw.h"

GLFWwindow* open_bench_window(const char* title)
{
    // Kept across calls so every benchmark in the process shares one GL context; a failed call
    // leaves it null, so the next call tries again.
    static GLFWwindow* window = nullptr;
    if (window != nullptr)
        return window;
    if (!glfwInit())
        return nullptr;
    window = glfwCreateWindow(BENCH_WIDTH, BENCH_HEIGHT, title, nullptr, nullptr);
    if (window == nullptr)
        return nullptr;
    glfwMakeContextCurrent(window);
    // Vsync off, so measured frame rates are not capped at the display's refresh rate.
    glfwSwapInterval(0);
    glewExperimental = GL_TRUE;
    glewInit();
    set_fixed_gl_state();
    glViewport(0, 0, BENCH_WIDTH, BENCH_HEIGHT);
    return window;
}
