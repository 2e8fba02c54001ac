// The parts of the self-test's check driver that need no running program: which problems are
// only notes, how log messages are taken, and the report's shape.

#include <gtest/gtest.h>

#include "core/json_write.h"
#include "desktop/self_test_driver.h"
#include "desktop/self_test_page.h"

namespace corvane::desktop {
namespace {

// A note needs the whole shape: a script-src or script-src-elem directive, directly followed by
// "blocked eval" and nothing after it. The rows with an extra word in the middle or at the end
// rule out a loose prefix or substring match, which would hide real blocks among the notes.
TEST(SelfTestDriver, OnlyARefusedEvaluationIsANote) {
    const std::pair<const char*, bool> cases[] = {
        {"csp: script-src blocked eval", true},
        {"csp: script-src-elem blocked eval", true},
        {"csp: script-src blocked https://x.example/a.js", false},
        {"csp: style-src blocked eval", false},
        {"csp: script-src blocked eval and more", false},
        {"csp: script-src extra blocked eval", false},
        {"error: Command file.save failed: disk full", false},
        {"", false},
    };
    for (const auto& [text, note] : cases) EXPECT_EQ(isNoteProblem(text), note) << text;
}

// Who sent the message decides only between Problem and Note. With neither the warning nor the
// error flag set, the result is Nothing for both senders.
TEST(SelfTestDriver, TheProgramsOwnWarningsAreProblemsAndTheToolkitsNotes) {
    using K = SelfTestPage::Kind;
    struct Case {
        bool warning, error, ours;
        K kind;
    } const cases[] = {
        {true, false, true, K::Problem}, {false, true, true, K::Problem},  {true, false, false, K::Note},
        {false, true, false, K::Note},   {false, false, true, K::Nothing}, {false, false, false, K::Nothing},
    };
    for (const auto& c : cases) EXPECT_EQ(SelfTestPage::classify(c.warning, c.error, c.ours), c.kind);
}

TEST(SelfTestDriver, TheReportCountsChecksAndLeavesOutMissingDetails) {
    // Two of the three checks pass, so the counts are 2 and 1, and ok is false.
    const json::Value report = selfTestReport(
        {{"a", {true, "screen: editor"}}, {"b", {false, std::nullopt}}, {"c", {true, std::nullopt}}}, {"warning: x"}, {"qt: y"});
    EXPECT_FALSE(report.get("ok").asBool());
    EXPECT_EQ(report.get("passed").asNumber(), 2);
    EXPECT_EQ(report.get("failed").asNumber(), 1);
    // Comparing the written text pins the order of the checks and of their members, and shows that
    // a check with no detail has no "detail" member at all, not a null one.
    EXPECT_EQ(
        json::write(report.get("checks")),
        "[{\"name\":\"a\",\"ok\":true,\"detail\":\"screen: editor\"},{\"name\":\"b\",\"ok\":false},{\"name\":\"c\",\"ok\":true}]");
    EXPECT_EQ(json::write(report.get("problems")), "[\"warning: x\"]");
    EXPECT_EQ(json::write(report.get("notes")), "[\"qt: y\"]");
    // The page member is filled in by the report itself, as no argument here carries a user agent.
    EXPECT_TRUE(report.get("page").get("userAgent").isString());
    EXPECT_TRUE(selfTestReport({{"a", {true, std::nullopt}}}, {}, {}).get("ok").asBool());
}

}  // namespace
}  // namespace corvane::desktop
