// The bridge to the Python game scripts: the bflib package and the script hooks.
#include "script.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdio_ext.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "server.h"

// ---------------------------------------------------------------------------
// Live-object registry. A handle is (pointer, serial): a wrapper whose serial
// no longer matches the registry speaks of an object that is gone, even when a
// new object was later allocated at the same address.

namespace {

// One registry entry. The serial tells apart successive registrations at one address. The kind
// stops a pointer registered as one kind from being reached through a wrapper or capsule of
// another.
struct Registered
{
    // Taken from next_serial, so registering the same address again gives a new serial and every
    // wrapper made earlier for it goes stale.
    uint64_t serial;
    ScriptObjectKind kind;
};

// Keyed by address. script_register inserts or overwrites an entry, and script_unregister erases
// it.
std::unordered_map<const void*, Registered> live_objects;
// Starts at 1 and goes up by one for each registration, so no two registrations share a serial.
uint64_t next_serial = 1;

// Indexed by ScriptObjectKind in make_capsule and wrapper_init, so each kind's value selects its
// name here. A capsule's name is then checked against the kind a wrapper expects.
const char* const capsule_names[3] = {"bflib.character", "bflib.server", "bflib.entity"};

// What a capsule carries: the pointer with its serial and kind.
struct Handle
{
    // Allocated with new for each capsule and owned by it; free_handle deletes it when the capsule
    // dies.
    void* object;
    uint64_t serial;
    ScriptObjectKind kind;
};

// The capsule destructor is not told which kind it belongs to, so it tries each name until
// PyCapsule_IsValid matches, then deletes the Handle.
void free_handle(PyObject* capsule)
{
    for (const char* name : capsule_names) {
        if (PyCapsule_IsValid(capsule, name)) {
            delete static_cast<Handle*>(PyCapsule_GetPointer(capsule, name));
            return;
        }
    }
}

} // namespace

namespace {

// Prints the pending Python error with its traceback. PyErr_Print would end
// the whole server on SystemExit: a script's sys.exit is printed and goes by
// like any other script error (the operator stops the server with SIGINT).
void print_error()
{
    // Nothing is pending, so there is nothing to print.
    if (PyErr_Occurred() == nullptr)
        return;
    if (!PyErr_ExceptionMatches(PyExc_SystemExit)) {
        PyErr_Print();
        return;
    }
    // Normalizing turns the value into an exception instance, and attaching the traceback lets
    // PyErr_Display show where sys.exit was called.
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != nullptr && traceback != nullptr)
        PyException_SetTraceback(value, traceback);
    // PyErr_Display only prints and does not exit; the references are then dropped and the
    // indicator cleared, so no error is left pending.
    PyErr_Display(type, value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    PyErr_Clear();
}

} // namespace

// A null pointer is ignored. Registering an address that is already present replaces its entry
// with a fresh serial and kind.
void script_register(const void* object, ScriptObjectKind kind)
{
    if (object == nullptr)
        return;
    live_objects[object] = Registered {next_serial++, kind};
}

// Erasing an unknown address does nothing. Wrappers that still hold this address fail live_target
// from now on.
void script_unregister(const void* object)
{
    live_objects.erase(object);
}

// Checks only that the address is present, not its serial or kind.
bool script_is_live(const void* object)
{
    return live_objects.count(object) != 0;
}

// A new capsule for a registered object; None (new reference) when the object
// is not registered.
static PyObject* make_capsule(void* object, ScriptObjectKind kind)
{
    // Returns None unless the object is registered under exactly this kind.
    auto it = live_objects.find(object);
    if (object == nullptr || it == live_objects.end() || it->second.kind != kind)
        Py_RETURN_NONE;
    // The handle freezes the current serial. If the object is re-registered before a wrapper is
    // built from this capsule, that wrapper is already stale.
    Handle* handle = new Handle {object, it->second.serial, kind};
    // On success the capsule owns the handle through free_handle. On failure the capsule is null
    // with an error set, so the handle is freed here.
    PyObject* capsule = PyCapsule_New(handle, capsule_names[kind], free_handle);
    if (capsule == nullptr)
        delete handle;
    return capsule;
}

// ---------------------------------------------------------------------------
// The three wrapper types.

