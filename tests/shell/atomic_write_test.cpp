#include "shell/atomic_write.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell_test_support.h"

namespace corvane::shell {
namespace {

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

TEST(AtomicWrite, ReplacesAndKeepsPermissionBits) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("plan.darv"));
    testing::writeText(target, "old");
    ::chmod(QFile::encodeName(target).constData(), 0640);
    EXPECT_EQ(writeFileAtomically(target, "new content"), "");
    EXPECT_EQ(testing::readText(target), "new content");
    EXPECT_EQ(modeOf(target), mode_t(0640));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("plan.darv")});
    // A new file is made too.
    EXPECT_EQ(writeFileAtomically(dir.filePath(QStringLiteral("new.darv")), ""), "");
    EXPECT_EQ(testing::readText(dir.filePath(QStringLiteral("new.darv"))), "");
}

TEST(AtomicWrite, WritesThroughALinkToItsFile) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("real"));
    const QString real = dir.filePath(QStringLiteral("real/plan.darv"));
    const QString link = dir.filePath(QStringLiteral("plan.darv"));
    testing::writeText(real, "old");
    ASSERT_TRUE(QFile::link(real, link));
    EXPECT_EQ(writeFileAtomically(link, "new"), "");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(testing::readText(real), "new");
    // The temporary file was made beside the real file, and is gone.
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("real"))), QStringList{QStringLiteral("plan.darv")});
    // A relative link whose file does not exist yet creates that file.
    ASSERT_EQ(::symlink("real/later.darv", QFile::encodeName(dir.filePath(QStringLiteral("later.darv"))).constData()), 0);
    EXPECT_EQ(writeFileAtomically(dir.filePath(QStringLiteral("later.darv")), "made"), "");
    EXPECT_EQ(testing::readText(dir.filePath(QStringLiteral("real/later.darv"))), "made");
}

TEST(AtomicWrite, APlantedTemporaryNameIsNeverFollowed) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("plan.darv"));
    const QString victim = dir.filePath(QStringLiteral("victim"));
    testing::writeText(victim, "keep me");
    const QString tmpName = dir.filePath(QStringLiteral(".plan.darv.%1.tmp").arg(::getpid()));
    ASSERT_TRUE(QFile::link(victim, tmpName));
    EXPECT_EQ(writeFileAtomically(target, "new"), "");
    EXPECT_EQ(testing::readText(victim), "keep me");
    EXPECT_EQ(testing::readText(target), "new");
    EXPECT_TRUE(QFileInfo(tmpName).isSymLink());
}

TEST(AtomicWrite, FailedWriteLeavesTargetAndNoTemporaryFile) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("plan.darv"));
    testing::writeText(target, "the old board");
    // Files may grow to 1 KiB only: the write of 64 KiB fails half way with "File too large".
    std::string failure;
    {
        const testing::FileSizeLimit full(1024);
        ASSERT_TRUE(full.ok());
        failure = writeFileAtomically(target, std::string(65536, 'x'));
    }
    EXPECT_FALSE(failure.empty());
    EXPECT_EQ(testing::readText(target), "the old board");
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("plan.darv")});
}

TEST(AtomicWrite, RenameOntoAFolderFailsCleanly) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("plan.darv/inside"));
    EXPECT_FALSE(writeFileAtomically(dir.filePath(QStringLiteral("plan.darv")), "x").empty());
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("plan.darv")});
    EXPECT_FALSE(writeFileAtomically(dir.filePath(QStringLiteral("no-such-folder/plan.darv")), "x").empty());
}

TEST(AtomicWrite, ReadReportsMissingAndFolders) {
    QTemporaryDir dir;
    const ReadOutcome missing = readWholeFile(dir.filePath(QStringLiteral("nope")));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.missing);
    const ReadOutcome folder = readWholeFile(dir.path());
    EXPECT_FALSE(folder.ok);
    EXPECT_FALSE(folder.missing);
    EXPECT_FALSE(folder.message.empty());
}

TEST(AtomicWrite, TargetsThatAreNotRegularFilesAreRefusedAndKept) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.darv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.filePath(QStringLiteral("link.darv"));
    ASSERT_TRUE(QFile::link(fifo, link));
    const QString folder = dir.filePath(QStringLiteral("folder.darv"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        QString target;
        std::string message;
    } cases[] = {
        {fifo, std::string(kNotARegularFile)},
        {link, std::string(kNotARegularFile)},  // written through, so the FIFO is the target
        {folder, "Is a directory"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writeFileAtomically(c.target, "new"), c.message) << c.target.toStdString();
        // Reading never waits for a writer on the FIFO either.
        const ReadOutcome read = readWholeFile(c.target);
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.message, c.message) << c.target.toStdString();
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(entries(dir.path()), (QStringList{QStringLiteral("folder.darv"), QStringLiteral("link.darv"),
                                                QStringLiteral("pipe.darv")}));
}

TEST(AtomicWrite, LinkedPathsShareOneLock) {
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("plan.darv"));
    testing::writeText(real, "");
    const QString link = dir.filePath(QStringLiteral("link.darv"));
    ASSERT_TRUE(QFile::link(real, link));
    const auto a = writeLockFor(real);
    EXPECT_EQ(a, writeLockFor(link));
    EXPECT_EQ(a, writeLockFor(dir.path() + QStringLiteral("//plan.darv")));
    EXPECT_NE(a, writeLockFor(dir.filePath(QStringLiteral("other.darv"))));
}

}  // namespace
}  // namespace corvane::shell
