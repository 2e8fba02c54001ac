// Two launches of the real program: the second hands its files to the first and ends with 0.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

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
    ASSERT_TRUE(testing::spinUntil(
        [&] { return testing::readText(store()).find(board.toStdString()) != std::string::npos; }))
        << testing::readText(store());
    EXPECT_EQ(first.state(), QProcess::Running);
}

}  // namespace
}  // namespace corvane::shell
