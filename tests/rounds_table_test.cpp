// The many-rounds check's table (scripts/rounds_table.py) on small made-up
// rounds: it must count every failure, skip and missing report, and its exit
// status must say whether the rounds were clean. Skips are also read from the
// reports of a real ctest run, the way ctest writes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "read_file.h"
#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

// One test case of a phase report: its name and how it ended ("run", "fail",
// "skip" for a test that skipped itself by its exit status, "skip-by-output"
// for one that ctest counted skipped from what it printed, "notrun" for one
// that never ran).
using Cases = std::vector<std::pair<std::string, std::string>>;

std::string report(const Cases& cases)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"(empty)\">\n";
    for (const auto& [name, how] : cases) {
        xml += "<testcase name=\"" + name + "\" classname=\"" + name + "\" status=\"";
        if (how == "run")
            xml += "run\"/>\n";
        else if (how == "fail")
            xml += "fail\"><failure message=\"Failed\"/></testcase>\n";
        else if (how == "skip")
            xml += "notrun\"><skipped message=\"SKIP_RETURN_CODE=77\"/></testcase>\n";
        else if (how == "skip-by-output")
            xml += "notrun\"><skipped message=\"SKIP_REGULAR_EXPRESSION_MATCHED\"/></testcase>\n";
        else
            xml += "notrun\"><skipped message=\"Unable to find executable\"/></testcase>\n";
    }
    return xml + "</testsuite>\n";
}

const Cases PASSING = {{"t.A.ok", "run"}, {"t.A.also", "run"}};
const std::string EXPECTED = "release-others\nrelease-alone\n";
const std::string PASSED_LOG = "== tests (release build, 1 s in) ==\n100% tests passed\npassed\n";

std::string failed_log(const std::string& test)
{
    return "== tests (release build, 1 s in) ==\nThe following tests FAILED:\n\t  3 - " + test
        + " (Failed)\nErrors while running CTest\nsome tests failed\n";
}

// A round's files by name; a round is a folder named by its number.
using Round = std::map<std::string, std::string>;

Round clean_round()
{
    return {{"expected", EXPECTED}, {"release-others.xml", report(PASSING)},
        {"release-alone.xml", report({{"t.B.timed", "run"}})}, {"log.txt", PASSED_LOG}};
}

ShellRun table_of(const fs::path& top)
{
    return shell_run("/usr/bin/python3 " BF_TEST_SOURCE_DIR "/../scripts/rounds_table.py " + top.string());
}

ShellRun table(const std::vector<Round>& rounds)
{
    fs::path top = fs::temp_directory_path() / ("rounds_table_" + std::to_string(getpid()));
    fs::remove_all(top);
    for (size_t i = 0; i < rounds.size(); ++i) {
        fs::path folder = top / std::to_string(i + 1);
        fs::create_directories(folder);
        for (const auto& [name, text] : rounds[i])
            std::ofstream(folder / name, std::ios::binary) << text;
    }
    ShellRun result = table_of(top);
    fs::remove_all(top);
    return result;
}

} // namespace

