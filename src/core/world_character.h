// Characters: walking, jumping, tools and carrying (namespace World).
#pragma once
#include "world.h"
#include "collision.h"
#include "tool.h"

#include <string>

namespace World {

class Entity;

const float WALK_SPEED = 100.0f; // units/s, horizontal

// A player's body: an upright capsule that walks, jumps, aims, carries at
// most one entity and owns its five tools. Created dead; lives until its
// player leaves (the world deletes it, maps come and go around it).
class Character : public WorldObject
{
public:
    char team;
    bool walking;
    bool jump;        // requested; happens on the next sub-step that finds ground
    float look_angle; // degrees, 0 = +X, counter-clockwise
    float walk_angle; // degrees, same convention
    AABBCollision collision;
    bool dead;
    Entity* entity; // carried entity; its carrier points back here
    std::string name;
    int score;
    glm::vec3 look_direction; // unit aim direction
    bool on_ground;
    Tool* tools[5]; // owned, indexed by ToolType, created on demand
    Tool* tool;     // the tool in hand, one of tools
    float cooldown; // seconds until the tool in hand may be used again

    Character(World* world, const std::string& name, const glm::vec3& position, char team);
    ~Character() override;

    void update(float step) override;
    void on_collision(WorldObject* other, btManifoldPoint& point, bool first) override;
    void on_destroy() override;
    void on_reset() override;
    virtual void kill();

    void set_dead(bool dead);
    void reset();
    Tool* get_tool(ToolType type);
    Tool* set_tool(ToolType type);
    bool is_tool(ToolType type);
    bool use_tool();
    void set_walk(bool walking, float angle);
    void set_look_angle(float degrees);
    void set_look_direction(const glm::vec3& direction);
    void set_jump(bool jump);
    void do_jump();
    bool test_ground(float dx, float dy, float depth);
    bool test_ground(float depth);
    void get_gun_pos(glm::vec3& out);
    void hitscan(const glm::vec3& origin, const glm::vec3& direction);
    void use_pickaxe(const glm::vec3& origin, const glm::vec3& direction);
    void remove_entity();

private:
    void make_dead();
};

} // namespace World
