// The client's world objects: interpolated characters, projectiles, entities and particle effects, and their drawing.
#include "game_entities.h"

#include "game.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <glm/gtc/type_ptr.hpp>

#include "assets.h"
#include "audiomanager.h"
#include "collision.h"
#include "configfile.h"
#include "draw.h"
#include "image.h"
#include "run.h"
#include "voxel.h"
#include "voxel_mesh.h"

namespace {

// The server's snapshot period.
const float SNAPSHOT_PERIOD = 1.0f / 30.0f;

// The local player's character against the server's position: left alone
// nearer than the blend distance, pulled toward it from there, put onto it from
// the snap distance (units). The server accepts a client's position within the
// blend distance, so inside it the two agree.
const float CORRECTION_BLEND_DISTANCE = 20.0f;
const float CORRECTION_SNAP_DISTANCE = 50.0f;
// How fast (units/s) the server's last position is carried along the walk
// direction before it is compared with the body. Not the walk speed (100 units/s,
// World::Character): a tuning of its own for how far ahead of the server's
// position a walking player is expected; changing it moves the corrections.
const float PREDICTION_LEAD_SPEED = 1000.0f;
// The local body's velocity is eased toward the server's only when they differ
// by this much (units/s), at this rate per second.
const float VELOCITY_CORRECTION_THRESHOLD = 50.0f;
// For example, at 60 frames per second a 100 units/s gap shrinks by 100 × (1/60) × 0.05, about
// 0.08 units/s per frame.
const float VELOCITY_CORRECTION_RATE = 0.05f;

float to_radians(float degrees)
{
    return degrees * float(M_PI) / 180.0f;
}

// The result lies in [0, 360). The last test catches a tiny negative r, whose sum with 360 rounds
// to 360.0f, and maps it to 0: -1e-6 gives 0.
float wrap_angle(float a)
{
    // fmod is exact for any finite angle; a - floor(a / 360) * 360 overflows
    // to infinity near the float limit and then gives a NaN.
    float r = std::fmod(a, 360.0f);
    if (r < 0.0f)
        r += 360.0f;
    return r < 360.0f ? r : 0.0f;
}

// A value from 0 up to about 1, from rand() scaled by RAND_MAX + 1.
float random_float()
{
    return float(std::rand()) / (float(RAND_MAX) + 1.0f);
}

// Returns false, leaving unit untouched, for a zero, NaN or infinite length. The shoot paths and
// LazerTracer::get_rotation use this to refuse a direction they cannot normalise.
bool get_unit(const glm::vec3& v, glm::vec3& unit)
{
    float length = glm::length(v);
    if (!std::isfinite(length) || length <= 0.0f)
        return false;
    unit = v / length;
    return true;
}

// A sound of a character's doing: plain for the local player's own, at the
// character otherwise; at where it happened when the shooter is gone.
void play_owner_sample(
    GameScene* scene, World::Character* owner, const std::string& name, const glm::vec3& where)
{
    // A null owner, or one that is not a client Character, gives a null cast. Such a sound then
    // plays at the given position.
    Character* character = dynamic_cast<Character*>(owner);
    if (character != nullptr)
        character->play_sample(name);
    else
        scene->audio->play_sample(name, where, 1.0f);
}

void draw_model(VoxelModel* model)
{
    if (model != nullptr)
        model->draw();
}

// A looping positional sound that its object holds until it goes.
SoundBase* play_loop(AudioManager* audio, const std::string& name, const glm::vec3& position, float volume)
{
    // hold_sound keeps the looping sound alive until its owner passes it to release_sound, which
    // Rocket and Train do on destroy and in their destructors.
    SoundBase* sound = audio->play_sample(name, position, volume);
    if (sound != nullptr) {
        sound->set_loop(true);
        audio->hold_sound(sound);
    }
    return sound;
}

} // namespace

// Picks z uniformly and the azimuth uniformly, which spreads the unit vectors evenly over the
// sphere. The scales 1/2^30 and 2π/2^31 cover z in (-1, 1] and phi in [0, 2π) when rand() reaches
// 2^31 - 1. The max(0, …) keeps sqrt away from a rounding slightly below zero.
void vecrand(glm::vec3& v)
{
    float z = 1.0f - float(std::rand()) * (1.0f / 1073741824.0f);
    float phi = float(std::rand()) * (2.0f * float(M_PI) / 2147483648.0f);
    float s = std::sqrt(std::max(0.0f, 1.0f - z * z));
    v = glm::vec3(std::cos(phi) * s, std::sin(phi) * s, z);
}

