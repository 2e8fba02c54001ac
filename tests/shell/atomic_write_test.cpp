/*
 * Checks the atomic file writer and the whole-file reader against real files in temporary folders,
 * a fresh one for each test. A write returns an empty string on success and a message on failure,
 * so the tests compare that string first and then look at what is left on disk: the content, the
 * links, the permission bits and the folder listing. The listing matters because the writer works
 * through a temporary file beside its target, which must be gone after success and failure alike.
 * The code needs POSIX calls for FIFOs, links, file modes and child processes.
 */
#include "shell/atomic_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>

#include <fcntl.h>
#include <sys/wait.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell_test_support.h"

namespace corvane::shell {
namespace {

// Hidden is needed because the temporary names start with a dot; without it a leftover would go
// unseen. System brings in FIFOs and dangling links, and sorting by name gives the lists a fixed
// order to compare with.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Follows links, so the mode is that of the file behind one. The struct starts zeroed, so a failed
// stat yields 0 and not a stray value.
mode_t modeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so a regular
    // file with mode 0100640 gives 0640.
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
    // The path passed in is the link. A plain rename onto it would replace the link with a regular
    // file and leave the real one holding "old".
    EXPECT_EQ(writeFileAtomically(link, "new"), "");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(testing::readText(real), "new");
    // The temporary file was made beside the real file, and is gone.
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("real"))), QStringList{QStringLiteral("plan.darv")});
    // A relative link whose file does not exist yet creates that file.
    ASSERT_EQ(::symlink("real/later.darv", QFile::encodeName(dir.filePath(QStringLiteral("later.darv"))).constData()), 0);
    // The link text "real/later.darv" counts from the folder that holds the link, not from the
    // working directory of the test.
    EXPECT_EQ(writeFileAtomically(dir.filePath(QStringLiteral("later.darv")), "made"), "");
    EXPECT_EQ(testing::readText(dir.filePath(QStringLiteral("real/later.darv"))), "made");
}

TEST(AtomicWrite, APlantedTemporaryNameIsNeverFollowed) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("plan.darv"));
    const QString victim = dir.filePath(QStringLiteral("victim"));
    testing::writeText(victim, "keep me");
    // Carries the id of the running test process, so it has the form of a temporary name this very
    // write could use.
    const QString tmpName = dir.filePath(QStringLiteral(".plan.darv.%1.tmp").arg(::getpid()));
    ASSERT_TRUE(QFile::link(victim, tmpName));
    EXPECT_EQ(writeFileAtomically(target, "new"), "");
    EXPECT_EQ(testing::readText(victim), "keep me");
    EXPECT_EQ(testing::readText(target), "new");
    // The planted link is neither overwritten nor cleaned up, so the write had to get by without
    // this name.
    EXPECT_TRUE(QFileInfo(tmpName).isSymLink());
}

TEST(AtomicWrite, FailedWriteLeavesTargetAndNoTemporaryFile) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("plan.darv"));
    testing::writeText(target, "the old board");
    // Files may grow to 1 KiB only: the write of 64 KiB fails half way with "File too large".
    std::string failure;
    {
        // The limit lives only in this block, so it is gone before the checks below. The message
        // is declared outside to outlast it.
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
    // The inner folder makes the target a non-empty directory, which a rename cannot replace.
    QDir(dir.path()).mkpath(QStringLiteral("plan.darv/inside"));
    EXPECT_FALSE(writeFileAtomically(dir.filePath(QStringLiteral("plan.darv")), "x").empty());
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("plan.darv")});
    // The parent folder does not exist, and the write reports that as a failure instead of
    // creating it.
    EXPECT_FALSE(writeFileAtomically(dir.filePath(QStringLiteral("no-such-folder/plan.darv")), "x").empty());
}

TEST(AtomicWrite, ReadReportsMissingAndFolders) {
    QTemporaryDir dir;
    const ReadOutcome missing = readWholeFile(dir.filePath(QStringLiteral("nope")));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.missing);
    const ReadOutcome folder = readWholeFile(dir.path());
    EXPECT_FALSE(folder.ok);
    // A folder is there but unreadable as a file, so callers can tell it from a path where nothing
    // exists.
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
        // The write runs before the read on the same path, so the read also shows that the refused
        // write did not put a regular file there.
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
    // No dotted name in the list means that the refused writes left no temporary file either.
    EXPECT_EQ(entries(dir.path()),
              (QStringList{QStringLiteral("folder.darv"), QStringLiteral("link.darv"), QStringLiteral("pipe.darv")}));
}

