// The bridge to the Python game scripts: the bflib package and the script hooks.
//
// Every call into the scripts goes through this page.
//
// bflib.server.Character (wraps a player's server Character)
//   get_team() -> int            set_team(int)          get_name() -> str
//   send_chat(str)               get_score() -> int     set_score(int)
//   respawn()                    kill()
// bflib.server.Server (wraps the ServerHost)
//   set_map(str)                 get_map_name() -> str  get_objective(int) -> str
//   get_description() -> str     send_chat(str)         get_entity(str) -> capsule or None
//   play_sound(str, int event)   get_map_time() -> float  set_map_time(float)
// bflib.server.Entity (wraps a named map entity or train node)
//   set_node(node or None, teleport=0) -> bool   get_team_distance(int) -> float or None
//   get_entity_distance(Character or Entity) -> float   set_team(int)   destroy()
// bflib.constants: TEAM_SPEC = 0, TEAM_1 = 1, TEAM_2 = 2
//
// The script module "base" (from ./server/ or ./server/lib) provides
//   create_server(capsule) -> server object, with the settings master, name,
//   max_crates, crate_spawn_time and the hooks on_start(), update(dt),
//   create_character(capsule) -> player object, on_intel_return().
// Each player object has the handlers (return False or raise to veto; any
// other result allows): on_hit(attacker or None), on_team(int),
// on_chat(text, sample), on_team_chat(text, sample), on_intel_pickup(),
// on_intel_capture(); and the void hooks on_death([killer]), on_intel_lose(),
// on_destroy().
//
// Wrappers never outlive what they wrap: the server registers every object it
// hands to the scripts and unregisters it when it goes; a method called on a
// gone object raises ReferenceError instead of touching freed memory.
#pragma once

#include <string>
#include <vector>

typedef struct _object PyObject;

class ServerHost;
class Character;

// What the scripts may hold a handle to.
enum ScriptObjectKind { SCRIPT_CHARACTER = 0, SCRIPT_SERVER = 1, SCRIPT_ENTITY = 2 };

// Registry of live objects handed to the scripts.
void script_register(const void* object, ScriptObjectKind kind);
void script_unregister(const void* object);
bool script_is_live(const void* object);

// Owned by the ServerHost for the whole run.
class ScriptManager
{
public:
    ServerHost* host;
    PyObject* main_module;
    PyObject* package;
    PyObject* server_module;
    PyObject* base_module;
    PyObject* constants_module;
    PyObject* server_object;

    explicit ScriptManager(ServerHost* host);

    void call_void(const char* name);
    void call_void(const char* name, float value);
    bool get_bool(const char* name);
    int get_int(const char* name);
    float get_float(const char* name);
    void get_string(const char* name, std::string& out);
    PyObject* get_attr(const char* name);
    bool call_string_list(const char* name, std::vector<std::string>& out);

private:
    // The set-up steps once the interpreter runs: bflib with its inner
    // modules (false, with the error printed, when they cannot be made), then
    // the "base" script and its server object.
    bool register_bflib();
    void load_scripts();
};

// One per server Character, created and deleted with it.
class ScriptCharacter
{
public:
    Character* character;
    PyObject* object;

    ScriptCharacter(ScriptManager* scripts, Character* character);
    ~ScriptCharacter();

    void call_void(const char* name);
    void call_void(const char* name, ScriptCharacter* other);
    bool call_handler(const char* name);
    bool call_handler(const char* name, int value);
    bool call_handler(const char* name, ScriptCharacter* other);
    bool call_handler(const char* name, const std::string& value);
    bool call_handler(const char* name, const std::string& a, const std::string& b);
};

// Print a pending Python error; report whether one was printed.
bool print_python_errors();
bool print_python_errors(PyObject* object);

// Bytes from the network are not always UTF-8: names and chat travel to
// Python as Latin-1, which round-trips every byte.
PyObject* script_string(const std::string& text);
