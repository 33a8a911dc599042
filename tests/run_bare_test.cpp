// Client start-up in a directory without data or config.txt: defaults, the
// file-system message, and the ambient-occlusion pass switched off.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <physfs.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client_xserver.h"
#include "configfile.h"
#include "run.h"

namespace {

TEST(BareStartUp, MissingFilesKeepTheClientGoingWithoutOcclusion)
{
    use_private_display();
    PHYSFS_init(nullptr);

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    GameManager* manager = new GameManager();
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_NE(out.find("Filesystem error (data): "), std::string::npos) << out;
    EXPECT_NE(err.find("Could not load file config.txt\n"), std::string::npos) << err;
    EXPECT_EQ(manager->config->name, "Blockhead");
    // The shader sources are missing: the pass would only spoil the frame.
    EXPECT_EQ(manager->config->graphics, 0);
    EXPECT_NE(out.find("Setting graphics level to minimum"), std::string::npos) << out;

    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    std::vector<unsigned char> before(800 * 600 * 4), after(800 * 600 * 4);
    glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, before.data());
    manager->post_process(1.0f, 100.0f);
    glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, after.data());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(after, before);
}

} // namespace