TEST(RoundsTable, StatusAndLinesForEachKindOfRound)
{
    auto with = [](Round round, const std::string& name, const std::string& text) {
        round[name] = text;
        return round;
    };
    auto without = [](Round round, const std::string& name) {
        round.erase(name);
        return round;
    };
    Round clean = clean_round();
    Round second_without_test = with(clean, "release-others.xml", report({{"t.A.also", "run"}}));
    struct Case
    {
        const char* what;
        std::vector<Round> rounds;
        int status;
        std::vector<std::string> says;
    } cases[] = {
        {"two clean rounds", {clean, clean}, 0,
            {"release: 3 tests, 2 rounds, 6 runs, 0 failed, 0 not run, 0 skipped"}},
        {"a failed test",
            {clean,
                with(with(clean, "release-others.xml", report({{"t.A.ok", "fail"}, {"t.A.also", "run"}})),
                    "log.txt", failed_log("t.A.ok"))},
            1, {"t.A.ok", "failed  2", "1 failed"}},
        {"a skipped test is counted but fails nothing",
            {with(clean, "release-others.xml", report({{"t.A.ok", "skip"}, {"t.A.also", "run"}}))}, 0,
            {"skipped  1", "1 skipped"}},
        {"a skip read from the test's output, which a failure can print",
            {with(clean, "release-others.xml", report({{"t.A.ok", "skip-by-output"}, {"t.A.also", "run"}}))},
            1, {"not run  1", "1 not run, 0 skipped"}},
        {"a test that did not run",
            {with(with(clean, "release-alone.xml", report({{"t.B.timed", "notrun"}})), "log.txt",
                failed_log("t.B.timed"))},
            1, {"t.B.timed", "not run  1", "1 not run"}},
        {"a missing report", {without(clean, "release-alone.xml")}, 1,
            {"round 1: release-alone: report missing"}},
        {"an unreadable report", {with(clean, "release-alone.xml", "<testsuite><testcase")}, 1,
            {"round 1: release-alone: report unreadable"}},
        {"a sanitizer round without its reports",
            {with(clean, "expected", EXPECTED + "asan-others\nasan-alone\n")}, 1,
            {"round 1: asan-others: report missing", "round 1: asan-alone: report missing"}},
        {"no list of expected reports", {without(clean, "expected")}, 1, {"no list of expected reports"}},
        {"the log names a failure that no report has", {with(clean, "log.txt", failed_log("t.A.also"))}, 1,
            {"the log names t.A.also (release) failed; no report does"}},
        {"the log says failed, the reports count nothing",
            {with(clean, "log.txt", "== tests (release build, 1 s in) ==\nsome tests failed\n")}, 1,
            {"the log says some tests failed; the reports count none"}},
        {"a round that stopped early",
            {with(clean, "log.txt", "test: the sanitizer build failed (log build-asan/behind.log)\n")}, 1,
            {"round 1: the round stopped early"}},
        {"a test that vanished from a later round", {clean, second_without_test}, 1,
            {"t.A.ok", "not run  2"}},
        {"no rounds at all", {}, 1, {"no rounds in"}},
    };
    for (const Case& c : cases) {
        ShellRun run = table(c.rounds);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.out;
        for (const std::string& line : c.says)
            EXPECT_NE(run.out.find(line), std::string::npos) << c.what << ": no \"" << line << "\" in\n"
                                                             << run.out;
    }
}

namespace {

// How a JUnit report of ctest's says the test ended (its testcase's status:
// "run", "fail", "notrun"), "" when it has no such test.
std::string status_in(const std::string& report, const std::string& test)
{
    const std::string tag = "<testcase name=\"" + test + "\"";
    const size_t at = report.find(tag);
    const size_t end = report.find('>', at);
    const size_t status = report.find(" status=\"", at);
    if (at == std::string::npos || status == std::string::npos || status > end)
        return "";
    return report.substr(status + 9, report.find('"', status + 9) - status - 9);
}

// The table's line of a test, "" when it has none.
std::string line_of(const std::string& table, const std::string& test)
{
    std::istringstream lines(table);
    std::string line, found;
    while (std::getline(lines, line)) {
        if (line.rfind("release    " + test + " ", 0) == 0)
            found = line;
    }
    return found;
}

} // namespace

// A small project registered as the game's tests are (the same registration,
// tests/support/discover_tests.cmake), run by ctest. Two rounds: in the
// first, asked to (SKIP_NOW set), a GoogleTest test skips itself by
// GTEST_SKIP and a shell test by its return code; in the second both run. The
// table counts the two as skipped, names the round each ran in, and the
// rounds as clean. The project's failing test, whose message quotes another
// run's "[  SKIPPED ]" lines, stays out of those rounds; in a round of its
// own, beside the two skips, ctest fails, its report says failed, and the
// table counts a failure.
TEST(RoundsTable, SkipsAsARealCtestRunReportsThem)
{
    const fs::path top = fs::temp_directory_path() / ("rounds_table_ctest_" + std::to_string(getpid()));
    fs::remove_all(top);
    const fs::path project = top / "project", build = top / "build", rounds = top / "rounds",
                   failing = top / "failing";
    fs::create_directories(project);
    std::ofstream(project / "CMakeLists.txt") << R"(cmake_minimum_required(VERSION 3.16)
project(skips CXX)
find_package(GTest REQUIRED)
enable_testing()
include(")" BF_TEST_SOURCE_DIR R"(/support/discover_tests.cmake")
add_executable(skipper skipper.cpp)
bf_discover_tests(skipper)
add_test(NAME by_return_code COMMAND sh -c [[test -z "$SKIP_NOW" || exit 77]])
set_tests_properties(by_return_code PROPERTIES SKIP_RETURN_CODE 77)
)";
    std::ofstream(project / "skipper.cpp") << R"(#include <gtest/gtest.h>