// The fraction of the remaining gap to close this frame, capped at 1 so a long frame cannot
// overshoot: a rate of 20 with dt 0.1 gives 1.
float approach_step(float rate, float dt)
{
    return std::min(rate * dt, 1.0f);
}

// Moves from start to target over one snapshot period at a steady pace, since the step comes from
// the whole start-to-target distance, not from what remains. The value is clamped at target. For
// example, start 0, target 3 and dt 1/60 step 1.5 per frame and reach 3 on the second frame.
float interpolate_pos(float current, float target, float start, float dt)
{
    float d = target - start;
    float value = current + d * dt / SNAPSHOT_PERIOD;
    if (d < 0.0f)
        return std::max(value, target);
    if (d > 0.0f)
        return std::min(value, target);
    return target;
}

// Character

Character::Character(
    GameScene* scene, uint8_t id, const std::string& name, const glm::vec3& position, int team, bool local)
    : World::Character(scene->world, name, position, char(team)),
      walk_animation(team == 2 ? character2walk_animation : characterwalk_animation), anim_time(0.0f),
      frame(0), scene(scene), local(local), id(id), angle(0.0f), interp_start(position),
      interp_target(position), interp_position(position), target_velocity(0.0f), hidden(false),
      visibility(0.0f), jumped(false), ping(0)
{
    // Registering by id replaces any earlier character under that id, which is why on_destroy only
    // erases the entry if it still points here.
    scene->characters[id] = this;
    // Remote characters start at rest and are moved by snapshots, while the local one keeps its
    // physics velocity.
    if (!local)
        set_velocity(glm::vec3(0.0f));
    World::WorldObject::set_position(position);
}

// Interpolation restarts from wherever the drawn position is now, toward the new target. Without
// interpolation everything jumps to the position; start then equals target, and interpolate_pos
// returns the target at once.
void Character::set_snapshot_position(const glm::vec3& position, bool interpolate)
{
    interp_target = position;
    if (!interpolate) {
        interp_position = position;
        target_velocity = glm::vec3(0.0f);
        if (!local)
            set_velocity(glm::vec3(0.0f));
        World::WorldObject::set_position(position);
    }
    interp_start = interp_position;
}

// With keep_body the local player's physics velocity stays its own. Only target_velocity changes,
// which correct_local_velocity then eases toward.
void Character::set_snapshot_velocity(const glm::vec3& velocity, bool keep_body)
{
    target_velocity = velocity;
    if (!(keep_body && local))
        set_velocity(velocity);
}

void Character::set_walk(bool value, float walk)
{
    // Stopping the walk rewinds the animation, so the next walk starts from frame 0.
    World::Character::set_walk(value, walk);
    if (!value)
        reset_animation();
}

void Character::reset_animation()
{
    frame = 0;
    anim_time = 0.0f;
}

void Character::set_team(int value)
{
    team = char(value);
    // Team 2 walks with the second animation, and every other team with the first.
    walk_animation = value == 2 ? character2walk_animation : characterwalk_animation;
    reset_animation();
}

void Character::do_jump()
{
    World::Character::do_jump();
    play_sample("jump");
}

void Character::play_sample(const std::string& name)
{
    if (local)
        scene->audio->play_sample(name, 1.0f);
    else
        scene->audio->play_sample(name, get_position(), 1.0f);
}

float Character::get_angle()
{
    return angle;
}

// A dead spectator (team 0) flies at 500 units/s along walk_angle and stops when not walking. The
// base update is skipped for it.
void Character::update_spectator(float)
{
    glm::vec3 velocity(0.0f);
    if (walking) {
        float w = to_radians(walk_angle);
        velocity = glm::vec3(std::cos(w), std::sin(w), 0.0f) * 500.0f;
    }
    target_velocity = velocity;
    set_velocity(velocity);
}

VoxelModel* Character::get_frame_model()
{
    return walk_animation != nullptr ? walk_animation->get_frame(int(frame)) : nullptr;
}

// Runs the base physics first, then works out the client effects from the before and after states.
// Finally it places the body: a remote character at its interpolated position, the local one at
// its corrected position.
void Character::update(float dt)
{
    if (dead) {
        if (team != 0)
            World::Character::update(dt);
        else
            update_spectator(dt);
        return;
    }
    // These are captured before the base update, so play_movement_sounds can tell a jump starting
    // or a landing apart from steady state.
    bool jump_before = jump;
    bool ground_before = on_ground;
    glm::vec3 velocity_before = get_velocity();
    World::Character::update(dt);

    play_movement_sounds(jump_before, ground_before, velocity_before);
    advance_walk_animation(dt);
    turn_toward_look_angle(dt);
    advance_interpolation(dt);

    glm::vec3 position = interp_position;
    if (local) {
        position = corrected_local_position(dt);
        correct_local_velocity(dt);
    }
    World::WorldObject::set_position(position);
    update_visibility(position, dt);
}

