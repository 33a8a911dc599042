// The asset catalogue: images, models and walk animations loaded at start-up.
#pragma once

#include <vector>

class Image;
class VoxelModel;
class VoxelFile;

// A walk animation of the character model; lives for the whole run, its frames
// belong to the model cache.
struct Animation
{
    float frame_time; // seconds per frame
    std::vector<VoxelModel*> frames;

    // The frame at index, or null when the animation has no frames (its files
    // are missing); users skip drawing then.
    VoxelModel* get_frame(int index) const;
};

// Every global keeps what its loader returned: null when the file is absent.
extern Image* skybox_image;
extern Image* tile_image;
extern Image* iconbox_image;
extern Image* pencil_tool_image;
extern Image* block_tool_image;
extern Image* shadow_image;
extern Image* crosshair_image;
extern Image* build_crosshair_image;
extern Image* intel_image;
extern Image* transmitter_image;
extern Image* cursor_image;
extern Image* splash_image;
extern Animation* characterwalk_animation;
extern Animation* character2walk_animation;
extern VoxelModel* table_model;
extern Image* grass_image;
extern VoxelFile* palette_voxel;
extern VoxelModel* bullet_model;
extern VoxelModel* intel_model;
extern VoxelModel* crate_model;
extern VoxelModel* intel1_model;
extern VoxelModel* intel2_model;
extern VoxelModel* base1_model;
extern VoxelModel* base2_model;
extern VoxelModel* base3_model;
extern VoxelModel* gun_model;
extern VoxelModel* lazergun_model;
extern VoxelModel* lazertracer_model;
extern VoxelModel* block_model;
extern VoxelModel* rpg_model;
extern VoxelModel* pickaxe_model;
extern VoxelModel* rocket_model;
extern VoxelModel* selfkill_model;

// Fills every global in catalogue order; needs the window's GL context.
void initialize_assets();

// The walk-animation rule: frames base0000, base0001, ... up to the first
// missing one. Prints "Loaded animation <base>, frames: <n>".
Animation* load_animation(const char* base);
