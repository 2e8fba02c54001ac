/*
 * Turns a board file into a link and back through the link command. The steps depend on their
 * order: the link printed by encode is what both decode calls work from, and all files lie in one
 * temporary directory that is removed at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "tests/cli/cli_test_support.h"

namespace fs = std::filesystem;

namespace {

using corvane::cli::testing::Outcome;

Outcome run(const std::vector<std::string>& args) { return corvane::cli::testing::runCommand(args); }

const std::string kBoard = R"({"v":2,"id":"b1","title":"Link test","sub":"","created":"2026-06-01T08:00:00.000Z",)"
                           R"("modified":"2026-06-01T08:00:00.000Z","basemap":{"kind":"training-area"},)"
                           R"("darvs":[{"id":"t1","name":"Darv","on":true}],"active":"t1",)"
                           R"("phases":[{"id":"p0","name":"Phase 0","note":""}],"items":[]})";

}  // namespace

TEST(LinkCommand, EncodesAndDecodesABoardFile) {
    const fs::path dir =
        fs::temp_directory_path() / ("corvane-link-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(dir);
    { std::ofstream(dir / "in.darv") << kBoard; }
    const Outcome enc = run({"link", "encode", (dir / "in.darv").string()});
    ASSERT_EQ(enc.code, 0) << enc.err;
    // Cuts the line break that ends the output, since the link is built into other arguments
    // below.
    const std::string link = enc.out.substr(0, enc.out.size() - 1);
    EXPECT_NE(link.find("#board=z"), std::string::npos);

    // The link is handed over inside a sentence, so decode has to find it in the surrounding text.
    const Outcome dec = run({"link", "decode", "See " + link, (dir / "out.darv").string()});
    ASSERT_EQ(dec.code, 0) << dec.err;
    EXPECT_EQ(dec.out, "Opened Link test from a link\n");
    EXPECT_TRUE(fs::exists(dir / "out.darv"));

    // The added characters spoil the link's payload. Decoding must fail before the target is
    // created, which the check for bad.darv confirms.
    const Outcome bad = run({"link", "decode", link + "x=", (dir / "bad.darv").string()});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.err, "That link does not hold a board\n");
    EXPECT_FALSE(fs::exists(dir / "bad.darv"));
    EXPECT_EQ(run({"link", "sideways"}).code, 2);
    fs::remove_all(dir);
}
