// GLSL shaders loaded from data/shaders.
#include "shader.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstring>
#include <vector>

// Stays null until load_shaders runs.
Shader* ssao_shader = nullptr;

void read_file(const char* path, char** buffer, int* length, bool raw)
{
    FILE* fp = fopen(path, "rb");
    if (fp == nullptr) {
        printf("Could not load file %s\n", path);
        return;
    }
    long size = -1;
    if (fseek(fp, 0, SEEK_END) == 0)
        size = ftell(fp);
    // The cap keeps size plus the terminator within int range for *length.
    if (size < 0 || size > 0x7ffffff0L || fseek(fp, 0, SEEK_SET) != 0) {
        // A directory or a stream: nothing sensible to read.
        fclose(fp);
        printf("Could not load file %s\n", path);
        return;
    }
    char* data = new char[size_t(size) + (raw ? 0 : 1)];
    // fread may return fewer bytes than asked; the terminator and *length follow what it actually
    // got.
    size_t got = fread(data, 1, size_t(size), fp);
    fclose(fp);
    if (!raw)
        data[got] = 0;
    *buffer = data;
    *length = int(got);
}

static void print_log(const std::vector<char>& log)
{
    // strnlen bounds the write to the vector even if the log holds no zero byte.
    fwrite(log.data(), 1, strnlen(log.data(), log.size()), stdout);
    printf("\n");
}

// Compiles one stage; returns 0 when there is nothing to attach.
static GLuint compile_stage(GLenum type, const std::string& path)
{
    char* source = nullptr;
    int length = 0;
    read_file(path.c_str(), &source, &length, true);
    if (source == nullptr)
        return 0; // the program goes on without this stage, as after a failed compile
    GLuint shader = glCreateShader(type);
    const GLchar* text = source;
    // The length is passed explicitly, so the raw buffer needs no terminator.
    GLint len = length;
    glShaderSource(shader, 1, &text, &len);
    // glShaderSource copies the text, so the buffer can be freed before compiling.
    delete[] source;
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_FALSE) {
        GLint size = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &size);
        std::vector<char> log(size_t(size > 0 ? size : 0) + 1, 0);
        glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
        // The stage is named by its numeric GL enum value.
        printf("Compile error in %d:\n", int(type));
        print_log(log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

Shader::Shader(const std::string& vertex_path, const std::string& fragment_path)
{
    program = glCreateProgram();
    GLuint stages[2]
        = {compile_stage(GL_VERTEX_SHADER, vertex_path), compile_stage(GL_FRAGMENT_SHADER, fragment_path)};
    for (GLuint stage : stages) {
        if (stage != 0)
            glAttachShader(program, stage);
    }
    // Linking goes ahead with a stage missing. A failure is only printed and the program object is
    // kept, so a user must check GL_LINK_STATUS, as is_ssao_shader_usable does.
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == GL_FALSE) {
        GLint size = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &size);
        std::vector<char> log(size_t(size > 0 ? size : 0) + 1, 0);
        glGetProgramInfoLog(program, GLsizei(log.size()), nullptr, log.data());
        printf("Linker failure: ");
        print_log(log);
    }
    // Detaching after the link leaves the linked program working.
    for (GLuint stage : stages) {
        if (stage != 0)
            glDetachShader(program, stage);
    }
}

void Shader::bind()
{
    glUseProgram(program);
}

void Shader::unbind()
{
    glUseProgram(0);
}

int Shader::get_uniform(const std::string& name)
{
    // Returns -1 for a name the program lacks. The glUniform calls below ignore location -1, so
    // setting such a name does nothing.
    return glGetUniformLocation(program, name.c_str());
}

void Shader::uniform(const std::string& name, float value)
{
    glUniform1f(get_uniform(name), value);
}

void Shader::uniform(const std::string& name, float a, float b)
{
    glUniform2f(get_uniform(name), a, b);
}

void Shader::uniform(const std::string& name, float a, float b, float c)
{
    glUniform3f(get_uniform(name), a, b, c);
}

void Shader::uniform(const std::string& name, int value)
{
    // Used for sampler units: ssao_shader's textures are set to units 0 and 1 with int literals.
    glUniform1i(get_uniform(name), value);
}

Shader* load_shader(const std::string& name)
{
    // The paths are relative to the working directory and read with fopen, not through PhysFS.
    std::string base = "data/shaders/" + name;
    return new Shader(base + ".vert", base + ".frag");
}

void load_shaders()
{
    // Each call creates a new Shader and replaces the pointer.
    ssao_shader = load_shader("ssao");
}
