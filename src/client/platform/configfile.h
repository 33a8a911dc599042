// The client's config.txt: settings, key bindings and key names.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <unordered_map>

// Called for every entry; returns non-zero on success.
typedef int (*IniHandler)(
    void* user, const std::string& section, const std::string& name, const std::string& value);

// INI line parser. Both return 0, or the number (from 1) of the first line in
// error; the file form returns -1 when the file cannot be opened. A bad line
// never stops the parse.
int ini_parse_stream(std::istream& stream, IniHandler handler, void* user);
int ini_parse_file(const std::string& path, IniHandler handler, void* user);

// The values of one parsed file under "section.name" keys, lower-cased;
// values keep their case. Lives only while a ConfigFile is being read.
class INIParser
{
public:
    std::unordered_map<std::string, std::string> values;

    static int _set_item(
        void* user, const std::string& section, const std::string& name, const std::string& value);
    static std::string make_key(const std::string& section, const std::string& name);

    std::string get(const std::string& section, const std::string& name, const std::string& fallback) const;
    int get_int(const std::string& section, const std::string& name, int fallback) const;
    float get_float(const std::string& section, const std::string& name, float fallback) const;
    bool get_bool(const std::string& section, const std::string& name, bool fallback) const;
};

// Key codes: 0 to 7 are mouse buttons (0 left, 1 right, 2 middle), 32 and
// above the window system's key codes.
struct KeyName
{
    const char* name;
    int code;
};

// The key-name table in insertion order: keyboard keys first, then the mouse
// buttons, whose names replace same-named keys ("1", "LEFT", "RIGHT").
extern const KeyName key_names[];
extern const std::size_t key_name_count;

void initialize_keymap();
// The code of a key name in any letter case, or fallback when it has none.
int convert_key(const std::string& name, int fallback);

class ConfigFile;

// One setting of section "client": its entry name, its field and its default.
template<typename T> struct ConfigSetting
{
    const char* key;
    T ConfigFile::*field;
    T fallback;
};

// The client's settings. Created once by the GameManager from "config.txt" and
// kept for the whole run; the rest of the client reads the fields directly.
class ConfigFile
{
public:
    int up;
    int down;
    int left;
    int right;
    int shoot;
    int orient;
    int chat;
    int team_chat;
    int jump;
    int show_map;
    int pick_color;
    int change_team;
    int switch_camera;
    int quick_chat;
    std::string name;
    int graphics; // 1 = ambient occlusion on; lowered to 0 without shader support
    bool music;
    bool vsync;
    bool particles;
    bool smoke;
    float rotation_sensitivity;
    float mouse_sensitivity;
    float locked_sensitivity;
    int samples;                                   // multisample count of the window, 0 = no hint
    std::unordered_map<int, std::string> bindings; // key code -> command text

    explicit ConfigFile(const std::string& filename);

    // The text bound to a key code, or an empty text.
    const std::string& get_binding(int code) const;
};

// Every setting of section "client" with its default, in the order the file is
// read (the name first, then keys, floats, ints, booleans).
extern const char* const default_player_name;
extern const ConfigSetting<int> key_settings[];
extern const std::size_t key_setting_count;
extern const ConfigSetting<float> float_settings[];
extern const std::size_t float_setting_count;
extern const ConfigSetting<int> int_settings[];
extern const std::size_t int_setting_count;
extern const ConfigSetting<bool> bool_settings[];
extern const std::size_t bool_setting_count;