namespace {

// The layout shared by all three wrapper types (tp_basicsize). PyType_GenericNew zero-fills it, so
// a wrapper whose __init__ never ran has a null object and gets ReferenceError.
struct WrapperObject
{
    PyObject_HEAD void* object;
    uint64_t serial;
};

// Copies the pointer and serial out of the capsule. The wrapper keeps no reference to the capsule,
// so the capsule may be dropped afterwards.
int wrapper_init(PyObject* self, PyObject* args, ScriptObjectKind kind)
{
    PyObject* capsule = nullptr;
    if (!PyArg_ParseTuple(args, "O", &capsule))
        return -1;
    // The name must match the wrapper's kind; for example, a Server capsule passed to Character()
    // raises TypeError.
    if (!PyCapsule_IsValid(capsule, capsule_names[kind])) {
        PyErr_SetString(PyExc_TypeError, "expected a capsule of the matching kind");
        return -1;
    }
    Handle* handle = static_cast<Handle*>(PyCapsule_GetPointer(capsule, capsule_names[kind]));
    WrapperObject* wrapper = reinterpret_cast<WrapperObject*>(self);
    wrapper->object = handle->object;
    wrapper->serial = handle->serial;
    return 0;
}

int character_init(PyObject* self, PyObject* args, PyObject*)
{
    return wrapper_init(self, args, SCRIPT_CHARACTER);
}

int server_init(PyObject* self, PyObject* args, PyObject*)
{
    return wrapper_init(self, args, SCRIPT_SERVER);
}

int entity_init(PyObject* self, PyObject* args, PyObject*)
{
    return wrapper_init(self, args, SCRIPT_ENTITY);
}

// The wrapped object, or null with ReferenceError set when it is gone.
void* live_target(PyObject* self, ScriptObjectKind kind)
{
    // All four checks must pass. Example: a character registered with serial 5 gets a wrapper, is
    // unregistered, and a new character at the same address is registered with serial 9; the
    // wrapper's 5 no longer matches, so ReferenceError is raised.
    WrapperObject* wrapper = reinterpret_cast<WrapperObject*>(self);
    auto it = live_objects.find(wrapper->object);
    if (wrapper->object == nullptr || it == live_objects.end() || it->second.serial != wrapper->serial
        || it->second.kind != kind) {
        PyErr_SetString(PyExc_ReferenceError, "the game object is gone");
        return nullptr;
    }
    return wrapper->object;
}

// Null means ReferenceError is already set; callers just return null so that Python raises it.
Character* get_character(PyObject* self)
{
    return static_cast<Character*>(live_target(self, SCRIPT_CHARACTER));
}

ServerHost* get_server(PyObject* self)
{
    return static_cast<ServerHost*>(live_target(self, SCRIPT_SERVER));
}

World::WorldObject* get_entity(PyObject* self)
{
    return static_cast<World::WorldObject*>(live_target(self, SCRIPT_ENTITY));
}

// Python text to bytes for the wire (Latin-1, unknown characters as '?').
bool text_argument(PyObject* arg, std::string& out)
{
    // Only str is accepted, not bytes.
    if (!PyUnicode_Check(arg)) {
        PyErr_SetString(PyExc_TypeError, "expected a str");
        return false;
    }
    // The "replace" handler turns characters outside Latin-1 into '?': "café" keeps its é as one
    // byte, while a CJK character becomes '?'.
    PyObject* bytes = PyUnicode_AsEncodedString(arg, "latin-1", "replace");
    if (bytes == nullptr)
        return false;
    // Copied before the DECREF, because the buffer belongs to the bytes object.
    out.assign(PyBytes_AS_STRING(bytes), size_t(PyBytes_GET_SIZE(bytes)));
    Py_DECREF(bytes);
    return true;
}

// bool is a subclass of int, so True passes as 1.
bool int_argument(PyObject* arg, long& out)
{
    if (!PyLong_Check(arg)) {
        PyErr_SetString(PyExc_TypeError, "expected an int");
        return false;
    }
    // An int outside long's range gives -1 with OverflowError set, which the next line reports as
    // failure.
    out = PyLong_AsLong(arg);
    return !(out == -1 && PyErr_Occurred());
}

// --- Character methods ---

PyObject* character_get_team(PyObject* self, PyObject*)
{
    // Each method resolves its target first; null means an error is already set and is passed up.
    Character* c = get_character(self);
    if (c == nullptr)
        return nullptr;
    return PyLong_FromLong(c->team);
}

PyObject* character_set_team(PyObject* self, PyObject* arg)
{
    Character* c = get_character(self);
    long team;
    if (c == nullptr || !int_argument(arg, team))
        return nullptr;
    // The range 0 to 2 matches TEAM_SPEC, TEAM_1 and TEAM_2 in bflib.constants and is checked
    // before narrowing to char.
    if (team < 0 || team > 2) {
        PyErr_SetString(PyExc_ValueError, "team must be 0, 1 or 2");
        return nullptr;
    }
    c->set_team(char(team));
    Py_RETURN_NONE;
}

PyObject* character_get_name(PyObject* self, PyObject*)
{
    Character* c = get_character(self);
    if (c == nullptr)
        return nullptr;
    // Decoded as Latin-1, the inverse of text_argument.
    return script_string(c->name);
}

PyObject* character_send_chat(PyObject* self, PyObject* arg)
{
    Character* c = get_character(self);
    std::string text;
    if (c == nullptr || !text_argument(arg, text))
        return nullptr;
    // A character without a peer drops the message and still returns None.
    if (c->peer != nullptr)
        c->peer->send_chat(text);
    Py_RETURN_NONE;
}

PyObject* character_get_score(PyObject* self, PyObject*)
{
    Character* c = get_character(self);
    if (c == nullptr)
        return nullptr;
    return PyLong_FromLong(c->score);
}

PyObject* character_set_score(PyObject* self, PyObject* arg)
{
    Character* c = get_character(self);
    long score;
    if (c == nullptr || !int_argument(arg, score))
        return nullptr;
    c->set_score(int(score));
    Py_RETURN_NONE;
}

PyObject* character_respawn(PyObject* self, PyObject*)
{
    Character* c = get_character(self);
    if (c == nullptr)
        return nullptr;
    // Without a peer this is a no-op.
    if (c->peer != nullptr)
        c->peer->respawn();
    Py_RETURN_NONE;
}

PyObject* character_kill(PyObject* self, PyObject*)
{
    Character* c = get_character(self);
    if (c == nullptr)
        return nullptr;
    c->kill();
    Py_RETURN_NONE;
}

// The flag must match each function's signature (METH_NOARGS ignores its second argument, METH_O
// gets one object). The all-null entry ends the table.
PyMethodDef character_methods[] = {{"get_team", character_get_team, METH_NOARGS, nullptr},
    {"set_team", character_set_team, METH_O, nullptr}, {"get_name", character_get_name, METH_NOARGS, nullptr},
    {"send_chat", character_send_chat, METH_O, nullptr},
    {"get_score", character_get_score, METH_NOARGS, nullptr},
    {"set_score", character_set_score, METH_O, nullptr}, {"respawn", character_respawn, METH_NOARGS, nullptr},
    {"kill", character_kill, METH_NOARGS, nullptr}, {nullptr, nullptr, 0, nullptr}};

// --- Server methods ---

PyObject* server_set_map(PyObject* self, PyObject* arg)
{
    ServerHost* host = get_server(self);
    std::string name;
    if (host == nullptr || !text_argument(arg, name))
        return nullptr;
    // Carried out by the host at its next safe point, outside any contact
    // callback or object pass that the calling hook may be running in.
    host->request_map(name);
    Py_RETURN_NONE;
}

// The map's texts; before the world exists (the scripts' create_server runs
// first) there is no map and every text is empty, as before the first map.
PyObject* map_text(const Map* map, std::string Map::*text)
{
    // The member pointer selects which text to read; with a null map the result is an empty str.
    return script_string(map != nullptr ? map->*text : std::string());
}

PyObject* server_get_map_name(PyObject* self, PyObject*)
{
    ServerHost* host = get_server(self);
    if (host == nullptr)
        return nullptr;
    return map_text(host->get_map(), &Map::name);
}

PyObject* server_get_objective(PyObject* self, PyObject* arg)
{
    ServerHost* host = get_server(self);
    long team;
    if (host == nullptr || !int_argument(arg, team))
        return nullptr;
    // Team 1 selects objective1; any other number, including 0, 2 or 7, selects objective2.
    return map_text(host->get_map(), team == 1 ? &Map::objective1 : &Map::objective2);
}

PyObject* server_get_description(PyObject* self, PyObject*)
{
    ServerHost* host = get_server(self);
    if (host == nullptr)
        return nullptr;
    return map_text(host->get_map(), &Map::description);
}

PyObject* server_send_chat(PyObject* self, PyObject* arg)
{
    ServerHost* host = get_server(self);
    std::string text;
    if (host == nullptr || !text_argument(arg, text))
        return nullptr;
    host->send_chat(text);
    Py_RETURN_NONE;
}

PyObject* server_get_entity(PyObject* self, PyObject* arg)
{
    ServerHost* host = get_server(self);
    std::string id;
    if (host == nullptr || !text_argument(arg, id))
        return nullptr;
    // An unknown id gives None. A known id whose object is not registered as an entity also gives
    // None through make_capsule.
    auto it = host->named_entities.find(id);
    if (it == host->named_entities.end())
        Py_RETURN_NONE;
    return make_capsule(it->second, SCRIPT_ENTITY);
}

PyObject* server_play_sound(PyObject* self, PyObject* args)
{
    ServerHost* host = get_server(self);
    const char* name = nullptr;
    Py_ssize_t length = 0;
    int event = 0;
    // Unlike text_argument, "s#" takes the name as UTF-8 (str) or raw bytes. The second argument
    // is treated as a flag: any nonzero int is true.
    if (host == nullptr || !PyArg_ParseTuple(args, "s#i", &name, &length, &event))
        return nullptr;
    host->play_sound(std::string(name, size_t(length)), event != 0);
    Py_RETURN_NONE;
}

PyObject* server_get_map_time(PyObject* self, PyObject*)
{
    ServerHost* host = get_server(self);
    if (host == nullptr)
        return nullptr;
    return PyFloat_FromDouble(host->get_map_time());
}

PyObject* server_set_map_time(PyObject* self, PyObject* arg)
{
    ServerHost* host = get_server(self);
    if (host == nullptr)
        return nullptr;
    // PyFloat_AsDouble also takes ints and objects with __float__. A result of -1.0 counts as
    // failure only when an error is pending.
    double seconds = PyFloat_AsDouble(arg);
    if (seconds == -1.0 && PyErr_Occurred())
        return nullptr;
    host->set_map_time(float(seconds));
    Py_RETURN_NONE;
}

PyMethodDef server_methods[] = {{"set_map", server_set_map, METH_O, nullptr},
    {"get_map_name", server_get_map_name, METH_NOARGS, nullptr},
    {"get_objective", server_get_objective, METH_O, nullptr},
    {"get_description", server_get_description, METH_NOARGS, nullptr},
    {"send_chat", server_send_chat, METH_O, nullptr}, {"get_entity", server_get_entity, METH_O, nullptr},
    {"play_sound", server_play_sound, METH_VARARGS, nullptr},
    {"get_map_time", server_get_map_time, METH_NOARGS, nullptr},
    {"set_map_time", server_set_map_time, METH_O, nullptr}, {nullptr, nullptr, 0, nullptr}};

// --- Entity methods ---

extern PyTypeObject character_type;
// Declared ahead of their definitions so that the entity methods can type-check their arguments.
extern PyTypeObject entity_type;

// Takes (node, teleport=0). A node of None passes null to set_node, and a stale node raises
// ReferenceError. A target that is not an ENTITY_OBJECT returns False without calling anything.
PyObject* entity_set_node(PyObject* self, PyObject* args)
{
    World::WorldObject* object = get_entity(self);
    PyObject* node_arg = nullptr;
    int teleport = 0;
    if (object == nullptr || !PyArg_ParseTuple(args, "O|i", &node_arg, &teleport))
        return nullptr;
    World::WorldObject* node = nullptr;
    if (node_arg != Py_None) {
        if (!PyObject_TypeCheck(node_arg, &entity_type)) {
            PyErr_SetString(PyExc_TypeError, "expected an Entity or None");
            return nullptr;
        }
        node = get_entity(node_arg);
        if (node == nullptr)
            return nullptr;
    }
    bool result = false;
    if (object->type == World::ENTITY_OBJECT)
        result = static_cast<World::Entity*>(object)->set_node(node, teleport != 0);
    return PyBool_FromLong(result);
}

PyObject* entity_get_team_distance(PyObject* self, PyObject* arg)
{
    World::WorldObject* object = get_entity(self);
    long team;
    if (object == nullptr || !int_argument(arg, team))
        return nullptr;
    // The host is reached through the object's world, which is cast to ServerWorld.
    ServerHost* host = static_cast<ServerWorld*>(object->world)->host;
    glm::vec3 pos = object->get_position(true);
    bool found = false;
    float best = 0.0f;
    // Linear scan for the nearest living character of the team. Example: team 1 characters at 5
    // and 3 plus a dead one at 1 give 3.0.
    for (World::WorldObject* other : host->world->objects) {
        if (other->type != World::CHARACTER_OBJECT || other->destroyed)
            continue;
        Character* c = static_cast<Character*>(other);
        if (c->team != team || c->dead)
            continue;
        float d = glm::length(c->get_position(true) - pos);
        if (!found || d < best) {
            best = d;
            found = true;
        }
    }
    // None when no character matches, so 0.0 always means a real distance.
    if (!found)
        Py_RETURN_NONE;
    return PyFloat_FromDouble(best);
}

PyObject* entity_get_entity_distance(PyObject* self, PyObject* arg)
{
    World::WorldObject* object = get_entity(self);
    if (object == nullptr)
        return nullptr;
    World::WorldObject* other = nullptr;
    // Either wrapper type is accepted; a stale one raises ReferenceError through the getter.
    if (PyObject_TypeCheck(arg, &entity_type))
        other = get_entity(arg);
    else if (PyObject_TypeCheck(arg, &character_type))
        other = get_character(arg);
    else {
        PyErr_SetString(PyExc_TypeError, "expected a Character or an Entity");
        return nullptr;
    }
    if (other == nullptr)
        return nullptr;
    float d = glm::length(other->get_position(true) - object->get_position(true));
    return PyFloat_FromDouble(d);
}

PyObject* entity_set_team(PyObject* self, PyObject* arg)
{
    World::WorldObject* object = get_entity(self);
    long team;
    if (object == nullptr || !int_argument(arg, team))
        return nullptr;
    // Objects that are not ENTITY_OBJECT are left unchanged and still return None.
    if (object->type == World::ENTITY_OBJECT)
        static_cast<World::Entity*>(object)->set_team(char(team));
    Py_RETURN_NONE;
}

PyObject* entity_destroy(PyObject* self, PyObject*)
{
    World::WorldObject* object = get_entity(self);
    if (object == nullptr)
        return nullptr;
    ServerHost* host = static_cast<ServerWorld*>(object->world)->host;
    // The host forgets the entity before it is destroyed.
    host->forget_entity(object);
    object->destroy();
    Py_RETURN_NONE;
}

PyMethodDef entity_methods[] = {{"set_node", entity_set_node, METH_VARARGS, nullptr},
    {"get_team_distance", entity_get_team_distance, METH_O, nullptr},
    {"get_entity_distance", entity_get_entity_distance, METH_O, nullptr},
    {"set_team", entity_set_team, METH_O, nullptr}, {"destroy", entity_destroy, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};

// Built by value for static storage. Zeroing leaves every unset slot null, and a refcount of 1
// keeps the type from ever being freed. BASETYPE lets scripts subclass the wrappers.
PyTypeObject make_type(const char* name, const char* doc, PyMethodDef* methods, initproc init)
{
    PyTypeObject type;
    std::memset(&type, 0, sizeof type);
    type.ob_base.ob_base.ob_refcnt = 1;
    type.tp_name = name;
    type.tp_basicsize = sizeof(WrapperObject);
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    type.tp_doc = doc;
    type.tp_methods = methods;
    type.tp_init = init;
    type.tp_new = PyType_GenericNew;
    return type;
}

// For a static type, the part of tp_name before the last dot becomes __module__ ("bflib.server")
// and the rest becomes __name__.
PyTypeObject character_type
    = make_type("bflib.server.Character", "Character object", character_methods, character_init);
PyTypeObject server_type = make_type("bflib.server.Server", "Server object", server_methods, server_init);
PyTypeObject entity_type = make_type("bflib.server.Entity", "Entity object", entity_methods, entity_init);

// m_size -1 and no method tables: the modules hold no per-module state and are filled in by
// register_bflib.
PyModuleDef bflib_def
    = {PyModuleDef_HEAD_INIT, "bflib", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};
PyModuleDef server_def
    = {PyModuleDef_HEAD_INIT, "server", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};
PyModuleDef constants_def
    = {PyModuleDef_HEAD_INIT, "constants", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};

// The names of the hooks the server calls, as interned strings made once.
// Python caches attribute lookups by the name object, so a fresh string for
// every call would miss that cache every time. The interpreter lives as long
// as the process, and so do these.
PyObject* hook_name(const char* name)
{
    // Entries are never released. A failed interning is not cached, so it is tried again on the
    // next call.
    static std::unordered_map<std::string, PyObject*> names;
    auto found = names.find(name);
    if (found != names.end())
        return found->second;
    PyObject* object = PyUnicode_InternFromString(name);
    if (object != nullptr)
        names.emplace(name, object);
    return object;
}

// Looks up a method of obj and calls it with the given arguments (a new
// tuple, stolen); null with a Python error pending on failure.
PyObject* call_method(PyObject* obj, const char* name, PyObject* args)
{
    // A null args means the caller's tuple building failed with an error already set.
    if (args == nullptr)
        return nullptr;
    // args is stolen on every path, so each early return releases it.
    if (obj == nullptr) {
        Py_DECREF(args);
        PyErr_SetString(PyExc_AttributeError, "no script object");
        return nullptr;
    }
    PyObject* name_object = hook_name(name);
    if (name_object == nullptr) {
        Py_DECREF(args);
        return nullptr;
    }
    PyObject* method = PyObject_GetAttr(obj, name_object);
    if (method == nullptr) {
        Py_DECREF(args);
        return nullptr;
    }
    // A missing method has already given AttributeError. The result is a new reference, or null on
    // error.
    PyObject* result = PyObject_CallObject(method, args);
    Py_DECREF(method);
    Py_DECREF(args);
    return result;
}

// Python prints to its own buffer; keep our output in order with it.
void flush_output()
{
    // __fpending (glibc's stdio_ext) counts the bytes waiting in C's stdout buffer. Python writes
    // unbuffered (buffered_stdio is 0), so only our side needs flushing before a hook prints.
    if (__fpending(stdout) != 0)
        std::fflush(stdout);
}

// Consumes the result; an error is printed and cleared, not passed up.
void void_result(PyObject* result)
{
    if (result == nullptr)
        print_error();
    else
        Py_DECREF(result);
}

// Only the False object itself vetoes, so None, 0 or an empty list all allow. A hook that raises
// counts as a veto.
bool handler_result(PyObject* result)
{
    if (result == nullptr) {
        print_error();
        return false;
    }
    bool allowed = result != Py_False;
    Py_DECREF(result);
    return allowed;
}

// Returns a new reference because the "N" format in callers steals it. None when there is no other
// character or its script object failed to be created.
PyObject* script_object_or_none(ScriptCharacter* other)
{
    if (other == nullptr || other->object == nullptr)
        Py_RETURN_NONE;
    Py_INCREF(other->object);
    return other->object;
}

} // namespace

PyObject* script_string(const std::string& text)
{
    // Every byte maps to a code point in Latin-1, so only allocation can fail.
    return PyUnicode_DecodeLatin1(text.data(), Py_ssize_t(text.size()), nullptr);
}

bool print_python_errors()
{
    // Returns whether an error was pending, printing and clearing it if so.
    if (PyErr_Occurred() == nullptr)
        return false;
    print_error();
    return true;
}

bool print_python_errors(PyObject* object)
{
    // A non-null object means success, so nothing is checked.
    if (object != nullptr)
        return false;
    return print_python_errors();
}

// ---------------------------------------------------------------------------

namespace {

// A later manager in the same process (the server has one; tests make
// several) reuses the interpreter and imports the scripts afresh.
void forget_imported_scripts()
{
    // Removing base from sys.modules makes the next import run it again. The KeyError raised when
    // it is absent is cleared. Modules that base imported stay cached.
    PyDict_DelItemString(PyImport_GetModuleDict(), "base");
    PyErr_Clear();
    PyObject* importlib = PyImport_ImportModule("importlib");
    // Finders drop their cached directory listings, so script files added since the last import
    // are found.
    if (importlib != nullptr)
        Py_XDECREF(PyObject_CallMethod(importlib, "invalidate_caches", nullptr));
    Py_XDECREF(importlib);
    PyErr_Clear();
}

// An isolated interpreter that finds the scripts in ./server/ and
// ./server/lib.
bool start_interpreter()
{
    PyConfig config;
    // Isolated mode ignores environment variables and user site-packages. Python's stdio is
    // unbuffered, and SIGINT is left to the server.
    PyConfig_InitIsolatedConfig(&config);
    config.buffered_stdio = 0;
    config.install_signal_handlers = 0;
    config.site_import = 1;
    PyStatus status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        std::fprintf(stderr, "Could not start the Python interpreter\n");
        return false;
    }
    // A borrowed reference. The directories are appended, so they come after the standard library
    // when a name clashes.
    PyObject* sys_path = PySys_GetObject("path");
    for (const char* dir : {"./server/", "./server/lib"}) {
        PyObject* entry = PyUnicode_FromString(dir);
        if (sys_path != nullptr && entry != nullptr)
            PyList_Append(sys_path, entry);
        Py_XDECREF(entry);
    }
    return true;
}

// The wrapper types as bflib.server.Character, Server and Entity.
bool add_script_types(PyObject* server_module)
{
    struct
    {
        PyTypeObject* type;
        const char* name;
    } types[] = {{&character_type, "Character"}, {&server_type, "Server"}, {&entity_type, "Entity"}};
    for (auto& t : types) {
        // PyType_Ready fills inherited slots. A failure part-way leaves the earlier types already
        // added.
        if (PyType_Ready(t.type) < 0) {
            print_error();
            return false;
        }
        // PyModule_AddObject steals a reference on success, so one is added first.
        Py_INCREF(t.type);
        PyModule_AddObject(server_module, t.name, reinterpret_cast<PyObject*>(t.type));
    }
    return true;
}

} // namespace

