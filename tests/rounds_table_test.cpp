// The many-rounds check's table (scripts/rounds_table.py) on small made-up
// rounds: it must count every failure, skip and missing report, and its exit
// status must say whether the rounds were clean.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One test case of a phase report: its name and how it ended ("run", "fail",
// "skip" for a test that skipped itself, "notrun" for one that never ran).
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

struct TableRun
{
    int status;
    std::string out;
};

TableRun table(const std::vector<Round>& rounds)
{
    fs::path top = fs::temp_directory_path() / ("rounds_table_" + std::to_string(getpid()));
    fs::remove_all(top);
    for (size_t i = 0; i < rounds.size(); ++i) {
        fs::path folder = top / std::to_string(i + 1);
        fs::create_directories(folder);
        for (const auto& [name, text] : rounds[i])
            std::ofstream(folder / name, std::ios::binary) << text;
    }
    std::string command
        = "/usr/bin/python3 " BF_TEST_SOURCE_DIR "/../scripts/rounds_table.py " + top.string() + " 2>&1";
    TableRun run {-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    fs::remove_all(top);
    return run;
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
        TableRun run = table(c.rounds);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.out;
        for (const std::string& line : c.says)
            EXPECT_NE(run.out.find(line), std::string::npos) << c.what << ": no \"" << line << "\" in\n"
                                                             << run.out;
    }
}
