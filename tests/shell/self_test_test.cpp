/*
 * Checks the self-test mode from its switch to its end: how it is turned on, its scratch folders,
 * its report texts and whole runs through an App. The run tests share a fixture that points TMPDIR
 * at its own folder and records exits and printing, so a finished run does not end the test
 * program. A full run goes from start() to selftest_begin to selftest_finish, and then exit code,
 * output and leftover files are compared. If the page does not finish in time, a watchdog with a
 * limit set by the test ends the run.
 */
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
    // A report path comes only from a value that is neither empty nor 1; as arguments, those two
    // just switch the mode on. The variable differs in one point: when it is empty, the mode stays
    // off.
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
    // The first caller gets true and the next one false; the run tests below rely on a single
    // finish, whether it comes from the page or the watchdog.
    EXPECT_TRUE(state.markFinished());
    EXPECT_FALSE(state.markFinished());
}

}  // namespace
}  // namespace corvane::shell

// ---- the run: folders, report, commands, watchdog ----

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <sys/stat.h>

#include "core/json_write.h"
#include "shell/app.h"
#include "shell_test_support.h"

namespace corvane::shell {
namespace {

using testing::await;
using testing::spinUntil;

// Reads the entry itself, not the target of a link. The mask drops the file type and keeps the
// permission, setuid, setgid and sticky bits. If lstat fails, the zeroed struct gives mode 0,
// which matches no expected value here.
mode_t modeOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

TEST(SelfTestFolders, PrivateUniqueAndOnlyInAFolderThatExists) {
    QTemporaryDir dir;
    const PrivateFolder a = makePrivateFolder(dir.path(), QStringLiteral("corvane-selftest-1-"));
    const PrivateFolder b = makePrivateFolder(dir.path(), QStringLiteral("corvane-selftest-1-"));
    ASSERT_TRUE(a.path && b.path) << a.error << b.error;
    EXPECT_NE(*a.path, *b.path);
    EXPECT_EQ(modeOf(*a.path), mode_t(0700));
    EXPECT_TRUE(QFileInfo(*a.path).fileName().startsWith(QStringLiteral("corvane-selftest-1-")));

    // A temporary folder that is missing, or is a file, is not made or replaced.
    const PrivateFolder missing = makePrivateFolder(dir.filePath(QStringLiteral("gone")), QStringLiteral("x-"));
    EXPECT_FALSE(missing.path);
    EXPECT_NE(missing.error.find("No such file"), std::string::npos) << missing.error;
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
    testing::writeText(dir.filePath(QStringLiteral("file")), "x");
    EXPECT_FALSE(makePrivateFolder(dir.filePath(QStringLiteral("file")), QStringLiteral("x-")).path);
}

TEST(SelfTestFolders, RemovingNeverFollowsALinkOut) {
    QTemporaryDir dir;
    // The link's target lies beside the scratch folder, still inside the test's temporary folder,
    // so a removal that followed the link would destroy only test data and be noticed by the
    // missing keep.txt.
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    testing::writeText(outside + QStringLiteral("/keep.txt"), "keep");
    const QString scratch = dir.filePath(QStringLiteral("scratch"));
    QDir().mkpath(scratch + QStringLiteral("/deep/er"));
    testing::writeText(scratch + QStringLiteral("/deep/er/f.darv"), "{}");
    ASSERT_TRUE(QFile::link(outside, scratch + QStringLiteral("/link")));
    EXPECT_TRUE(removeFolder(scratch));
    EXPECT_FALSE(QFileInfo::exists(scratch));
    EXPECT_EQ(testing::readText(outside + QStringLiteral("/keep.txt")), "keep");
    // A folder that does not exist counts as removed, so cleaning up twice is no failure.
    EXPECT_TRUE(removeFolder(dir.filePath(QStringLiteral("never-there"))));
}

TEST(SelfTestReport, OneLineWithSortedKeysAndAnIndentedFile) {
    const json::Value report = json::Value::object({
        {"ok", json::Value(true)},
        {"checks", json::Value::array({json::Value::object({{"ok", json::Value(true)}, {"name", json::Value("a\nb")}})})},
        {"error", json::Value("x")},
    });
    // Keys are sorted at each level: the inner object was given ok before name and comes out the
    // other way round. The line break inside the name is escaped, which keeps the report on one
    // line.
    EXPECT_EQ(reportLine(report),
              "CORVANE-SELF-TEST {\"checks\":[{\"name\":\"a\\nb\",\"ok\":true}],\"error\":\"x\",\"ok\":true}\n");
    EXPECT_EQ(reportFileText(json::Value::object({{"b", json::Value(1)}, {"a", json::Value::array({json::Value(2)})}})),
              "{\n  \"a\": [\n    2\n  ],\n  \"b\": 1\n}\n");
}

// An application in self-test mode whose temporary folder, output and ends are the test's.
class SelfTestRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(tmp());
        // TMPDIR has to be set before an App starts a run, because it decides where the scratch
        // folders go. The old value is kept for TearDown.
        oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp()));
    }
    void TearDown() override {
        // The App goes first: its callbacks use exits, hardExit, mutex and printed, which are
        // declared after app and would otherwise be destroyed before it.
        app.reset();
        qputenv("TMPDIR", oldTmp);
    }
    QString tmp() const { return dir.filePath(QStringLiteral("tmp")); }

    // The default limit of a minute keeps the watchdog out of the tests that are not about it. The
    // limit is used for both waits, so 150 ms gives 300 ms in all before the watchdog ends the
    // run.
    App& start(SelfTest settings, std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
        AppOptions o;
        o.selfTest = settings;
        o.settingsFile = dir.filePath(QStringLiteral("window.ini"));
        o.exit = [this](int code) { exits.push_back(code); };
        o.hardExit = [this](int code) { hardExit.store(code); };
        o.print = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            printed += line;
        };
        o.selfTestLimit = limit;
        o.selfTestGrace = limit;
        o.selfTestArea = area;
        app = std::make_unique<App>(std::move(o));
        app->setup({QStringLiteral("corvane")});
        return *app;
    }
    HostReply call(const std::string& name, json::Value args = {}) { return await(app->invoke(name, std::move(args))); }
    std::string output() {
        std::lock_guard lock(mutex);
        return printed;
    }
    // Hidden entries count too, so a leftover with a dot name is noticed.
    QStringList leftInTmp() const { return QDir(tmp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

    QTemporaryDir dir;
    QByteArray oldTmp;
    // A folder the run removes when it finishes. It is read in start(), so set it before that
    // call.
    std::optional<QString> area;
    std::unique_ptr<App> app;
    std::vector<int> exits;
    std::atomic<int> hardExit{-1};
    std::mutex mutex;
    std::string printed;
};

TEST_F(SelfTestRun, CommandsRefuseOutsideTheMode) {
    // Built by hand because start() always sets selfTest, and this test needs it unset.
    AppOptions o;
    o.settingsFile = dir.filePath(QStringLiteral("window.ini"));
    o.dataFolder = dir.filePath(QStringLiteral("data"));
    o.exit = [this](int code) { exits.push_back(code); };
    app = std::make_unique<App>(std::move(o));
    app->setup({QStringLiteral("corvane")});
    const std::pair<const char*, json::Value> calls[] = {
        {"selftest_begin", json::Value()},
        {"selftest_emit", json::Value::object({{"event", json::Value("corvane:menu")}, {"payload", json::Value("app.about")}})},
        {"selftest_finish", json::Value::object({{"report", json::Value::object({{"ok", json::Value(true)}})}})},
    };
    for (const auto& [name, args] : calls) {
        const HostReply r = call(name, args);
        EXPECT_EQ(r.error, "Not in a self-test.") << name;
    }
    // Even a report with ok true must not end a normal session, and a refused begin must leave no
    // folder behind.
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(leftInTmp().isEmpty());
}

TEST_F(SelfTestRun, BeginGrantsAFileInAPrivateScratchFolderAndFinishRemovesIt) {
    area = dir.filePath(QStringLiteral("area"));
    QDir().mkpath(*area);
    SelfTest settings;
    settings.expectedFile = QStringLiteral("a.darv");
    // Outside tmp(), so the report survives the clean-up and does not count as a leftover.
    settings.reportPath = dir.filePath(QStringLiteral("report.json"));
    start(settings);
    const HostReply begun = call("selftest_begin");
    ASSERT_TRUE(begun.ok()) << begun.error;
    const QString file = QString::fromStdString(std::string(begun.value.get("file").asString()));
    EXPECT_EQ(begun.value.get("expect").asString(), "a.darv");
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("self-test \u2713.darv"));
    const QString scratch = QFileInfo(file).absolutePath();
    EXPECT_EQ(QFileInfo(scratch).absolutePath(), QFileInfo(tmp()).absoluteFilePath());
    EXPECT_EQ(modeOf(scratch), mode_t(0700));
    EXPECT_TRUE(app->files().isGranted(file));
    // A second begin makes a new folder and takes the first one away.
    const HostReply again = call("selftest_begin");
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(QFileInfo::exists(scratch));
    // Puts a real file into the second folder, so finishing has to remove a folder with content.
    testing::writeText(QString::fromStdString(std::string(again.value.get("file").asString())), "{}");

    const json::Value report = json::Value::object({{"ok", json::Value(true)}, {"passed", json::Value(1)}});
    EXPECT_TRUE(call("selftest_finish", json::Value::object({{"report", report}})).ok());
    ASSERT_EQ(exits, std::vector<int>{0});
    const std::string line = output();
    ASSERT_EQ(line.rfind("CORVANE-SELF-TEST {", 0), 0u) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_NE(line.find("\"shell\":{\"arch\":\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"os\":\"linux\""), std::string::npos) << line;
    const std::string file2 = testing::readText(*settings.reportPath);
    // Holds for the sorted keys: ok comes before passed and shell. The 14 characters are the
    // brace, the line break, two spaces and the ok entry with its value.
    EXPECT_EQ(file2.substr(0, 14), "{\n  \"ok\": true") << file2;
    EXPECT_TRUE(leftInTmp().isEmpty()) << leftInTmp().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(*area));

    // Only the first finish counts.
    EXPECT_TRUE(
        call("selftest_finish", json::Value::object({{"report", json::Value::object({{"ok", json::Value(false)}})}})).ok());
    // A second exit would have made this 0 and 1. The late call still gets a success reply, so the
    // page need not know who finished first.
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_EQ(output(), line);
}