ScriptManager::ScriptManager(ServerHost* host)
    : host(host), main_module(nullptr), package(nullptr), server_module(nullptr), base_module(nullptr),
      constants_module(nullptr), server_object(nullptr)
{
    // The interpreter is started once and reused. On any failure the constructor returns early,
    // server_object stays null, and every hook then reports an AttributeError.
    flush_output();
    if (Py_IsInitialized())
        forget_imported_scripts();
    else if (!start_interpreter())
        return;

    main_module = PyImport_AddModule("__main__");
    // register_bflib must come first, since it creates server_module.
    if (!register_bflib() || !add_script_types(server_module))
        return;
    load_scripts();
}

bool ScriptManager::register_bflib()
{
    package = PyModule_Create(&bflib_def);
    server_module = PyModule_Create(&server_def);
    constants_module = PyModule_Create(&constants_def);
    if (package == nullptr || server_module == nullptr || constants_module == nullptr) {
        print_error();
        return false;
    }
    Py_INCREF(server_module);
    PyModule_AddObject(package, "server", server_module);
    Py_INCREF(constants_module);
    PyModule_AddObject(package, "constants", constants_module);
    PyModule_AddIntConstant(constants_module, "TEAM_SPEC", 0);
    PyModule_AddIntConstant(constants_module, "TEAM_1", 1);
    PyModule_AddIntConstant(constants_module, "TEAM_2", 2);
    // bflib is importable like a built-in module; its inner modules only as
    // its attributes.
    PyDict_SetItemString(PyImport_GetModuleDict(), "bflib", package);
    return true;
}

