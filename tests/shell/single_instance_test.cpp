// Two launches of the real program: the second hands its files to the first and ends with 0.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <atomic>
#include <csignal>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "shell/single_instance.h"

#include "shell_test_support.h"

namespace corvane::shell {
namespace {

class TwoLaunches : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        QDir(home.path()).mkpath(QStringLiteral("run"));
        ::chmod(QFile::encodeName(home.filePath(QStringLiteral("run"))).constData(), 0700);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.remove(QStringLiteral("CORVANE_SELF_TEST"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }
    void TearDown() override {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished(5000);
        }
    }
    QString store() const { return home.filePath(QStringLiteral("data/Corvane/Corvane/files.json")); }
    QString socket() const { return home.filePath(QStringLiteral("run/corvane/instance")); }

    QTemporaryDir home;
    QProcessEnvironment env;
    QProcess first;
};

TEST_F(TwoLaunches, SecondLaunchHandsItsFilesToTheFirst) {
    first.setProcessEnvironment(env);
    first.setWorkingDirectory(home.path());
    first.start(QStringLiteral(CORVANE_BINARY), {});
    ASSERT_TRUE(first.waitForStarted(5000));
    ASSERT_TRUE(testing::spinUntil([&] { return QFile::exists(socket()); })) << "the first launch did not listen";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(home.filePath(QStringLiteral("run/corvane"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // only this user can reach the socket

    // A relative name resolves against the second launch's folder, not the first's.
    QDir(home.path()).mkpath(QStringLiteral("elsewhere"));
    const QString board = home.filePath(QStringLiteral("elsewhere/a.darv"));
    testing::writeText(board, "{}");
    QProcess second;
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(home.filePath(QStringLiteral("elsewhere")));
    second.start(QStringLiteral(CORVANE_BINARY), {QStringLiteral("a.darv"), QStringLiteral("--flag")});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    // The first one granted the file (and so remembered it in its store).
    ASSERT_TRUE(testing::spinUntil([&] { return testing::readText(store()).find(board.toStdString()) != std::string::npos; }))
        << testing::readText(store());
    EXPECT_EQ(first.state(), QProcess::Running);
}

// Several launches at the same moment, from a clean start and after a kill -9 left the socket
// behind: exactly one keeps running each time, the others hand over and end with 0.
TEST_F(TwoLaunches, LaunchesAtTheSameMomentGiveOneInstance) {
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<QProcess>> launches;
        for (int i = 0; i < 3; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            p->setWorkingDirectory(home.path());
            launches.push_back(std::move(p));
        }
        for (auto& p : launches) p->start(QStringLiteral(CORVANE_BINARY), {});
        for (auto& p : launches) ASSERT_TRUE(p->waitForStarted(5000));
        auto ended = [&] {
            int n = 0;
            for (auto& p : launches) n += p->state() == QProcess::NotRunning;
            return n;
        };
        ASSERT_TRUE(testing::spinUntil([&] { return ended() == 2; }, 20000)) << ended() << " ended";
        // The survivor keeps running; the others were no instances of their own.
        QThread::msleep(300);
        QProcess* survivor = nullptr;
        for (auto& p : launches) {
            if (p->state() != QProcess::NotRunning) {
                survivor = p.get();
                continue;
            }
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        }
        ASSERT_NE(survivor, nullptr);
        // Every other round ends the survivor as a crash would, leaving its socket behind.
        if (round % 2 == 0) {
            survivor->kill();
        } else {
            survivor->terminate();
        }
        ASSERT_TRUE(survivor->waitForFinished(10000));
        if (round % 2 == 1) {
            EXPECT_EQ(survivor->exitCode(), 0);  // SIGTERM ends it as a close does
        }
    }
}

// A running instance that is busy (here: stopped) answers late. The second launch reports
// success once its message is out; the first takes the file when it runs again.
TEST_F(TwoLaunches, ABusyInstanceStillGetsTheFilesAndTheLaunchSucceeds) {
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(CORVANE_BINARY), {});
    ASSERT_TRUE(first.waitForStarted(5000));
    ASSERT_TRUE(testing::spinUntil([&] { return QFile::exists(socket()); }));
    const QString board = home.filePath(QStringLiteral("late.darv"));
    testing::writeText(board, "{}");
    ::kill(pid_t(first.processId()), SIGSTOP);
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(CORVANE_BINARY), {board});
    const bool finished = second.waitForFinished(15000);
    ::kill(pid_t(first.processId()), SIGCONT);
    ASSERT_TRUE(finished);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(testing::spinUntil([&] { return testing::readText(store()).find(board.toStdString()) != std::string::npos; }));
}

// The election inside one process: two holders of the lock file conflict just as two programs do.
class Election : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = SingleInstance::socketPathIn(dir.path());
        ASSERT_FALSE(path.isEmpty());
    }
    // Runs `work` on another thread while this one serves the event loop.
    template <typename F>
    void elsewhere(F work, bool serve = true) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            work();
            done = true;
        });
        if (serve) {
            EXPECT_TRUE(testing::spinUntil([&] { return done.load(); }, 20000));
        }
        t.join();
    }
    SingleInstance::Handler record() {
        return [this](const QStringList& args, const QString& folder, const QStringList& refused) {
            got.push_back(args.join(QLatin1Char('|')) + QLatin1Char('@') + folder + QLatin1Char('!') +
                          refused.join(QLatin1Char('|')));
        };
    }
    QTemporaryDir dir;
    QString path;
    QStringList got;
};