TEST_F(SelfTestRun, ExitCodeIsZeroOnlyForAnOkOfExactlyTrue) {
    const std::pair<json::Value, int> cases[] = {
        {json::Value::object({{"ok", json::Value(false)}}), 1}, {json::Value::object({{"ok", json::Value("true")}}), 1},
        {json::Value::object({{"ok", json::Value(1)}}), 1},     {json::Value::array({}), 1},
        {json::Value::object({{"ok", json::Value(true)}}), 0},
    };
    for (const auto& [report, code] : cases) {
        exits.clear();
        start(SelfTest{});
        call("selftest_finish", json::Value::object({{"report", report}}));
        EXPECT_EQ(exits, std::vector<int>{code}) << json::write(report);
        // A run can finish once, so each case needs an App of its own, and the old one is gone
        // before the next is built.
        app.reset();
    }
}

TEST_F(SelfTestRun, BeginFailsWithTheReasonWhenTheTemporaryFolderIsBroken) {
    qputenv("TMPDIR", QFile::encodeName(dir.filePath(QStringLiteral("no-such-folder"))));
    start(SelfTest{});
    const HostReply r = call("selftest_begin");
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("no-such-folder"), std::string::npos) << r.error;
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("no-such-folder"))));
}

TEST_F(SelfTestRun, EmitSendsTheEventAsTheShellWould) {
    start(SelfTest{});
    std::vector<std::string> got;
    app->subscribe("corvane:menu", [&](const json::Value& v) { got.emplace_back(v.asString()); });
    EXPECT_TRUE(call("selftest_emit",
                     json::Value::object({{"event", json::Value("corvane:menu")}, {"payload", json::Value("app.about")}}))
                    .ok());
    EXPECT_TRUE(spinUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, std::vector<std::string>{"app.about"});
}

