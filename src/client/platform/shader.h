// GLSL shaders loaded from data/shaders.
#pragma once

#include <string>

// A GLSL program from a vertex and a fragment source file. Created with new and
// kept for the whole run.
class Shader
{
public:
    unsigned int program;

    Shader(const std::string& vertex_path, const std::string& fragment_path);

    void bind();
    static void unbind();
    // Setters act on the program current at the call: bind first.
    void uniform(const std::string& name, float value);
    void uniform(const std::string& name, float a, float b);
    void uniform(const std::string& name, float a, float b, float c);
    void uniform(const std::string& name, int value);
    int get_uniform(const std::string& name);
};

extern Shader* ssao_shader;

Shader* load_shader(const std::string& name);
void load_shaders();
// Reads a whole file by its OS path; on success *buffer (release with delete[])
// and *length are set, with a terminating zero byte after the data unless raw.
// Leaves both outputs untouched when the file cannot be opened.
void read_file(const char* path, char** buffer, int* length, bool raw);
