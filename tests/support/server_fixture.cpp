// An in-process dedicated server with scripted recording clients, for rule tests.
#include "server_fixture.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <physfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "script.h"
#include "serverprocess.h"

namespace fs = std::filesystem;

// A steady clock, so the deadlines of pump and pump_until do not move when the wall clock is set.
static double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

InProcessServer::InProcessServer(
    const std::string& script, const std::vector<std::pair<std::string, std::string>>& files)
{
    dir = make_server_runtime_dir("bf-inproc-");
    std::error_code ec;
    // With an empty script no base.py is written, so the server has no base module.
    if (!script.empty())
        std::ofstream(fs::path(dir) / "server" / "base.py") << script;
    for (const auto& file : files) {
        fs::path path = fs::path(dir) / file.first;
        // Never write through a hard link into the shared data.
        fs::remove(path, ec);
        std::ofstream(path) << file.second;
    }
    // The pre-configuration only has effect before the interpreter is initialized; a later fixture
    // in the same process finds it running and skips it.
    if (!Py_IsInitialized()) {
        // Python objects in malloc'd memory rather than Python's own arenas,
        // so that the leak checker sees what they hold on to.
        PyPreConfig pre;
        PyPreConfig_InitIsolatedConfig(&pre);
        pre.allocator = PYMEM_ALLOCATOR_MALLOC;
        Py_PreInitialize(&pre);
    }
    // The working directory moves into the runtime directory so that relative paths such as
    // data/maps/rules.json resolve there; the destructor moves back.
    old_dir = fs::current_path().string();
    fs::current_path(dir);
    PHYSFS_init(nullptr);
    // Port 0: the system picks one as the host binds, so that nobody can take
    // it in between; the clients connect to the one it got.
    host = new ServerHost(0);
    // The port is only read back when the enet host exists.
    if (host->host != nullptr)
        host->port = host->host->address.port;
}

InProcessServer::~InProcessServer()
{
    // Clients go first, while the host they talk to still exists.
    for (TestClient* client : clients)
        delete client;
    // World and scripts are taken out of the host before it is deleted, because scripts outlive
    // it; world is cleared in the host so that it no longer points at the freed world.
    ServerWorld* world = host->world;
    ScriptManager* scripts = host->scripts;
    delete world;
    host->world = nullptr;
    delete host;
    delete scripts;
    std::error_code ec;
    // The error_code forms report failures without throwing from the destructor.
    fs::current_path(old_dir, ec);
    fs::remove_all(dir, ec);
}

void InProcessServer::pump(double seconds)
{
    double end = now_seconds() + seconds;
    // A do-while, so that pump(0.0) still makes exactly one pass: update(0) services the network
    // without stepping the world.
    do {
        host->update(0);
        host->flush();
        for (TestClient* client : clients)
            client->poll();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    } while (now_seconds() < end);
}

bool InProcessServer::pump_until(const std::function<bool()>& cond, double timeout)
{
    double end = now_seconds() + timeout;
    // The condition is checked before each pass and once more before giving up, so one that is
    // already true costs no pass.
    while (!cond()) {
        if (now_seconds() >= end)
            return false;
        pump(0.0);
    }
    return true;
}

void InProcessServer::run_for(float seconds)
{
    // Rounded up: 0.02 s at 60 passes a second is 1.2, so 2 passes. A world packet goes out on
    // every second pass, and the final pump lets the last packets arrive.
    int passes = int(std::ceil(seconds / PASS_TIME));
    for (int i = 0; i < passes; ++i) {
        host->update(0);
        host->update_world(PASS_TIME);
        if (i % 2 == 1)
            host->send_world_packet();
        host->flush();
        for (TestClient* client : clients)
            client->poll();
    }
    pump(0.02);
}