TEST_F(SelfTestRun, TheWatchdogAsksThePageThenEndsTheRunItself) {
    // The page is asked at 150 ms and has another 150 ms to answer, which makes the 0.3 seconds in
    // the expected error.
    start(SelfTest{}, std::chrono::milliseconds(150));
    int asked = 0;
    app->subscribe("corvane:self-test-overdue", [&](const json::Value&) { ++asked; });
    // Creates a scratch folder, so the check for leftovers also covers a run that the watchdog
    // ends.
    call("selftest_begin");
    // The page does not answer: the watchdog's own report, exit code 2, and the process ended
    // by force when the loop does not end it.
    EXPECT_TRUE(spinUntil([&] { return !exits.empty(); }, 5000));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(exits, std::vector<int>{2});
    EXPECT_NE(output().find("\"error\":\"The page did not answer within 0.3 seconds.\",\"ok\":false"), std::string::npos)
        << output();
    EXPECT_TRUE(leftInTmp().isEmpty());
    // The recorder for exit only notes the code, so the process goes on and the watchdog has to
    // force the end with the same code.
    EXPECT_TRUE(spinUntil([&] { return hardExit.load() != -1; }, 5000));
    EXPECT_EQ(hardExit.load(), 2);
}

TEST_F(SelfTestRun, APageThatAnswersTheWatchdogEndsWithItsOwnReport) {
    start(SelfTest{}, std::chrono::milliseconds(150));
    // Uses invoke without waiting for the reply; call() would wait for it inside the event
    // handler.
    app->subscribe("corvane:self-test-overdue", [&](const json::Value&) {
        app->invoke(
            "selftest_finish",
            json::Value::object(
                {{"report", json::Value::object({{"ok", json::Value(false)},
                                                 {"error", json::Value("The page did not finish its checks in time.")}})}}));
    });
    EXPECT_TRUE(spinUntil([&] { return !exits.empty(); }, 5000));
    EXPECT_EQ(exits, std::vector<int>{1});
    EXPECT_NE(output().find("did not finish its checks in time"), std::string::npos);
    // The watchdog's own report never follows, and nothing is ended by force.
    spinUntil([] { return false; }, 600);
    // The 600 ms of waiting exceed the 300 ms of limit and grace, so a watchdog still running
    // would have shown itself by now.
    EXPECT_EQ(exits, std::vector<int>{1});
    EXPECT_EQ(hardExit.load(), -1);
}

}  // namespace
}  // namespace corvane::shell