void Character::play_movement_sounds(bool jump_before, bool ground_before, const glm::vec3& velocity_before)
{
    // A jump flag cleared by the base update plays the jump sound and sets jumped. The landing
    // sound needs a fall of at least 67.5 units/s just before touching down.
    if (jump_before && !jump) {
        play_sample("jump");
        jumped = true;
    }
    if (on_ground && !ground_before && velocity_before.z <= -67.5f)
        play_sample("land");
}

void Character::advance_walk_animation(float dt)
{
    if (!walking || walk_animation == nullptr || walk_animation->frames.empty())
        return;
    anim_time += dt;
    // At most one frame advances per update, and the leftover time is kept. Footsteps alternate on
    // frames 1 and 3 and play only on the ground.
    if (anim_time >= walk_animation->frame_time) {
        unsigned int old = frame;
        // The frame wraps over the frame count: with 4 frames, frame 3 becomes 0.
        frame = (frame + 1) % unsigned(walk_animation->frames.size());
        anim_time -= walk_animation->frame_time;
        if (on_ground && frame != old) {
            if (frame == 1)
                play_sample("walk2");
            else if (frame == 3)
                play_sample("walk1");
        }
    }
}

// Turns the short way round: an angle of 350 with look 10 gives a difference of +20, not -340. The
// local player turns at rate 20, twice as fast as others. The result is not wrapped here; the next
// call wraps it.
void Character::turn_toward_look_angle(float dt)
{
    float current = wrap_angle(angle);
    float difference = wrap_angle(look_angle) - current;
    if (difference > 180.0f)
        difference -= 360.0f;
    else if (difference < -180.0f)
        difference += 360.0f;
    angle = current + difference * approach_step(local ? 20.0f : 10.0f, dt);
}

void Character::advance_interpolation(float dt)
{
    interp_position.x = interpolate_pos(interp_position.x, interp_target.x, interp_start.x, dt);
    interp_position.y = interpolate_pos(interp_position.y, interp_target.y, interp_start.y, dt);
    interp_position.z = interpolate_pos(interp_position.z, interp_target.z, interp_start.z, dt);
}

// Leads the server's position by dt × 1000 along the walk direction; at 60 frames per second that
// is about 16.7 units. A body 30 units from that point is pulled by 2·dt of the gap, about 1 unit
// per frame. At 50 units or more it is put on interp_position itself, without the lead.
glm::vec3 Character::corrected_local_position(float dt)
{
    glm::vec3 body_position = get_position();
    glm::vec3 predicted = interp_position;
    if (walking) {
        float w = to_radians(walk_angle);
        predicted += glm::vec3(std::cos(w), std::sin(w), 0.0f) * dt * PREDICTION_LEAD_SPEED;
    }
    float d = glm::distance(body_position, predicted);
    if (d >= CORRECTION_SNAP_DISTANCE)
        return interp_position;
    if (d >= CORRECTION_BLEND_DISTANCE)
        return body_position + (predicted - body_position) * 2.0f * dt;
    return body_position;
}

void Character::correct_local_velocity(float dt)
{
    glm::vec3 velocity = get_velocity();
    // The velocity is eased only when the gap reaches the threshold, so small differences from the
    // server are left alone.
    if (glm::length(velocity - target_velocity) >= VELOCITY_CORRECTION_THRESHOLD)
        set_velocity(velocity + (target_velocity - velocity) * dt * VELOCITY_CORRECTION_RATE);
}

// Enemies behind a wall are hidden from the viewer; the name label fades with it.
void Character::update_visibility(const glm::vec3& position, float dt)
{
    // Only characters on a team other than the local player's are tested. A ray between points 40
    // units above each body hides this one if anything blocks it. Visibility moves 5 per second,
    // so a full fade takes 0.2 s.
    Character* viewer = scene->player;
    if (viewer != nullptr && viewer != this && viewer->team != team) {
        glm::vec3 up(0.0f, 0.0f, 40.0f);
        hidden = world->test_ray(viewer->get_position() + up, position + up) != nullptr;
    } else {
        hidden = false;
    }
    visibility = glm::clamp(visibility + (hidden ? -5.0f : 5.0f) * dt, 0.0f, 1.0f);
}