#include <cstdlib>
TEST(Skipper, SkipsWhenAsked)
{
    if (std::getenv("SKIP_NOW") != nullptr)
        GTEST_SKIP() << "asked to";
}
TEST(Skipper, AlwaysRuns) { }
TEST(Quoter, FailsQuotingAChildsSkip)
{
    FAIL() << "the child said:\n[  SKIPPED ] Child.Test\n[  SKIPPED ] 1 test, listed below:";
}
)";
    ShellRun made = shell_run("'" BF_CMAKE "' -S '" + project.string() + "' -B '" + build.string()
        + "' -G '" BF_CMAKE_GENERATOR "' -DCMAKE_CXX_COMPILER='" BF_CXX_COMPILER "' && '" BF_CMAKE
          "' --build '"
        + build.string() + "'");
    ASSERT_EQ(made.status, 0) << made.out;
    // One round in <folder>: ctest's status and output, and its report.
    auto round_in = [&](const fs::path& folder, bool skip_now, const std::string& which) {
        fs::create_directories(folder);
        std::ofstream(folder / "expected") << "release-others\n";
        const fs::path report = folder / "release-others.xml";
        ShellRun tests = shell_run(std::string(skip_now ? "SKIP_NOW=1 " : "unset SKIP_NOW; ")
            + "'" BF_CTEST "' --test-dir '" + build.string() + "' --output-junit '" + report.string() + "' "
            + which);
        std::ofstream(folder / "log.txt") << (tests.status == 0 ? "passed\n" : "some tests failed\n");
        return std::make_pair(tests, read_file(report.string()));
    };

    for (const char* round : {"1", "2"}) {
        const auto [tests, report] = round_in(rounds / round, round == std::string("1"), "-E Quoter");
        ASSERT_EQ(tests.status, 0) << tests.out;
        ASSERT_FALSE(report.empty()) << tests.out;
        if (round == std::string("1")) {
            for (const char* test : {"by_return_code", "Skipper.SkipsWhenAsked"})
                EXPECT_EQ(status_in(report, test), "notrun") << test << " in\n" << report;
            // Both by their return code.
            EXPECT_NE(report.find("<skipped message=\"SKIP_RETURN_CODE=77\"/>"), std::string::npos) << report;
            EXPECT_EQ(report.find("SKIP_REGULAR_EXPRESSION_MATCHED"), std::string::npos) << report;
        }
    }
    ShellRun result = table_of(rounds);
    EXPECT_EQ(result.status, 0) << result.out;
    for (const char* test : {"by_return_code", "Skipper.SkipsWhenAsked"})
        EXPECT_NE(line_of(result.out, test).find("2  skipped  1 (ran in 2)"), std::string::npos)
            << test << ": no line with its rounds in\n"
            << result.out;
    EXPECT_NE(result.out.find("release: 3 tests, 2 rounds, 6 runs, 0 failed, 0 not run, 2 skipped"),
        std::string::npos)
        << result.out;

    const auto [tests, report] = round_in(failing / "1", true, "");
    EXPECT_NE(tests.status, 0) << tests.out;
    EXPECT_EQ(status_in(report, "Quoter.FailsQuotingAChildsSkip"), "fail") << report;
    result = table_of(failing);
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_NE(line_of(result.out, "Quoter.FailsQuotingAChildsSkip").find("1   failed  1"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("release: 4 tests, 1 rounds, 4 runs, 1 failed, 0 not run, 2 skipped"),
        std::string::npos)
        << result.out;
    fs::remove_all(top);
}
