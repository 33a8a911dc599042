// The game scene: the client side of a match (connection and server messages,
// input, cameras and drawing). Its connection is in game_net.h, the client's
// world objects in game_entities.h.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glm/glm.hpp>

#include "game_entities.h"
#include "game_net.h"
#include "packet.h"
#include "scene.h"
#include "world.h"

class HUD;
class Map;
class WorldMesh;

// The scene in which the player plays on a server. Built once for the whole
// run; the world, HUD and host live from on_start to on_end, the peer only
// while connected.
class GameScene : public Scene
{
public:
    // Connection and mirrored world (game_net.cpp, game.cpp)
    bool joined;         // a ServerInfo arrived since on_start
    World::World* world; // owned, on_start to on_end
    // The world's blocks and props in vertex buffers; owned, on_start to
    // on_end, registered as the world's block listener all that time.
    WorldMesh* mesh = nullptr;
    HUD* hud;             // owned, on_start to on_end
    Character* player;    // the local player's character; the world owns it
    ClientHost* host;     // owned, on_start to on_end
    NetworkPeer* peer;    // the connection while established; not owned
    std::string status;   // shown until the server information arrives
    float movement_timer; // seconds until the next periodic movement packet
    std::unordered_map<uint8_t, Character*> characters;
    std::unordered_map<uint8_t, World::Entity*> entities;
    float heal_flash; // 0 to 1
    float hit_flash;  // 0 to 1
    Map* map;         // the world's map once ServerInfo arrived

    // Input and view (game_input.cpp, game_draw.cpp)
    float cursor_x, cursor_y; // virtual cursor, 800 x 600 display space
    float spread;             // weapon spread factor, 1 at rest
    int last_mouse_x, last_mouse_y;
    glm::vec2 camera_offset;
    bool rotating; // the orient button is held
    float target_yaw, yaw;
    float target_pitch, pitch;
    float zoom;
    float distance;
    glm::mat4 ortho_matrix;
    glm::mat4 projection_matrix;
    glm::mat4 view_matrix, view_projection, inverse_view_projection;
    glm::vec3 eye, camera_target;
    glm::vec4 viewport;
    bool move_up, move_down, move_left, move_right;
    float shake_x, shake_y;
    glm::vec3 aim_origin, aim_direction;
    World::WorldObject* aimed;
    glm::vec3 aim_point, aim_normal;
    bool build_valid;
    glm::vec3 build_min, build_max, build_pos;
    std::vector<World::WorldObject*> hidden_models; // props shown translucent this frame
    bool locked_camera;
    float camera_height;

    explicit GameScene(GameManager* manager);

    void on_start() override;
    void on_end() override;
    void update(float dt) override;
    void draw() override;
    void on_mouse_key(int button, bool down) override;
    void on_mouse_move(int x, int y) override;
    void on_mouse_scroll(double dx, double dy) override;
    void on_key(int key, bool down) override;
    void on_text(const std::string& text) override;
    // A game is left through the disconnect prompt, never by Escape or the
    // window's close button.
    bool on_quit() override;

    // Server messages (game_net.cpp)
    void on_server_info(ServerInfo& packet);
    void create_character(SpawnPacket& packet);
    void destroy_character(uint8_t id);
    Character* get_character(uint8_t id);
    World::Entity* get_entity(uint8_t id);
    // Leaves the server at once and returns to the main menu.
    void disconnect();
    void show_hit();
    void show_heal();
    // The id the server gave this connection, or 255 while not connected.
    uint8_t get_peer_id();
    // Loads a model named by the server; null (and one message per name) for
    // a name that is unsafe or does not load.
    VoxelFile* load_server_model(const std::string& name);

    // Effects (game_entities.cpp)
    void melt_model(
        VoxelModel* model, const glm::vec3& position, float angle, float scale, float speed, float step);

    // Frame work, input and cameras (game_input.cpp)
    // One frame of play, in these steps: the periodic movement packet, the
    // world, the camera (with the models that hide the player), the spread,
    // the screen shake, the aim ray and the player's look, then building.
    void update_frame(float dt);
    void send_periodic_movement(float dt);
    void place_camera(const glm::vec3& position, float dt);
    void shake_screen();
    void update_aim();
    void turn_player_to_aim(const glm::vec3& position);
    void update_walk_angle(bool send);
    void send_movement();
    void send_tool();
    void set_team(int team);
    bool has_team_select();
    bool is_tool(ToolType type);
    void send_chat(const std::string& text, bool team);
    void send_chat(const std::string& text, const std::string& sample, bool team);
    void send_command(const std::string& text);
    void update_camera(float dt);
    void update_locked_camera(float dt);
    void set_locked_camera(bool on);
    void update_build(float dt);

    // Drawing (game_draw.cpp)
    void draw_world();
    void draw_labels();
    // A world point on the screen through view_projection; false behind the eye.
    bool project(const glm::vec3& point, float& x, float& y);

private:
    // Model names already refused or missing, so a server repeating one
    // prints it once.
    std::unordered_set<std::string> failed_models;
};
