// The test command's own machinery (scripts/test-phases.sh and what it
// calls): test lists that a ctest never reads half-written, the count check
// that fails a phase which ran fewer tests than its build lists, and the X
// server that the phases run their windows on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "read_file.h"
#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

const std::string ROOT = BF_TEST_SOURCE_DIR "/..";

std::string in_quotes(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// A folder of the test's own under the temporary directory, emptied.
fs::path scratch(const std::string& name)
{
    const fs::path top = fs::temp_directory_path() / (name + "_" + std::to_string(getpid()));
    fs::remove_all(top);
    fs::create_directories(top);
    return top;
}

// The number after "Total Tests: " in a ctest listing, -1 when there is none.
int total_tests(const std::string& listing)
{
    const std::string tag = "Total Tests: ";
    const size_t at = listing.find(tag);
    return at == std::string::npos ? -1 : std::atoi(listing.c_str() + at + tag.size());
}

} // namespace

// A small project registered as the game's tests are, with test lists long
// enough that writing one takes a while: four executables of 1,500 tests.
// Round after round the executables are made newer than their lists, and four
// listings start together; each must count every test. A list written in
// place, in pieces, was read part-written by another listing: it counted
// fewer tests, or stopped on a parse error.
TEST(TestLists, ListingsStartedTogetherOnAFreshBuildCountEveryTest)
{
    const fs::path top = scratch("test_lists");
    const fs::path project = top / "project", build = top / "build";
    fs::create_directories(project);
    const int executables = 4, tests_each = 1500;
    std::ofstream(project / "CMakeLists.txt") << R"(cmake_minimum_required(VERSION 3.16)
project(lists CXX)
find_package(GTest REQUIRED)
enable_testing()
include(")" BF_TEST_SOURCE_DIR R"(/support/discover_tests.cmake")
foreach(n RANGE 1 )" << executables << R"()
  add_executable(many${n} many.cpp)
  bf_discover_tests(many${n})
endforeach()
)";
    std::ofstream(project / "many.cpp") << R"(#include <gtest/gtest.h>
class Many : public testing::TestWithParam<int> {};
TEST_P(Many, Passes) { }
INSTANTIATE_TEST_SUITE_P(Each, Many, testing::Range(0, )"
                                        << tests_each << R"());
)";
    const ShellRun made = shell_run("'" BF_CMAKE "' -S " + in_quotes(project) + " -B " + in_quotes(build)
        + " -G '" BF_CMAKE_GENERATOR "' -DCMAKE_CXX_COMPILER='" BF_CXX_COMPILER "' && '" BF_CMAKE "' --build "
        + in_quotes(build));
    ASSERT_EQ(made.status, 0) << made.out;

    const int listings = 4, rounds = 3;
    for (int round = 1; round <= rounds; ++round) {
        // Newer than their lists, as after a rebuild.
        for (int n = 1; n <= executables; ++n)
            fs::last_write_time(build / ("many" + std::to_string(n)), fs::file_time_type::clock::now());
        std::string together;
        for (int i = 0; i < listings; ++i)
            together += "'" BF_CTEST "' --test-dir " + in_quotes(build) + " -N >"
                + in_quotes(top / std::to_string(i)) + " 2>&1 & ";
        ASSERT_EQ(shell_run(together + "wait").status, 0);
        for (int i = 0; i < listings; ++i) {
            const std::string listing = read_file((top / std::to_string(i)).string());
            EXPECT_EQ(total_tests(listing), executables * tests_each)
                << "round " << round << ", listing " << i << ":\n"
                << listing.substr(listing.size() > 2000 ? listing.size() - 2000 : 0);
        }
        // Each listing wrote its own file and renamed it into place: none is left.
        for (const auto& entry : fs::directory_iterator(build))
            EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }
    fs::remove_all(top);
}

