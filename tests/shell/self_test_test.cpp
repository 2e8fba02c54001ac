#include "shell/self_test.h"

#include <gtest/gtest.h>

namespace corvane::shell {
namespace {

TEST(SelfTestSettings, FromArgumentsAndEnvironment) {
    struct Case {
        QStringList args;
        std::optional<QString> variable;
        bool on;
        std::optional<QString> report;
        std::optional<QString> expect;
    };
    const QString prog = QStringLiteral("corvane");
    const Case cases[] = {
        {{prog}, std::nullopt, false, std::nullopt, std::nullopt},
        {{prog}, QString(), false, std::nullopt, std::nullopt},
        {{prog, QStringLiteral("--self-test")}, std::nullopt, true, std::nullopt, std::nullopt},
        {{prog, QStringLiteral("--self-test=1")}, std::nullopt, true, std::nullopt, std::nullopt},
        {{prog, QStringLiteral("--self-test=")}, std::nullopt, true, std::nullopt, std::nullopt},
        {{prog, QStringLiteral("--self-test=/tmp/r.json")}, std::nullopt, true, QStringLiteral("/tmp/r.json"), std::nullopt},
        {{prog}, QStringLiteral("1"), true, std::nullopt, std::nullopt},
        {{prog}, QStringLiteral("/tmp/e.json"), true, QStringLiteral("/tmp/e.json"), std::nullopt},
        // An argument wins over the variable.
        {{prog, QStringLiteral("--self-test")}, QStringLiteral("/tmp/e.json"), true, std::nullopt, std::nullopt},
        // The first matching argument counts.
        {{prog, QStringLiteral("--self-test=/a"), QStringLiteral("--self-test")},
         std::nullopt,
         true,
         QStringLiteral("/a"),
         std::nullopt},
        // The expected file alone does not switch the mode on.
        {{prog, QStringLiteral("--self-test-expect=a.darv")}, std::nullopt, false, std::nullopt, std::nullopt},
        {{prog, QStringLiteral("a.darv"), QStringLiteral("--self-test-expect=a.darv"), QStringLiteral("--self-test")},
         std::nullopt,
         true,
         std::nullopt,
         QStringLiteral("a.darv")},
        // "--self-testing" is some other flag.
        {{prog, QStringLiteral("--self-testing")}, std::nullopt, false, std::nullopt, std::nullopt},
        // The program's own name is not read as a flag.
        {{QStringLiteral("--self-test")}, std::nullopt, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto settings = SelfTest::fromEnv(c.args, c.variable);
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        ASSERT_EQ(settings.has_value(), c.on);
        if (!settings) continue;
        EXPECT_EQ(settings->reportPath, c.report);
        EXPECT_EQ(settings->expectedFile, c.expect);
    }
}

TEST(SelfTestSettings, OnlyTheFirstFinishCounts) {
    State state(SelfTest{});
    EXPECT_TRUE(state.markFinished());
    EXPECT_FALSE(state.markFinished());
}

}  // namespace
}  // namespace corvane::shell