TestClient* InProcessServer::connect(unsigned version)
{
    TestClient* client = new TestClient();
    // Kept in clients before connecting, so the destructor frees it even when null is returned.
    clients.push_back(client);
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = uint16_t(host->port);
    client->peer = enet_host_connect(client->host, &address, 4, version);
    if (client->peer == nullptr)
        return nullptr;
    // Null also when neither state is reached within pump_until's 3 s.
    pump_until([&] { return client->connected || client->disconnected; });
    return client->connected ? client : nullptr;
}

TestClient* InProcessServer::join(const std::string& name)
{
    TestClient* client = connect();
    if (client == nullptr)
        return nullptr;
    client->name = name;
    // Only messages after this point count, so the TimerPacket that ends the join sequence is this
    // join's own.
    size_t from = client->received.size();
    ConnectionInfo info;
    info.name = name;
    client->send(info);
    if (!pump_until([&] { return client->count<TimerPacket>(from) > 0; }))
        return nullptr;
    std::string fault = join_fault(*client, from);
    if (!fault.empty()) {
        std::fprintf(stderr, "The join of %s went wrong: %s\n", name.c_str(), fault.c_str());
        return nullptr;
    }
    return client;
}

ServerPeer* InProcessServer::peer(TestClient* client)
{
    // Linear search by player id; a null client finds nothing.
    for (ServerPeer* p : host->get_players()) {
        if (client != nullptr && p->id == client->player_id)
            return p;
    }
    return nullptr;
}

Character* InProcessServer::character(TestClient* client)
{
    ServerPeer* p = peer(client);
    return p != nullptr ? p->character : nullptr;
}

bool InProcessServer::spawn_opponents(TestClient*& ca, TestClient*& cb, Character*& a, Character*& b)
{
    ca = join("a");
    cb = join("b");
    if (ca == nullptr || cb == nullptr)
        return false;
    spawn(ca, 1);
    spawn(cb, 2);
    a = character(ca);
    b = character(cb);
    return a != nullptr && b != nullptr && !a->dead && !b->dead;
}

void InProcessServer::spawn(TestClient* client, int team)
{
    ClientSetTeam packet;
    packet.team = uint8_t(team);
    client->send(packet);
    // The wait's result is not checked; the game time after it covers the respawn.
    pump_until([&] { return character(client) != nullptr && character(client)->team == team; });
    run_for(RESPAWN_TIME + 0.1f);
}

void InProcessServer::leave(TestClient* client)
{
    enet_peer_disconnect(client->peer, 0);
    // Flushed so that the request goes out now; the client stays in clients until the destructor.
    enet_host_flush(client->host);
    pump_until([&] { return client->disconnected; });
}

bool InProcessServer::py_exec(const std::string& code)
{
    PyObject* base = PyImport_ImportModule("base");
    if (base == nullptr) {
        PyErr_Print();
        return false;
    }
    // Borrowed from the module, which is still referenced while the code runs.
    PyObject* globals = PyModule_GetDict(base);
    PyObject* result = PyRun_String(code.c_str(), Py_file_input, globals, globals);
    Py_DECREF(base);
    if (result == nullptr) {
        PyErr_Print();
        return false;
    }
    Py_DECREF(result);
    return true;
}

std::string InProcessServer::py_eval(const std::string& expression)
{
    PyObject* base = PyImport_ImportModule("base");
    if (base == nullptr) {
        PyErr_Print();
        return "<no base>";
    }
    PyObject* globals = PyModule_GetDict(base);
    // An expression rather than statements; its repr() is returned, with "<no base>" and "<error>"
    // marking the two failures, both printed to stderr by PyErr_Print.
    PyObject* result = PyRun_String(expression.c_str(), Py_eval_input, globals, globals);
    Py_DECREF(base);
    if (result == nullptr) {
        PyErr_Print();
        return "<error>";
    }
    PyObject* repr = PyObject_Repr(result);
    Py_DECREF(result);
    std::string out = repr != nullptr ? PyUnicode_AsUTF8(repr) : "<error>";
    Py_XDECREF(repr);
    return out;
}
