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

// Asked for, the usage is the answer (standard output, exit 0): the manual page is made from it.
TEST(Cli, HelpAskedForGoesToStandardOutput) {
    for (const char* ask : {"help", "--help", "-h"}) {
        std::string out, err;
        EXPECT_EQ(runCli({ask}, &out, &err), 0) << ask;
        EXPECT_NE(out.find("corvane-cli check FILE"), std::string::npos) << ask;
        EXPECT_EQ(err, "") << ask;
    }
    std::string out, err;
    EXPECT_EQ(runCli({}, &out, &err), 2);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("usage: corvane-cli"), std::string::npos);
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

TEST(CliGraphic, PointMeasuresComeFromTheSymbolRenderer) {
    std::string out, err;
    ASSERT_EQ(runCli({"graphic", "checkpoint", "--points", "-1.8,51.2", "--name", "7"}, &out, &err), 0) << err;
    // The renderer's own checkpoint, letters and designation included, nested in the picture;
    // not the stand-in pin.
    EXPECT_NE(out.find("<g transform=\"translate(90 90) scale(1) translate("), std::string::npos) << out;
    EXPECT_NE(out.find(">CKP</text>"), std::string::npos);
    EXPECT_NE(out.find(">7</text>"), std::string::npos);
    EXPECT_NE(out.find("Liberation Sans"), std::string::npos);
    EXPECT_EQ(out.find("M18 42L7 23"), std::string::npos);
    // Line measures need no renderer and are unchanged by the option.
    std::string app6, us;
    ASSERT_EQ(runCli({"graphic", "phase-line", "--points", "-1.8,51.2;-1.7,51.2", "--standard", "2525"}, &us), 0);
    ASSERT_EQ(runCli({"graphic", "phase-line", "--points", "-1.8,51.2;-1.7,51.2"}, &app6), 0);
    EXPECT_EQ(us, app6);
    EXPECT_EQ(runCli({"graphic", "checkpoint", "--points", "-1.8,51.2", "--standard", "NATO"}, nullptr, &err), 2);
    EXPECT_NE(err.find("usage: corvane-cli graphic"), std::string::npos);
}
