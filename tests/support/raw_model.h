// A model file's bytes as the format lays them out: sizes, zero offsets, every
// cell empty and a black palette; also sizes the editor would never make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "voxel.h"

inline std::string raw_model_bytes(int32_t sx, int32_t sy, int32_t sz)
{
    std::string bytes;
    for (int32_t v : {sx, sy, sz, int32_t(0), int32_t(0), int32_t(0)})
        for (int i = 0; i < 4; i++)
            bytes += char((uint32_t(v) >> (8 * i)) & 0xFF);
    bytes.append(size_t(sx) * size_t(sy) * size_t(sz), char(VOXEL_EMPTY));
    bytes.append(768, '\0');
    return bytes;
}