namespace {

// What run_ctest of the test phases does with a phase whose ctest is a
// stand-in: "ctest" on the PATH answers a listing (--show-only=json-v1) with
// <listed> tests and a run with a JUnit report of <ran> of them. The phase's
// report goes to the folder, never to the checkout's build.
ShellRun phase_with(
    const fs::path& top, const std::vector<std::string>& listed, const std::vector<std::string>& ran)
{
    const fs::path bin = top / "bin", build = top / "build";
    fs::create_directories(bin);
    fs::create_directories(build);
    std::string json = R"({"kind":"ctestInfo","tests":[)";
    for (size_t i = 0; i < listed.size(); ++i)
        json += std::string(i ? "," : "") + R"({"name":")" + listed[i] + R"(","properties":[]})";
    json += "]}\n";
    std::string xml = "<?xml version=\"1.0\"?>\n<testsuite>\n";
    for (const std::string& name : ran)
        xml += "<testcase name=\"" + name + "\" status=\"run\"/>\n";
    xml += "</testsuite>\n";
    std::ofstream(top / "listing.json") << json;
    std::ofstream(top / "report.xml") << xml;
    std::ofstream(bin / "ctest") << "#!/bin/sh\n"
                                    "for arg; do\n"
                                    "  case $prev in --output-junit) cp "
                                 << in_quotes(top / "report.xml")
                                 << " \"$arg\";; esac\n"
                                    "  case $arg in --show-only=json-v1) cat "
                                 << in_quotes(top / "listing.json")
                                 << "; exit 0;; esac\n"
                                    "  prev=$arg\n"
                                    "done\n";
    // And the X server the phase would start runs the command as it is.
    std::ofstream(bin / "xvfb-run") << "#!/bin/sh\n"
                                       "while [ $# -gt 0 ]; do\n"
                                       "  case $1 in -a) shift;; -n|-s) shift 2;; *) break;; esac\n"
                                       "done\n"
                                       "exec \"$@\"\n";
    for (const char* name : {"ctest", "xvfb-run"})
        fs::permissions(bin / name, fs::perms::owner_all);
    return shell_run("cd " + in_quotes(top) + " && PATH=" + in_quotes(bin) + ":$PATH root=" + in_quotes(ROOT)
        + " phase_reports=" + in_quotes(top)
        + " bash -c 'source \"$root/scripts/test-phases.sh\"; run_ctest build release-others -LE alone'");
}

} // namespace

// The count check of each phase: a phase whose ctest ran fewer tests than the
// build lists for it fails, naming the phase and the tests left out, even when
// every test that ran passed; a phase that ran them all passes and says how
// many. A disabled test is in ctest's report as well, so it counts as run.
TEST(PhaseCount, APhaseThatRanFewerTestsThanListedFails)
{
    const fs::path top = scratch("phase_count");
    struct Case
    {
        const char* what;
        std::vector<std::string> listed, ran;
        int status;
        std::string says;
    } cases[] = {
        {"every test ran", {"t.A.one", "t.A.two", "t.B.three"}, {"t.A.one", "t.A.two", "t.B.three"}, 0,
            "release-others: ran 3 of the 3 tests the build lists"},
        {"a list read half-written", {"t.A.one", "t.A.two", "t.B.three"}, {"t.A.one"}, 1,
            "test: release-others: ran only 1 of the 3 tests the build lists; missing: t.A.two, t.B.three"},
        {"no test ran at all", {"t.A.one"}, {}, 1, "test: release-others: ran only 0 of the 1 tests"},
    };
    for (const Case& c : cases) {
        const ShellRun phase = phase_with(top / c.what, c.listed, c.ran);
        EXPECT_EQ(phase.status, c.status) << c.what << "\n" << phase.out;
        EXPECT_NE(phase.out.find(c.says), std::string::npos) << c.what << ": no \"" << c.says << "\" in\n"
                                                             << phase.out;
    }
    // No report at all (ctest stopped before it wrote one).
    const ShellRun none
        = shell_run("/usr/bin/python3 " + in_quotes(ROOT + "/scripts/phase_count.py") + " asan-alone "
            + in_quotes(top / "every test ran" / "listing.json") + " " + in_quotes(top / "missing.xml"));
    EXPECT_EQ(none.status, 1) << none.out;
    EXPECT_NE(none.out.find("test: asan-alone: no report of the tests it ran"), std::string::npos)
        << none.out;
    fs::remove_all(top);
}

// The X server the phases start (scripts/with-xserver.sh) while four
// processes open and close the display 300 times each, as tests do when
// their windows come and go: it takes every one. An X server that resets when
// its last client leaves turned away a few in every hundred.
TEST(PhaseXServer, TakesEveryClientWhileOthersOpenAndCloseTheDisplay)
{
    const std::string first_display = std::to_string(400 + getpid() % 400);
    const ShellRun churn = shell_run("bash " + in_quotes(ROOT + "/scripts/with-xserver.sh") + " "
        + first_display + " '" BF_DISPLAY_CHURN "' 4 300");
    EXPECT_EQ(churn.status, 0) << churn.out;
    EXPECT_NE(churn.out.find("0 of 1200 opens failed"), std::string::npos) << churn.out;
}
