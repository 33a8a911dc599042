// The asset catalogue: images, models and walk animations loaded at start-up.
#include "assets.h"

#include <physfs.h>

#include <cstdio>
#include <string>

#include "image.h"
#include "voxel.h"

// Every pointer here starts null and stays null until initialize_assets assigns the loader's
// result to it.
Image* skybox_image = nullptr;
Image* tile_image = nullptr;
Image* iconbox_image = nullptr;
Image* pencil_tool_image = nullptr;
Image* block_tool_image = nullptr;
Image* shadow_image = nullptr;
Image* crosshair_image = nullptr;
Image* build_crosshair_image = nullptr;
Image* intel_image = nullptr;
Image* transmitter_image = nullptr;
Image* cursor_image = nullptr;
Image* splash_image = nullptr;
Animation* characterwalk_animation = nullptr;
Animation* character2walk_animation = nullptr;
VoxelModel* table_model = nullptr;
Image* grass_image = nullptr;
VoxelFile* palette_voxel = nullptr;
VoxelModel* bullet_model = nullptr;
VoxelModel* intel_model = nullptr;
VoxelModel* crate_model = nullptr;
VoxelModel* intel1_model = nullptr;
VoxelModel* intel2_model = nullptr;
VoxelModel* base1_model = nullptr;
VoxelModel* base2_model = nullptr;
VoxelModel* base3_model = nullptr;
VoxelModel* gun_model = nullptr;
VoxelModel* lazergun_model = nullptr;
VoxelModel* lazertracer_model = nullptr;
VoxelModel* block_model = nullptr;
VoxelModel* rpg_model = nullptr;
VoxelModel* pickaxe_model = nullptr;
VoxelModel* rocket_model = nullptr;
VoxelModel* selfkill_model = nullptr;

VoxelModel* Animation::get_frame(int index) const
{
    // A negative index or one at or past the end gives null, so asking for frame 0 of an animation
    // with no frames returns null instead of reading out of range.
    if (index < 0 || size_t(index) >= frames.size())
        return nullptr;
    return frames[size_t(index)];
}

Animation* load_animation(const char* base)
{
    // An Animation is returned even when no frame loads; callers learn about the empty case only
    // through get_frame returning null.
    Animation* animation = new Animation;
    // 0.15 seconds per frame comes to about 6.7 frames per second of walk cycle.
    animation->frame_time = 0.15f;
    for (unsigned int i = 0;; i++) {
        char number[16];
        // "%04u" zero-pads to four digits: i = 7 gives "0007", so the name becomes base + "0007".
        // The 16-byte buffer fits any unsigned value, which has at most ten digits.
        snprintf(number, sizeof(number), "%04u", i);
        // The first missing frame ends the animation; it is no error.
        std::string name = std::string(base) + number;
        // Existence is checked through PhysFS on the voxel path first, so a missing frame ends the
        // loop quietly instead of going through load_model.
        if (!PHYSFS_exists(get_voxel_path(name).c_str()))
            break;
        VoxelModel* frame = load_model(name);
        // A frame file that exists but fails to load also ends the animation; frames loaded before
        // it are kept.
        if (frame == nullptr)
            break;
        animation->frames.push_back(frame);
    }
    printf("Loaded animation %s, frames: %zu\n", base, animation->frames.size());
    return animation;
}

void initialize_assets()
{
    // The loaders' last argument is this flag; splash and skybox pass true, every other image here
    // passes false.
    const bool linear = true;
    const bool nearest = false;
    // Skybox, tile and cursor go through load_image with an explicit 0, 0 origin, while the other
    // images use load_image_center.
    skybox_image = load_image("skybox", 0.0f, 0.0f, linear);
    tile_image = load_image("tile", 0.0f, 0.0f, nearest);
    iconbox_image = load_image_center("iconbox", nearest);
    pencil_tool_image = load_image_center("pencil_tool", nearest);
    block_tool_image = load_image_center("block_tool", nearest);
    shadow_image = load_image_center("shadow", nearest);
    crosshair_image = load_image_center("crosshair", nearest);
    build_crosshair_image = load_image_center("build_crosshair", nearest);
    intel_image = load_image_center("intel", nearest);
    transmitter_image = load_image_center("transmitter", nearest);
    cursor_image = load_image("cursor", 0.0f, 0.0f, nearest);
    splash_image = load_image_center("splash", linear);
    // Both animations load their frames through load_model, like the standalone models below.
    characterwalk_animation = load_animation("characterwalk");
    character2walk_animation = load_animation("character2walk");
    table_model = load_model("table");
    grass_image = load_image_center("grass", nearest);
    palette_voxel = load_voxel("palette");
    bullet_model = load_model("bullet");
    intel_model = load_model("intel");
    crate_model = load_model("crate");
    intel1_model = load_model("intel1");
    intel2_model = load_model("intel2");
    base1_model = load_model("base1");
    base2_model = load_model("base2");
    base3_model = load_model("base3");
    gun_model = load_model("gun");
    lazergun_model = load_model("lazergun");
    lazertracer_model = load_model("lazertracer");
    block_model = load_model("block");
    rpg_model = load_model("rpg");
    pickaxe_model = load_model("pickaxe");
    rocket_model = load_model("rocket");
    selfkill_model = load_model("selfkill");
}