// After the base teardown, this drops the scene's references to the character, keeping a map entry
// that a newer character took over for the same id.
void Character::on_destroy()
{
    World::Character::on_destroy();
    auto found = scene->characters.find(id);
    if (found != scene->characters.end() && found->second == this)
        scene->characters.erase(found);
    if (scene->player == this)
        scene->player = nullptr;
}

// The dead check keeps a second kill from replaying the sound and the melt. The melt uses the
// current animation frame at scale 2, as draw does.
void Character::kill()
{
    if (dead)
        return;
    play_sample("die");
    World::Character::kill();
    scene->melt_model(get_frame_model(), get_position(), angle, 2.0f, 210.0f, 2.0f);
}

// Does nothing without a tool, with a non-finite origin, or with a direction that has no unit
// length. The pickaxe acts at once; the handgun and RPG spawn projectiles. The lazer spawns a
// visible tracer and also resolves its hit at once through hitscan.
void Character::shoot(const glm::vec3& origin, const glm::vec3& direction)
{
    glm::vec3 unit;
    if (tool == nullptr || !is_finite(origin) || !get_unit(direction, unit))
        return;
    switch (tool->type) {
    case PICKAXE_TOOL:
        play_sample("pickaxe");
        use_pickaxe(origin, unit);
        break;
    case HANDGUN_TOOL:
        new Bullet(scene, origin, unit, this);
        break;
    case LAZER_TOOL:
        new LazerTracer(scene, origin, unit, this);
        hitscan(origin, unit);
        break;
    case RPG_TOOL:
        new Rocket(scene, origin, unit, this);
        break;
    default: // blocks are built by the server
        break;
    }
}

void Character::shoot(const glm::vec3& direction)
{
    glm::vec3 origin;
    get_gun_pos(origin);
    shoot(origin, direction);
}

// The body is drawn at twice its model size, turned by angle. The tool is drawn in the same
// transform, moved to the model's "gun" point when it has one.
void Character::draw()
{
    VoxelModel* model = get_frame_model();
    if (dead || hidden || model == nullptr)
        return;
    glm::vec3 position = get_position(true);
    glPushMatrix();
    glTranslatef(position.x, position.y, position.z);
    glScalef(2.0f, 2.0f, 2.0f);
    glRotatef(angle, 0.0f, 0.0f, 1.0f);
    model->draw();
    if (tool != nullptr && tool->model != nullptr) {
        ReferencePoint* gun = model->get_point("gun");
        if (gun != nullptr)
            gun->translate();
        tool->model->draw();
    }
    glPopMatrix();

    if (shadow_image == nullptr)
        return;
    // The shadow is cast from 60 units above the character, searching up to 2950 units down. It
    // shrinks and fades with the height h: h = 100 gives scale 2.4 and alpha 0.17. Depth writes
    // are off so it hides nothing behind it.
    glm::vec3 from = position + glm::vec3(0.0f, 0.0f, 60.0f);
    glm::vec3 hit, normal;
    if (world->test_ray(from, from - glm::vec3(0.0f, 0.0f, 2950.0f), hit, normal) == nullptr)
        return;
    float h = from.z - hit.z;
    float scale = 3.4f - 0.01f * h;
    glDepthMask(GL_FALSE);
    glPushMatrix();
    glTranslatef(hit.x, hit.y, hit.z + 0.05f);
    glScalef(scale, scale, scale);
    glColor4f(1.0f, 1.0f, 1.0f, 0.25f - 0.0008f * h);
    shadow_image->draw(0.0, 0.0);
    glPopMatrix();
    glDepthMask(GL_TRUE);
}

// Bullet

Bullet::Bullet(GameScene* scene, const glm::vec3& origin, const glm::vec3& direction, World::Character* owner)
    : World::Bullet(scene->world, origin, direction, owner), scene(scene)
{
    play_owner_sample(scene, owner, "shoot1", origin);
}

void Bullet::on_hit(World::WorldObject* target)
{
    // A character hit only plays the hit sound, with no damage applied here. Any other target
    // plays blockhit and takes 1 damage.
    if (target->type == World::CHARACTER_OBJECT) {
        Character* character = dynamic_cast<Character*>(target);
        if (character != nullptr)
            character->play_sample("hit");
        return;
    }
    scene->audio->play_sample("blockhit", target->get_position(), 1.0f);
    target->apply_damage(1.0f, this);
}

void Bullet::draw()
{
    if (bullet_model == nullptr)
        return;
    glm::vec3 position = get_position(true);
    glDisable(GL_LIGHTING);
    glPushMatrix();
    glTranslatef(position.x, position.y, position.z);
    glRotatef(float(scene->time * 250.0), 1.0f, 1.0f, 1.0f);
    glScalef(1.2f, 1.2f, 1.2f);
    bullet_model->draw();
    glPopMatrix();
    glEnable(GL_LIGHTING);
}

