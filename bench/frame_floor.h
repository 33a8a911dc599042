// The frame benchmark's floor: the world's static geometry (map props and
// building blocks) drawn the fastest plain way, for comparison with the game.
#pragma once

#include <cstddef>
#include <vector>

#include <glm/glm.hpp>

namespace World {
class World;
}

// Built once from a world's props and blocks into one static vertex buffer:
// cell faces between two filled cells dropped, coplanar faces of one colour
// merged, one range per prop for its polygon offset. Owned by the benchmark
// for the process's life; needs the GL context it was built in.
class FrameFloor
{
public:
    std::size_t vertices = 0;

    void build(World::World* world);
    // The static buffer without blending, props nearest the eye first, then
    // every other live object as the game draws it. Lights, fog and matrices
    // are the caller's.
    void draw(World::World* world, const glm::vec3& eye);

private:
    struct Range
    {
        int first, count;
        float offset; // the prop's polygon offset; 0 for the blocks
        glm::vec3 centre;
    };
    unsigned int buffer = 0;
    std::vector<Range> ranges;
};
