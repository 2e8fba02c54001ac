#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"

using corvane::cli::Io;

namespace {
int runCli(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
    std::ostringstream o, e;
    Io io{o, e};
    const int code = corvane::cli::run(args, io);
    if (out) *out = o.str();
    if (err) *err = e.str();
    return code;
}
}  // namespace

TEST(Cli, UnknownCommandPrintsUsageAndExits2) {
    std::string err;
    EXPECT_EQ(runCli({"frobnicate"}, nullptr, &err), 2);
    EXPECT_NE(err.find("usage: corvane-cli"), std::string::npos);
    EXPECT_EQ(runCli({}), 2);
}

TEST(Cli, ArgsSeparatesOptionsFromWords) {
    corvane::cli::Args a({"in.darv", "--now", "T", "out.darv", "--json", "--id=b1"}, {"now", "id"}, {"json"});
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.positional(), (std::vector<std::string>{"in.darv", "out.darv"}));
    EXPECT_EQ(a.value("now"), "T");
    EXPECT_EQ(a.value("id"), "b1");
    EXPECT_TRUE(a.flag("json"));
    EXPECT_FALSE(corvane::cli::Args({"--now"}, {"now"}).ok());       // value missing
    EXPECT_FALSE(corvane::cli::Args({"--bogus"}, {"now"}).ok());     // unknown option
    EXPECT_FALSE(corvane::cli::Args({"--json=1"}, {}, {"json"}).ok()); // a flag takes no value
}

TEST(CliMeasure, PrintsDistanceAndBearingTexts) {
    std::string out;
    ASSERT_EQ(runCli({"measure", "0,0", "1,0"}, &out), 0);
    EXPECT_EQ(out, "111.32 km \u00b7 090\u00b0 \u00b7 1600 mils\n");
    ASSERT_EQ(runCli({"measure", "-1.5,52", "-1.5,52", "--json"}, &out), 0);
    EXPECT_EQ(out, "{\"metres\":0,\"degrees\":0,\"mils\":0,\"distance\":\"0 m\",\"bearing\":\"000\u00b0 \u00b7 0000 mils\"}\n");
}

TEST(CliMeasure, RefusesBadPositions) {
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"measure", "0,0"}, {"measure", "0,0", "x,1"}, {"measure", "0,0", "0,91"},
             {"measure", "0,0", "181,0"}, {"measure", "0;0", "1,1"}, {"measure", "0,0", "1,1", "--bogus"}}) {
        std::string err;
        EXPECT_EQ(runCli(args, nullptr, &err), 2) << args[1];
        EXPECT_NE(err.find("usage: corvane-cli measure"), std::string::npos);
    }
}