void ScriptManager::load_scripts()
{
    // An import failure is printed, and the host is still registered below.
    base_module = PyImport_ImportModule("base");
    if (base_module == nullptr)
        print_error();

    // The host must be registered before make_capsule, or the capsule is None. A later manager
    // registers it again with a new serial, making old Server wrappers stale.
    script_register(host, SCRIPT_SERVER);
    PyObject* capsule = make_capsule(host, SCRIPT_SERVER);
    if (base_module != nullptr)
        server_object = call_method(base_module, "create_server", Py_BuildValue("(N)", capsule));
    else {
        Py_XDECREF(capsule);
        // Gives the print below a reason for server_object being null.
        PyErr_SetString(PyExc_ImportError, "no module named 'base'");
    }
    if (server_object == nullptr)
        print_error();
}

void ScriptManager::call_void(const char* name)
{
    flush_output();
    void_result(call_method(server_object, name, PyTuple_New(0)));
}

void ScriptManager::call_void(const char* name, float value)
{
    // The update hook runs every pass: called without an argument tuple or a
    // bound method made for it.
    flush_output();
    // Without a server object, the call goes through call_method so that the usual AttributeError
    // is set and printed.
    if (server_object == nullptr) {
        void_result(call_method(server_object, name, Py_BuildValue("(f)", value)));
        return;
    }
    PyObject* name_object = hook_name(name);
    PyObject* arg = name_object != nullptr ? PyFloat_FromDouble(double(value)) : nullptr;
    // PyObject_CallMethodOneArg calls without building a tuple or a bound method object.
    PyObject* result = arg != nullptr ? PyObject_CallMethodOneArg(server_object, name_object, arg) : nullptr;
    Py_XDECREF(arg);
    void_result(result);
}