// Rocket

Rocket::Rocket(GameScene* scene, const glm::vec3& origin, const glm::vec3& direction, World::Character* owner)
    : World::Rocket(scene->world, origin, direction, owner), scene(scene), smoke_timer(0.0f), sound(nullptr)
{
    play_owner_sample(scene, owner, "shoot2", origin);
    sound = play_loop(scene->audio, "rocket", origin, 0.7f);
}

// A map change or the end of the game deletes a rocket without destroy.
Rocket::~Rocket()
{
    scene->audio->release_sound(sound);
}

void Rocket::update(float dt)
{
    World::Rocket::update(dt);
    if (destroyed)
        return;
    glm::vec3 position = get_position();
    if (sound != nullptr)
        sound->set_position(position.x, position.y, position.z);
    if (!scene->manager->config->smoke)
        return;
    smoke_timer += dt;
    // Emits one puff per 0.01 s of accumulated time, so about 100 per second; a frame of 1/60 s
    // spawns 1 or 2. Each puff starts within 10 units, with fire_color scaled by 0.2 to 1.4.
    while (smoke_timer >= 0.01f) {
        smoke_timer -= 0.01f;
        glm::vec3 u;
        vecrand(u);
        RGBColor color = fire_color;
        color.multiply(random_float() * 1.2f + 0.2f);
        new SmokeParticle(scene, position + u * 10.0f, color, 1.0f, 15.0f);
    }
}

void Rocket::on_destroy()
{
    scene->audio->release_sound(sound);
    glm::vec3 position = get_position();
    scene->audio->play_sample("crash", position, 1.0f);
    // The melt starts back along the flight path by velocity / 60: at 1200 units/s that is 20
    // units behind the impact.
    scene->melt_model(rocket_model, position - get_velocity() / 60.0f, 0.0f, 1.0f, 400.0f, 1.0f);
}

void Rocket::draw()
{
    if (rocket_model == nullptr)
        return;
    glm::vec3 position = get_position(true);
    glPushMatrix();
    glTranslatef(position.x, position.y, position.z);
    // The heading from the velocity, picked by its type: beside the body's
    // get_rotation (bool = false) a call without arguments is ambiguous to clang.
    glm::quat (World::Rocket::*heading)() = &World::Rocket::get_rotation;
    glMultMatrixf(glm::value_ptr(glm::mat4_cast((this->*heading)())));
    glScalef(2.0f, 2.0f, 2.0f);
    rocket_model->draw();
    glPopMatrix();
}

// LazerTracer

LazerTracer::LazerTracer(
    GameScene* scene, const glm::vec3& origin, const glm::vec3& direction, World::Character* owner)
    : World::Tracer(scene->world, owner), start(origin), life(3.0f), fade(1.0f), scene(scene)
{
    // The tracer flies at 3000 units/s with no gravity and no contact response. Collision
    // callbacks are turned on so it can end on its first hit.
    play_owner_sample(scene, owner, "shoot3", origin);
    initialize(
        World::get_tracer_shape(), origin, 1.0f, 1.0f, 0.0f, World::PROJECTILE_GROUP, World::PROJECTILE_MASK);
    set_contact_response(false);
    set_velocity(direction * 3000.0f);
    set_gravity(glm::vec3(0.0f));
    enable_collision_callback();
}

void LazerTracer::update(float dt)
{
    life -= dt;
    if (life <= 0.0f && !destroyed)
        destroy();
    // The thickness eases toward 0 at rate 10: at 60 frames per second, 1 becomes about 0.83 after
    // one frame.
    fade += (0.0f - fade) * approach_step(10.0f, dt);
}

void LazerTracer::on_collision(World::WorldObject* other, btManifoldPoint&, bool)
{
    // The shooter's own body is ignored, so the tracer does not end where it starts.
    if (other != static_cast<World::WorldObject*>(owner) && !destroyed)
        destroy();
}

void LazerTracer::on_destroy()
{
    scene->audio->play_sample("blockhit", get_position(), 1.0f);
}

// A zero or non-finite velocity has no heading, so the identity rotation is used.
glm::quat LazerTracer::get_rotation()
{
    glm::vec3 unit;
    if (!get_unit(get_velocity(), unit))
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    return World::look_at(unit);
}

