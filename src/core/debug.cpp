// Tweakable debug values read from data/debug.json.
#include "debug.h"

#include <cstring>

#include <rapidjson/document.h>

#include "files.h"
#include "map.h"

namespace {

const char* const DEBUG_PATH = "data/debug.json";

// The named member of the file's root object, or null. The document keeps
// the value alive.
const rapidjson::Value* find_value(rapidjson::Document& document, const char* name)
{
    // Each call opens and parses the whole file again, so a missing file prints the file-system
    // error line on every lookup.
    PHYSFS_File* fp = PHYSFS_openRead(DEBUG_PATH);
    if (fp == nullptr) {
        print_filesystem_error(DEBUG_PATH);
        return nullptr;
    }
    bool parsed = parse_json_file(fp, document);
    PHYSFS_close(fp);
    // A null name still costs a full parse but finds nothing; a root that is not an object also
    // gives null.
    if (!parsed || !document.IsObject() || name == nullptr)
        return nullptr;
    size_t length = std::strlen(name);
    // Names are matched by length and bytes, and the first member of a duplicated name wins.
    for (auto& member : document.GetObject())
        if (member.name.GetStringLength() == length
            && std::memcmp(member.name.GetString(), name, length) == 0)
            return &member.value;
    return nullptr;
}

} // namespace

float Debugger::get_float(const char* name)
{
    rapidjson::Document document;
    const rapidjson::Value* value = find_value(document, name);
    if (value == nullptr || !value->IsNumber())
        return 0.0f;
    // Integer members are read through GetDouble too, so 3 gives 3.0f.
    return float(value->GetDouble());
}

RGBColor Debugger::get_color(const char* name)
{
    rapidjson::Document document;
    const rapidjson::Value* value = find_value(document, name);
    if (value == nullptr || !value->IsArray())
        return RGBColor();
    int c[3] = {0, 0, 0};
    // Missing or non-integer channels stay 0 and elements past the third are ignored; only the low
    // byte is kept, so 256 gives 0 and -1 gives 255.
    for (rapidjson::SizeType i = 0; i < 3 && i < value->Size(); i++)
        if ((*value)[i].IsInt())
            c[i] = (*value)[i].GetInt() & 0xFF;
    return RGBColor(c[0], c[1], c[2]);
}

glm::vec3 Debugger::get_vec3(const char* name)
{
    rapidjson::Document document;
    const rapidjson::Value* value = find_value(document, name);
    glm::vec3 v(0.0f);
    if (value == nullptr || !value->IsArray())
        return v;
    // Entries that are not numbers stay 0: [1, "x"] gives (1, 0, 0).
    for (rapidjson::SizeType i = 0; i < 3 && i < value->Size(); i++)
        if ((*value)[i].IsNumber())
            v[int(i)] = float((*value)[i].GetDouble());
    return v;
}