PyObject* ScriptManager::get_attr(const char* name)
{
    if (server_object == nullptr) {
        PyErr_SetString(PyExc_AttributeError, "no server object");
        return nullptr;
    }
    return PyObject_GetAttrString(server_object, name);
}

bool ScriptManager::get_bool(const char* name)
{
    PyObject* value = get_attr(name);
    // PyObject_IsTrue returns -1 on error; a missing attribute or error gives false after
    // printing.
    int truth = value != nullptr ? PyObject_IsTrue(value) : -1;
    Py_XDECREF(value);
    if (truth < 0) {
        print_error();
        return false;
    }
    return truth != 0;
}

// Settings are read as Python 2 read them: an int setting may be written as
// a float (2.0, truncated like int()) or anything else with __index__ or
// __int__, a float setting as an int; text is no number.
int ScriptManager::get_int(const char* name)
{
    // Examples: 2.0 gives 2, True gives 1, "3" raises TypeError, and 2**40 fits a 64-bit long but
    // exceeds INT_MAX, so OverflowError is raised. Every error returns -1, which cannot be told
    // apart from a setting of -1.
    PyObject* value = get_attr(name);
    long result = -1;
    if (value != nullptr) {
        if (PyUnicode_Check(value) || PyBytes_Check(value) || !PyNumber_Check(value)) {
            PyErr_Format(PyExc_TypeError, "setting %s: expected a number", name);
        } else {
            PyObject* number = PyNumber_Long(value);
            if (number != nullptr) {
                result = PyLong_AsLong(number);
                Py_DECREF(number);
                if (PyErr_Occurred() == nullptr && (result < INT_MIN || result > INT_MAX))
                    PyErr_Format(PyExc_OverflowError, "setting %s: out of range", name);
            }
        }
    }
    Py_XDECREF(value);
    if (PyErr_Occurred() != nullptr) {
        print_error();
        return -1;
    }
    return int(result);
}