// A pipe or a device named as a board: the read ends at once with an error instead of waiting for
// a writer that never comes (which kept the program from ever ending).
TEST(AtomicWrite, ReadRefusesPipesWithoutWaitingForThem) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.darv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.filePath(QStringLiteral("link.darv"));
    ASSERT_TRUE(QFile::link(fifo, link));
    for (const QString& path : {fifo, link, QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(path.toStdString());
        // The read runs on its own thread so that a blocked open shows up as a timeout and does
        // not hang the test.
        auto read = std::async(std::launch::async, [path] { return readWholeFile(path); });
        if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Unblock the reader so the test can end, then fail.
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            // Opening the write end releases a reader stuck in open, and this wait lets it finish.
            // O_NONBLOCK makes the open fail at once when nobody is reading, hence the check
            // before the close.
            read.wait();
            if (writer >= 0) ::close(writer);
            FAIL() << "the read waited for a writer";
        }
        const ReadOutcome outcome = read.get();
        EXPECT_FALSE(outcome.ok);
        EXPECT_FALSE(outcome.missing);
        EXPECT_EQ(outcome.message, "Not a regular file");
    }
}

// A process id that was in use a moment ago and is free now.
long finishedProcessId() {
    // The child leaves through _exit, which skips the exit handlers and buffers copied from the
    // parent. Waiting for it matters too: until it is reaped, a finished child still occupies its
    // process id.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return long(child);
}

TEST(AtomicWrite, StaleTemporariesOfKilledWritesAreRemovedAtTheNextWrite) {
    QTemporaryDir dir;
    const long gone = finishedProcessId();
    struct Case {
        QString name;
        bool removed;
    };
    const std::vector<Case> cases = {
        {QStringLiteral(".plan.darv.%1.tmp").arg(gone), true},
        {QStringLiteral(".plan.darv.%1.3.tmp").arg(gone), true},  // a numbered retry
        {QStringLiteral(".other.darv.%1.tmp").arg(gone), true},   // same kind of file
        {QStringLiteral(".plan.darv.1.tmp"), false},              // its process is alive
        {QStringLiteral(".notes.txt.%1.tmp").arg(gone), false},   // not a file of this kind
        {QStringLiteral("plan.darv.%1.tmp").arg(gone), false},    // not one of our names
        {QStringLiteral(".plan.darv.x%1.tmp").arg(gone), false},
    };
    // All the leftovers exist before the single write below, which has to sort them in one pass.
    for (const Case& c : cases) testing::writeText(dir.filePath(c.name), "partial");
    // A link with a stale name is left alone: it is not a file we made.
    const QString linked = dir.filePath(QStringLiteral(".linked.darv.%1.tmp").arg(gone));
    // The link dangles at this point, as plan.darv is first created by the write.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("plan.darv")), linked));

    EXPECT_EQ(writeFileAtomically(dir.filePath(QStringLiteral("plan.darv")), "new"), "");
    for (const Case& c : cases) EXPECT_EQ(QFile::exists(dir.filePath(c.name)), !c.removed) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_EQ(testing::readText(dir.filePath(QStringLiteral("plan.darv"))), "new");
}

TEST(AtomicWrite, LinkedPathsShareOneLock) {
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("plan.darv"));
    testing::writeText(real, "");
    const QString link = dir.filePath(QStringLiteral("link.darv"));
    ASSERT_TRUE(QFile::link(real, link));
    const auto a = writeLockFor(real);
    EXPECT_EQ(a, writeLockFor(link));
    // The doubled slash spells the same file differently, so the lock cannot depend on the raw
    // path text.
    EXPECT_EQ(a, writeLockFor(dir.path() + QStringLiteral("//plan.darv")));
    // Rules out one lock shared by all files, which would pass the checks above.
    EXPECT_NE(a, writeLockFor(dir.filePath(QStringLiteral("other.darv"))));
}

}  // namespace
}  // namespace corvane::shell
