// Replays the inputs the fuzz targets once found, in the normal builds (release and sanitizer).
#include <gtest/gtest.h>

#include <btBulletCollisionCommon.h>
#include <physfs.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "voxel.h"
#include "world.h"

namespace {

const std::string REGRESSIONS = std::string(BF_TEST_SOURCE_DIR) + "/fuzz/regressions";

std::vector<std::string> inputs(const std::string& target)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(REGRESSIONS + "/" + target, ec))
        names.push_back(entry.path().filename().string());
    return names;
}

class FuzzRegressions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_NE(PHYSFS_mount(REGRESSIONS.c_str(), nullptr, 1), 0);
    }
    void TearDown() override { PHYSFS_deinit(); }
};

} // namespace

// Models whose cells sit at offsets near the int32 limits: the collision
// boxes must lie where the offsets put them, not wrapped to the other end.
TEST_F(FuzzRegressions, ModelShapesAtExtremeOffsets)
{
    std::vector<std::string> names = inputs("vox");
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        VoxelFile model;
        if (!model.load("vox/" + name))
            continue;
        const float scale = 0.5f;
        auto* compound = static_cast<btCompoundShape*>(model.get_shape(scale)->shape);
        ASSERT_NE(compound, nullptr);
        const double offsets[3] = {double(model.x_offset), double(model.y_offset), double(model.z_offset)};
        const double sizes[3] = {double(model.x_size), double(model.y_size), double(model.z_size)};
        for (int i = 0; i < compound->getNumChildShapes(); i++) {
            btVector3 origin = compound->getChildTransform(i).getOrigin();
            for (int c = 0; c < 3; c++) {
                double cell = double(origin[c]) / scale;
                double slack = 1.0 + std::abs(offsets[c]) * 1e-6;
                EXPECT_GE(cell, offsets[c] - slack) << "child " << i << " axis " << c;
                EXPECT_LE(cell, offsets[c] + sizes[c] + slack) << "child " << i << " axis " << c;
            }
        }
    }
}

// A model without cells may still have long axes (0 x 1.6e9 x 1.6e9 loads):
// the editor's whole-model operations must not walk them.
TEST_F(FuzzRegressions, CellLessModelsWithLongAxesRotateAndCropAtOnce)
{
    VoxelFile model;
    ASSERT_TRUE(model.load("vox/no-cells-long-axes"));
    ASSERT_EQ(model.get_cell_count(), 0u);
    model.get_shape(0.5f);
    model.rotate();
    model.get_shape(1.0f);
    model.optimize();
    EXPECT_EQ(model.x_size, 0);
    EXPECT_EQ(model.y_size, 0);
    EXPECT_EQ(model.z_size, 0);
}