float ScriptManager::get_float(const char* name)
{
    PyObject* value = get_attr(name);
    // Ints are accepted; str raises TypeError. Errors return -1.0.
    double result = -1.0;
    if (value != nullptr)
        result = PyFloat_AsDouble(value);
    Py_XDECREF(value);
    if (PyErr_Occurred() != nullptr) {
        print_error();
        return -1.0f;
    }
    return float(result);
}

void ScriptManager::get_string(const char* name, std::string& out)
{
    // out is empty on every failure path.
    out.clear();
    PyObject* value = get_attr(name);
    if (value == nullptr || !text_argument(value, out)) {
        Py_XDECREF(value);
        out.clear();
        print_error();
        return;
    }
    Py_DECREF(value);
}

bool ScriptManager::call_string_list(const char* name, std::vector<std::string>& out)
{
    flush_output();
    PyObject* result = call_method(server_object, name, PyTuple_New(0));
    if (result == nullptr) {
        print_error();
        return false;
    }
    // Lists and tuples are used as they are; other iterables are copied into a list.
    PyObject* seq = PySequence_Fast(result, "expected a sequence");
    Py_DECREF(result);
    if (seq == nullptr) {
        print_error();
        return false;
    }
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    // A bad item is printed and skipped, and the rest are still kept, so true is returned even
    // when items were dropped. out is appended to, not cleared.
    for (Py_ssize_t i = 0; i < n; ++i) {
        std::string text;
        if (text_argument(PySequence_Fast_GET_ITEM(seq, i), text))
            out.push_back(text);
        else
            print_error();
    }
    Py_DECREF(seq);
    return true;
}

