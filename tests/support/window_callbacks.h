// The input callbacks a GameManager registered on its window, read back so
// that a test drives the manager exactly as the window system would.
#pragma once

#include <GLFW/glfw3.h>

struct WindowCallbacks
{
    GLFWkeyfun key = nullptr;
    GLFWcharfun character = nullptr;
    GLFWcursorposfun cursor = nullptr;
    GLFWmousebuttonfun button = nullptr;
    GLFWscrollfun scroll = nullptr;
    GLFWwindowsizefun size = nullptr;

    // Setting a callback hands back the one it replaces: each is taken that
    // way and put straight back.
    void read(GLFWwindow* window)
    {
        key = glfwSetKeyCallback(window, nullptr);
        glfwSetKeyCallback(window, key);
        character = glfwSetCharCallback(window, nullptr);
        glfwSetCharCallback(window, character);
        cursor = glfwSetCursorPosCallback(window, nullptr);
        glfwSetCursorPosCallback(window, cursor);
        button = glfwSetMouseButtonCallback(window, nullptr);
        glfwSetMouseButtonCallback(window, button);
        scroll = glfwSetScrollCallback(window, nullptr);
        glfwSetScrollCallback(window, scroll);
        size = glfwSetWindowSizeCallback(window, nullptr);
        glfwSetWindowSizeCallback(window, size);
    }

    bool complete() const
    {
        return key != nullptr && character != nullptr && cursor != nullptr && button != nullptr
            && scroll != nullptr && size != nullptr;
    }
};