// The model is stretched from the start point to the current position, length / x_size along x,
// and thickened by 10 × fade. The x_size check keeps that division away from zero.
void LazerTracer::draw()
{
    if (lazertracer_model == nullptr || lazertracer_model->file == nullptr
        || lazertracer_model->file->x_size <= 0)
        return;
    float length = glm::distance(start, get_position(true));
    glDisable(GL_LIGHTING);
    glPushMatrix();
    glTranslatef(start.x, start.y, start.z);
    glm::quat (LazerTracer::*heading)() = &LazerTracer::get_rotation; // as in Rocket::draw
    glMultMatrixf(glm::value_ptr(glm::mat4_cast((this->*heading)())));
    glScalef(length / float(lazertracer_model->file->x_size), 1.0f, 1.0f);
    glScalef(1.0f, 10.0f * fade, 10.0f * fade);
    lazertracer_model->draw_immediate(0.5f, true);
    glPopMatrix();
    glEnable(GL_LIGHTING);
}

// CubeParticle

CubeParticle::CubeParticle(GameScene* scene, const glm::vec3& position, const RGBColor& color, float speed)
    : World::WorldObject(scene->world, World::EFFECT_OBJECT), color(color), life(3.0f)
{
    initialize(World::get_particle_shape(), position, 1.0f, 0.5f, 10.0f, World::PARTICLE_GROUP,
        World::PARTICLE_MASK);
    glm::vec3 u;
    vecrand(u);
    set_velocity(u * speed);
    vecrand(u);
    set_angular_velocity(u * 20.0f);
}

void CubeParticle::update(float dt)
{
    life -= dt;
    if (life <= 0.0f && !destroyed)
        destroy();
}

void CubeParticle::draw()
{
    // The half-edge stays at 2.75 until the last 3/14 s (about 0.21 s) of life, then shrinks
    // linearly to 0.
    float s = std::min(life / 3.0f * 14.0f, 1.0f) * 5.5f * 0.5f;
    glPushMatrix();
    multiply_matrix();
    draw_cube(-s, -s, -s, s, s, s, color.r, color.g, color.b, 255);
    glPopMatrix();
}

// SmokeParticle

SmokeParticle::SmokeParticle(
    GameScene* scene, const glm::vec3& position, const RGBColor& color, float min_size, float max_size)
    : World::WorldObject(scene->world, World::EFFECT_OBJECT), size(0.0f), life(6.0f), color(color)
{
    // The smoke has no collision shape and zero group and mask. Upward gravity of 30 makes it rise
    // while it drifts at 10 units/s in a random direction.
    initialize(nullptr, position, 0.5f, 0.5f, 0.0f, 0, 0);
    set_gravity(glm::vec3(0.0f, 0.0f, 30.0f));
    set_contact_response(false);
    glm::vec3 u;
    vecrand(u);
    set_velocity(u * 10.0f);
    vecrand(u);
    set_angular_velocity(u * 2.0f);
    // The size is uniform between min_size and max_size.
    size = min_size + random_float() * (max_size - min_size);
}

void SmokeParticle::update(float dt)
{
    life -= dt;
    if (life <= 0.0f && !destroyed)
        destroy();
}

void SmokeParticle::draw()
{
    // The edge holds at size until life falls below size × 6/50, then shrinks. For a size of 15
    // that is the last 1.8 s.
    float edge = std::min(life / 6.0f * 50.0f, size);
    glPushMatrix();
    multiply_matrix();
    draw_cube(0.0f, 0.0f, 0.0f, edge, color.r, color.g, color.b, 127);
    glPopMatrix();
}

// Intel

namespace {

// Teams 1 and 2 have their own models; any other team gets the neutral one.
VoxelModel* get_intel_model(int team)
{
    if (team == 1)
        return intel1_model;
    if (team == 2)
        return intel2_model;
    return intel_model;
}

VoxelModel* get_base_model(int team)
{
    if (team == 1)
        return base1_model;
    if (team == 2)
        return base2_model;
    return base3_model;
}

} // namespace

Intel::Intel(GameScene* scene, const glm::vec3& position, int team)
    : World::Intel(scene->world, position, char(team)), spin(0.0f)
{ }

void Intel::update(float dt)
{
    spin += 50.0f * dt;
}

void Intel::draw()
{
    VoxelModel* model = get_intel_model(team);
    // A carried intel is not drawn where it lies. draw_world draws it above its carrier through
    // draw_overhead instead.
    if (carrier != nullptr || model == nullptr)
        return;
    glm::vec3 position = get_position(true);
    glPushMatrix();
    glTranslatef(position.x, position.y, position.z);
    glRotatef(spin, 0.0f, 0.0f, 1.0f);
    glScalef(6.0f, 6.0f, 6.0f);
    // The shift comes after the scale, so it is in model units: 3 world units at scale 6.
    glTranslatef(0.5f, 0.5f, 0.0f);
    model->draw();
    glPopMatrix();
}