// ---------------------------------------------------------------------------

ScriptCharacter::ScriptCharacter(ScriptManager* scripts, Character* character)
    : character(character), object(nullptr)
{
    // The character is registered before its capsule is made. Without scripts or a server object,
    // object stays null and every later hook prints an AttributeError.
    flush_output();
    script_register(character, SCRIPT_CHARACTER);
    PyObject* capsule = make_capsule(character, SCRIPT_CHARACTER);
    object = call_method(scripts != nullptr ? scripts->server_object : nullptr, "create_character",
        Py_BuildValue("(N)", capsule));
    if (object == nullptr)
        print_error();
}

// Unregistering makes every Python Character wrapper for it raise ReferenceError from now on.
ScriptCharacter::~ScriptCharacter()
{
    script_unregister(character);
    Py_XDECREF(object);
}

void ScriptCharacter::call_void(const char* name)
{
    flush_output();
    void_result(call_method(object, name, PyTuple_New(0)));
}

void ScriptCharacter::call_void(const char* name, ScriptCharacter* other)
{
    flush_output();
    // The other character is passed as its script object, or as None.
    void_result(call_method(object, name, Py_BuildValue("(N)", script_object_or_none(other))));
}

bool ScriptCharacter::call_handler(const char* name)
{
    flush_output();
    return handler_result(call_method(object, name, PyTuple_New(0)));
}

bool ScriptCharacter::call_handler(const char* name, int value)
{
    flush_output();
    return handler_result(call_method(object, name, Py_BuildValue("(i)", value)));
}

bool ScriptCharacter::call_handler(const char* name, ScriptCharacter* other)
{
    flush_output();
    return handler_result(call_method(object, name, Py_BuildValue("(N)", script_object_or_none(other))));
}

bool ScriptCharacter::call_handler(const char* name, const std::string& value)
{
    flush_output();
    // The new str is stolen by "N"; the texts are decoded as Latin-1.
    return handler_result(call_method(object, name, Py_BuildValue("(N)", script_string(value))));
}

bool ScriptCharacter::call_handler(const char* name, const std::string& a, const std::string& b)
{
    flush_output();
    return handler_result(
        call_method(object, name, Py_BuildValue("(NN)", script_string(a), script_string(b))));
}