TEST_F(Election, TheLockHolderListensAndEveryoneElseHandsOver) {
    SingleInstance winner;
    ASSERT_EQ(winner.elect(path, {}, QStringLiteral("/"), {}, record()), SingleInstance::Role::Instance);
    SingleInstance::Role role{};
    elsewhere([&] {
        SingleInstance loser;
        EXPECT_FALSE(loser.claim(path));
        role = loser.elect(path, {QStringLiteral("corvane"), QStringLiteral("a.darv")}, QStringLiteral("/work"),
                           {QStringLiteral("bad")}, {});
    });
    EXPECT_EQ(role, SingleInstance::Role::HandedOver);
    ASSERT_TRUE(testing::spinUntil([&] { return !got.isEmpty(); }));
    EXPECT_EQ(got, QStringList{QStringLiteral("corvane|a.darv@/work!bad")});
}

TEST_F(Election, ALoserWaitsForAWinnerThatHasNotListenedYet) {
    SingleInstance winner;
    ASSERT_TRUE(winner.claim(path));
    // The winner's socket file is not there yet; a stale one from a crash is.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    SingleInstance::Role role{};
    std::atomic<bool> done{false};
    std::thread t([&] {
        SingleInstance loser;
        role = loser.elect(path, {QStringLiteral("corvane")}, QStringLiteral("/w"), {}, {});
        done = true;
    });
    QThread::msleep(300);
    EXPECT_FALSE(done.load()) << "the loser gave up or took over while the winner was starting";
    ASSERT_TRUE(winner.listen(path, record()));
    EXPECT_TRUE(testing::spinUntil([&] { return done.load(); }));
    t.join();
    EXPECT_EQ(role, SingleInstance::Role::HandedOver);
    EXPECT_TRUE(testing::spinUntil([&] { return !got.isEmpty(); }));
}

TEST_F(Election, MessagesThatCouldGrantTheWrongFileAreRefused) {
    SingleInstance winner;
    ASSERT_EQ(winner.elect(path, {}, QStringLiteral("/"), {}, record()), SingleInstance::Role::Instance);
    // A relative working folder would resolve against the running instance's own folder.
    for (const QString& folder : {QStringLiteral("relative/folder"), QString(), QStringLiteral("./x")}) {
        SingleInstance::HandOver outcome{};
        elsewhere([&] {
            outcome = SingleInstance::handOver(path, {QStringLiteral("corvane"), QStringLiteral("a.darv")}, folder);
        });
        EXPECT_EQ(outcome, SingleInstance::HandOver::Failed) << folder.toStdString();
    }
    testing::spinUntil([] { return false; }, 100);
    EXPECT_TRUE(got.isEmpty());
}

TEST_F(Election, ABusyInstanceCountsAsDelivered) {
    SingleInstance winner;
    ASSERT_EQ(winner.elect(path, {}, QStringLiteral("/"), {}, record()), SingleInstance::Role::Instance);
    SingleInstance::HandOver outcome{};
    // This thread does not serve its event loop while the other one hands over: busy.
    elsewhere([&] { outcome = SingleInstance::handOver(path, {QStringLiteral("corvane")}, QStringLiteral("/w")); }, false);
    EXPECT_EQ(outcome, SingleInstance::HandOver::Done);
    EXPECT_TRUE(testing::spinUntil([&] { return !got.isEmpty(); })) << "the message was lost";
}

TEST_F(Election, ARuntimeFolderTooDeepForASocketFallsBackToAShortOne) {
    const QString deep = dir.path() + QLatin1Char('/') + QString(120, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    // The fallback goes to the temporary folder: this test's own, not the machine's.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    const QString fallback = SingleInstance::socketPathIn(deep);
    if (oldTmp.isEmpty()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", oldTmp);
    EXPECT_TRUE(fallback.startsWith(dir.path())) << fallback.toStdString();
    ASSERT_FALSE(fallback.isEmpty());
    EXPECT_LE(std::size_t(QFile::encodeName(fallback).size()), SingleInstance::maxSocketPath());
    EXPECT_FALSE(fallback.startsWith(deep));
    SingleInstance instance;
    EXPECT_EQ(instance.elect(fallback, {}, QStringLiteral("/"), {}, {}), SingleInstance::Role::Instance);
    EXPECT_TRUE(QFile::exists(fallback));
}

}  // namespace
}  // namespace corvane::shell
