// The whole of a file as bytes; "" when it cannot be read (tests compare the
// text, so a missing file fails the comparison rather than the test program).
#pragma once

#include <fstream>
#include <sstream>
#include <string>

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
