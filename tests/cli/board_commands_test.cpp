/*
 * Runs the check and convert commands in-process and compares exit code, output and error text
 * exactly. Each test works in its own temporary folder, filled with stored boards or short texts,
 * and afterwards looks at which files are there. Exit code 1 stands for a file that could not be
 * read, accepted or written, and 2 for wrong arguments, which are answered with the usage line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "cli/cli.h"
#include "tests/cli/cli_test_support.h"

namespace fs = std::filesystem;

namespace {

using corvane::cli::testing::Outcome;

Outcome cli(const std::vector<std::string>& args) { return corvane::cli::testing::runCommand(args); }

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened reads as
// empty text.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const fs::path kFixtures = fs::path(CORVANE_SOURCE_DIR) / "tests/board/fixtures";

// The random suffix keeps test runs from sharing a folder, and TearDown removes it with whatever
// the commands wrote.
class BoardCommands : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("corvane-cli-test-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string file(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return (dir_ / name).string();
    }
    // Only builds the name and creates nothing, so it also serves for missing inputs and for
    // outputs still to be written.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Sorted because a directory is listed in no fixed order.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir_;
};

}  // namespace

TEST_F(BoardCommands, CheckReportsTitleOrTheRefusal) {
    struct Case {
        std::string text;
        int code;
        std::string out;
        std::string err;
    } cases[] = {
        {slurp(kFixtures / "unknown-kinds.darv"), 0, "ok: Kept as it came\n", ""},
        {slurp(kFixtures / "version1-sample.darv"), 0, "ok: Exercise IRON KESTREL\n", ""},
        {"[]", 1, "", "This is not a board file.\n"},
        {"", 1, "", "This is not a board file: it is not valid JSON.\n"},
        {R"({"v":7})", 1, "", "This board was made by a newer version of Corvane (format 7). Update Corvane to open it.\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = cli({"check", file("in.darv", c.text)});
        EXPECT_EQ(r.code, c.code) << c.text.substr(0, 40);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    const Outcome missing = cli({"check", path("nope.darv")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "Could not read " + path("nope.darv") + ": there is no such file.\n");
    // A folder is refused as input just as a missing file is.
    EXPECT_EQ(cli({"check", dir_.string()}).code, 1);
    // Too few arguments, too many, and an option that check does not take.
    for (const auto& bad : std::vector<std::vector<std::string>>{{"check"}, {"check", "a", "b"}, {"check", "a", "--now", "x"}}) {
        const Outcome r = cli(bad);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "usage: corvane-cli check FILE\n");
    }
}

TEST_F(BoardCommands, ConvertWritesACurrentBoardReproducibly) {
    const std::string in = file("old.darv", slurp(kFixtures / "version1-sample.darv"));
    // Fixing the time and the id makes the result repeatable, so it can be compared with a stored
    // file.
    const Outcome r = cli({"convert", in, path("new.darv"), "--now", "2026-06-01T08:00:00.000Z", "--id", "bfixed"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(path("new.darv")), slurp(kFixtures / "version1-sample.expected.darv"));
    // A current board converts to itself; the output overwrites, and no temporary file is left.
    ASSERT_EQ(cli({"convert", path("new.darv"), path("new.darv")}).code, 0);
    EXPECT_EQ(slurp(path("new.darv")), slurp(kFixtures / "version1-sample.expected.darv"));
    EXPECT_EQ(entries(), (std::vector<std::string>{"new.darv", "old.darv"}));
    EXPECT_EQ(cli({"check", path("new.darv")}).out, "ok: Exercise IRON KESTREL\n");
}

TEST_F(BoardCommands, ConvertRefusalsLeaveNothingBehind) {
    const std::string bad = file("bad.darv", R"({"v":2})");
    const std::string kept = file("kept.darv", "old bytes");
    // The output already exists here, so a refused input must not have emptied it first.
    Outcome r = cli({"convert", bad, kept});
    EXPECT_EQ(r.code, 1);
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(r.err.rfind("This board file has a fault at id: ", 0), 0u) << r.err;
    EXPECT_EQ(slurp(kept), "old bytes");
    r = cli({"convert", path("missing.darv"), path("out.darv")});
    EXPECT_EQ(r.code, 1);
    const std::string good = file("good.darv", slurp(kFixtures / "unknown-kinds.darv"));
    // The parent folder is not created on demand; the system's reason ends the message.
    r = cli({"convert", good, path("no-such-folder/out.darv")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Couldn\u2019t write " + path("no-such-folder/out.darv") + ": No such file or directory\n");
    // Neither out.darv nor a partly written temporary file may remain after the three failures.
    EXPECT_EQ(entries(), (std::vector<std::string>{"bad.darv", "good.darv", "kept.darv"}));

    // In order: no output, one path too many, --now without a value, a time that is not a
    // timestamp, an empty id, and an unknown option.
    for (const auto& args : std::vector<std::vector<std::string>>{{"convert", good},
                                                                  {"convert", good, path("o.darv"), path("p.darv")},
                                                                  {"convert", good, path("o.darv"), "--now"},
                                                                  {"convert", good, path("o.darv"), "--now", "yesterday"},
                                                                  {"convert", good, path("o.darv"), "--id", ""},
                                                                  {"convert", good, path("o.darv"), "--force"}}) {
        r = cli(args);
        EXPECT_EQ(r.code, 2) << args.back();
        EXPECT_EQ(r.err, "usage: corvane-cli convert IN OUT.darv [--now TIMESTAMP] [--id ID]\n");
    }
    // The input is a valid board, so the missing output shows that the arguments are refused
    // before anything is written.
    EXPECT_FALSE(fs::exists(path("o.darv")));
}