void Intel::draw_overhead(const glm::vec3& position)
{
    VoxelModel* model = get_intel_model(team);
    if (model == nullptr)
        return;
    glPushMatrix();
    glTranslatef(position.x, position.y, position.z);
    glScalef(2.0f, 2.0f, 2.0f);
    glRotatef(spin, 0.0f, 0.0f, 1.0f);
    glTranslatef(0.5f, 0.5f, 0.0f);
    model->draw();
    glPopMatrix();
}

// Crate

Crate::Crate(GameScene* scene, const glm::vec3& position) : World::Crate(scene->world, position), spin(0.0f)
{ }

void Crate::update(float dt)
{
    spin += 50.0f * dt;
}

void Crate::draw()
{
    if (crate_model == nullptr)
        return;
    glm::vec3 position = get_position(true);
    glPushMatrix();
    glTranslatef(position.x, position.y, position.z);
    glRotatef(spin, 0.0f, 0.0f, 1.0f);
    glScalef(1.75f, 1.75f, 1.75f);
    crate_model->draw();
    glPopMatrix();
}

// SpawnPoint

SpawnPoint::SpawnPoint(GameScene* scene, const glm::vec3& position, int team)
    : World::SpawnPoint(scene->world, position, char(team)), cubes(20)
{
    // The 20 cubes sit evenly on a circle of radius 45, 2 units up, 18 degrees apart.
    for (size_t i = 0; i < cubes.size(); i++) {
        float a = float(i) / 20.0f * 2.0f * float(M_PI);
        cubes[i].position = glm::vec3(std::cos(a), std::sin(a), 0.0f) * 45.0f + glm::vec3(0.0f, 0.0f, 2.0f);
    }
}

void SpawnPoint::update(float dt)
{
    // Each update turns every cube 70 degrees per second about the spawn point's vertical axis.
    float a = to_radians(70.0f * dt);
    float c = std::cos(a), s = std::sin(a);
    for (WhirlCube& cube : cubes) {
        cube.time += dt;
        glm::vec3 p = cube.position;
        cube.position = glm::vec3(p.x * c - p.y * s, p.x * s + p.y * c, p.z);
    }
}

void SpawnPoint::draw()
{
    glm::vec3 position = get_position(true);
    const RGBColor& color = get_team_color(team);
    glPushMatrix();
    glTranslatef(position.x, position.y, position.z);
    for (const WhirlCube& cube : cubes) {
        // Each cube's half-size pulses between 2.5 and 3.75 with its own time.
        float h = 2.5f * ((std::sin(5.0f * cube.time) + 1.0f) * 0.25f + 1.0f);
        glm::vec3 c = cube.position + glm::vec3(0.0f, 0.0f, 10.0f);
        draw_cube(c.x - h, c.y - h, c.z - h, c.x + h, c.y + h, c.z + h, color.r, color.g, color.b, 255);
    }
    VoxelModel* model = get_base_model(team);
    if (model != nullptr) {
        // The base model is scaled inside the same matrix after the cubes, so the cubes keep their
        // size.
        glScalef(7.0f, 7.0f, 7.0f);
        model->draw();
    }
    glPopMatrix();
}

// Train

Train::Train(GameScene* scene, const glm::vec3& position)
    : World::Train(scene->world, position), scene(scene), sound(nullptr), smoke_timer(0.0f)
{
    sound = play_loop(scene->audio, "train", position, 0.5f);
}

// A map change or the end of the game deletes a train without destroy.
Train::~Train()
{
    scene->audio->release_sound(sound);
}

void Train::update(float dt)
{
    // Pitch is 0.5 below 12.5 units/s and rises to 1 at 25 units/s; volume is half the pitch. At
    // 20 units/s that gives pitch 0.8 and volume 0.4.
    float speed = glm::length(get_velocity()) / 25.0f;
    float pitch = speed > 0.5f ? std::min(speed, 1.0f) : 0.5f;
    if (sound != nullptr) {
        sound->set_pitch(pitch);
        sound->set_volume(0.5f * pitch);
    }
    World::Train::update(dt);
    glm::vec3 position = get_position();
    if (sound != nullptr)
        sound->set_position(position.x, position.y, position.z);
    if (!scene->manager->config->smoke)
        return;
    smoke_timer += dt;
    // One puff per 0.5 s at most, since this is an if rather than a loop. It leaves from the local
    // point (-110, 0, 10) carried into the world by the train's transform.
    if (smoke_timer >= 0.5f) {
        smoke_timer -= 0.5f;
        new SmokeParticle(scene, get_transform(glm::vec3(-110.0f, 0.0f, 10.0f)), smoke_color, 5.0f, 20.0f);
    }
}

void Train::on_destroy()
{
    scene->audio->release_sound(sound);
    World::Train::on_destroy();
}

void Train::draw()
{
    VoxelFile* voxel = get_voxel();
    if (voxel == nullptr)
        return;
    glPushMatrix();
    multiply_matrix();
    glScalef(10.0f, 10.0f, 10.0f);
    glm::vec3 shake;
    // A fresh random offset of 0.1 model units each frame, 1 world unit after the scale of 10,
    // makes the train rattle.
    vecrand(shake);
    shake *= 0.1f;
    glTranslatef(shake.x, shake.y, shake.z);
    draw_model(voxel->get_model());
    glPopMatrix();
}

// BlockSlot

BlockSlot::BlockSlot(World::World* world) : World::WorldObject(world, World::BLOCK_OBJECT)
{ }

// ModelEntity

ModelEntity::ModelEntity(GameScene* scene) : World::ModelEntity(scene->world), scene(scene)
{ }

void ModelEntity::on_destroy()
{
    // The base teardown runs first, then the crash sound, and then the melt at the entity's scale.
    World::ModelEntity::on_destroy();
    glm::vec3 position = get_position();
    scene->audio->play_sample("crash", position, 1.0f);
    // Without a model there is nothing to melt.
    if (model != nullptr)
        scene->melt_model(model->get_model(), position, 0.0f, scale, 400.0f, 1.0f);
}

void ModelEntity::draw()
{
    if (model == nullptr)
        return;
    glPushMatrix();
    multiply_matrix();
    glScalef(scale, scale, scale);
    draw_model(model->get_model());
    glPopMatrix();
}

// Melting

void GameScene::melt_model(
    VoxelModel* model, const glm::vec3& position, float angle, float scale, float speed, float step)
{
    // Nothing melts with particles turned off in the configuration, or without a world, a model or
    // a voxel file.
    if (!manager->config->particles || world == nullptr || model == nullptr || model->file == nullptr)
        return;
    VoxelFile* file = model->file;
    // A model without cells has nothing to melt, however long its axes are:
    // walking them would take for ever. With cells, the reader's cap bounds
    // the walk.
    if (file->data == nullptr || file->get_cell_count() == 0 || !(step > 0.0f) || !std::isfinite(step))
        return;
    // The samples are turned by angle about the vertical axis, around position.
    float a = to_radians(angle);
    float c = std::cos(a), s = std::sin(a);
    // Whole-number counters times the step: a float counter stepped by 1
    // stops growing at 2^24 and the loop would never end.
    const double stride = step;
    // Samples every step cells along each axis: with step 2, a model 10 cells wide is read at x 0,
    // 2, 4, 6 and 8.
    for (int64_t i = 0; double(i) * stride < double(file->x_size); i++) {
        for (int64_t j = 0; double(j) * stride < double(file->y_size); j++) {
            for (int64_t k = 0; double(k) * stride < double(file->z_size); k++) {
                int ix = int(double(i) * stride), iy = int(double(j) * stride), iz = int(double(k) * stride);
                unsigned char value = file->get(ix, iy, iz);
                if (value == VOXEL_EMPTY)
                    continue;
                // A cell with all six neighbours filled is inside the model and makes no particle,
                // so only surface cells melt.
                if (file->get(ix + 1, iy, iz) != VOXEL_EMPTY && file->get(ix - 1, iy, iz) != VOXEL_EMPTY
                    && file->get(ix, iy + 1, iz) != VOXEL_EMPTY && file->get(ix, iy - 1, iz) != VOXEL_EMPTY
                    && file->get(ix, iy, iz + 1) != VOXEL_EMPTY && file->get(ix, iy, iz - 1) != VOXEL_EMPTY)
                    continue;
                // In 64 bits: an offset near the int limit plus the index must not overflow.
                glm::vec3 local(float(int64_t(file->x_offset) + ix) * scale,
                    float(int64_t(file->y_offset) + iy) * scale, float(int64_t(file->z_offset) + iz) * scale);
                glm::vec3 point(local.x * c - local.y * s, local.x * s + local.y * c, local.z);
                // Each particle takes the colour of its cell's palette entry and flies off in a
                // random direction at speed.
                new CubeParticle(this, position + point, file->palette[value], speed);
            }
        }
    }
}
