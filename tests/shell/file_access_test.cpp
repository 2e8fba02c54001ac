/*
 * Runs FileAccess on its own, without a window or the dispatcher, against real files in a
 * temporary folder. A path has to be granted before it can be noted as recent; both lists keep the
 * newest first, have a limit, and are written to the store as they change once one is attached.
 * Opened files take another path: they are granted and held as pending until the first take, and
 * later ones go to the arrival sink instead.
 */
#include "shell/file_access.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "shell_test_support.h"

namespace corvane::shell {
namespace {

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder that is
// removed with it.
class FileAccessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    // Makes the file as well as the path. Tests use path alone where the file must be missing or
    // where its existence does not matter.
    QString makeFile(const char* name) const {
        const QString p = path(name);
        testing::writeText(p, "{}");
        return p;
    }
    QTemporaryDir dir;
};

TEST_F(FileAccessTest, RecentListKeepsOneEntryPerFileAndTwelveAtMost) {
    FileAccess files;
    QStringList made;
    for (int i = 0; i < 13; ++i) {
        made.push_back(makeFile(("f" + std::to_string(i) + ".darv").c_str()));
        files.grant(made.back());
    }
    // Notes f0 to f11, which fills the list: f11 is at the front and f0 is the oldest. f12 is
    // granted but held back for the last step.
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(files.noteRecent(made[i]));
    // Noting again moves to the front, under any spelling of the same path.
    ASSERT_TRUE(files.noteRecent(dir.path() + QStringLiteral("//f3.darv")));
    // The count stays at twelve because the old entry for f3 was replaced. The spelling used last
    // is the one that is kept.
    EXPECT_EQ(files.recentStored().size(), 12);
    EXPECT_EQ(files.recentStored().front(), dir.path() + QStringLiteral("//f3.darv"));
    // The thirteenth distinct file pushes the oldest out.
    ASSERT_TRUE(files.noteRecent(made[12]));
    EXPECT_EQ(files.recentStored().size(), 12);
    // f0 is still the oldest after f3 moved, so it is the one that goes.
    EXPECT_FALSE(files.recentStored().contains(made[0]));
    EXPECT_EQ(files.recentStored().front(), made[12]);
}

TEST_F(FileAccessTest, GrantedListIsCapped) {
    FileAccess files;
    // The loop runs once more than the limit. With a limit of 400 it makes 401 grants, g0 to g400,
    // and the first falls out. None of these files exist; a grant needs only a path.
    for (int i = 0; i <= FileAccess::kGrantedLimit; ++i) files.grant(path(("g" + std::to_string(i)).c_str()));
    EXPECT_EQ(files.granted().size(), FileAccess::kGrantedLimit);
    EXPECT_FALSE(files.isGranted(path("g0")));
    EXPECT_TRUE(files.isGranted(path("g400")));
}

TEST_F(FileAccessTest, GrantIsExact) {
    FileAccess files;
    const QString a = makeFile("a.darv");
    files.grant(a);
    // A slash at the end is cleaned away before comparing, so it names the same file. A longer
    // name and the folder above are different paths and stay without a grant.
    EXPECT_TRUE(files.isGranted(a + QLatin1Char('/')));
    EXPECT_FALSE(files.isGranted(a + QStringLiteral(".other")));
    EXPECT_FALSE(files.isGranted(dir.path()));
    EXPECT_FALSE(files.noteRecent(path("b.darv")));  // never granted
    // A NUL would end the path early in a system call, which could then reach another file than
    // the one compared, so such a path is refused.
    EXPECT_FALSE(files.grant(a + QChar(0)));
}

TEST_F(FileAccessTest, VanishedRecentFileIsHiddenButKept) {
    FileAccess files;
    const QString a = makeFile("a.darv");
    const QString b = makeFile("b.darv");
    for (const auto& p : {a, b}) {
        files.grant(p);
        files.noteRecent(p);
    }
    QFile::remove(a);
    // Existence is checked each time the list is asked for, and the stored list is left alone. A
    // file on a drive that comes back therefore returns to its old place.
    EXPECT_EQ(files.recentFiles(), QStringList{b});
    EXPECT_EQ(files.recentStored(), (QStringList{b, a}));
    testing::writeText(a, "{}");
    EXPECT_EQ(files.recentFiles(), (QStringList{b, a}));
    // A folder in the list's place is not a file either.
    QFile::remove(b);
    QDir(dir.path()).mkdir(QStringLiteral("b.darv"));
    EXPECT_EQ(files.recentFiles(), QStringList{a});
}

TEST_F(FileAccessTest, StoreIsWrittenWithTwoSpacesAndReadBack) {
    const QString store = path("data/files.json");  // the folder is made when missing
    const QString a = makeFile("a.darv");
    {
        FileAccess files;
        files.attach(store);
        files.grant(a);
        files.noteRecent(a);
    }
    // The text is compared byte for byte, including the indentation and the lack of a line break
    // at the end.
    const std::string expected =
        "{\n  \"granted\": [\n    \"" + a.toStdString() + "\"\n  ],\n  \"recent\": [\n    \"" + a.toStdString() + "\"\n  ]\n}";
    EXPECT_EQ(testing::readText(store), expected);
    FileAccess again;
    again.attach(store);
    EXPECT_EQ(again.granted(), QStringList{a});
    EXPECT_EQ(again.recentStored(), QStringList{a});
}

TEST_F(FileAccessTest, MalformedStoreReadsAsEmpty) {
    // One wrong element spoils the whole store: in the fourth text "/a" is a good path, but the 3
    // beside it means that nothing is kept.
    const std::string stores[] = {
        "not json", "[]", "{\"granted\": \"/a\", \"recent\": []}", "{\"granted\": [\"/a\", 3], \"recent\": []}", "",
    };
    for (const auto& text : stores) {
        const QString store = path("files.json");
        testing::writeText(store, text);
        FileAccess files;
        files.attach(store);
        EXPECT_TRUE(files.granted().isEmpty()) << text;
        EXPECT_TRUE(files.recentStored().isEmpty()) << text;
        // Overwritten at the next change.
        files.grant(path("x"));
        EXPECT_NE(testing::readText(store).find("\"granted\""), std::string::npos) << text;
    }
    // Unknown keys are ignored.
    const QString store = path("files.json");
    testing::writeText(store, "{\"other\": 1, \"granted\": [\"/a\"], \"recent\": []}");
    FileAccess files;
    files.attach(store);
    EXPECT_EQ(files.granted(), QStringList{QStringLiteral("/a")});
}

TEST_F(FileAccessTest, GrantsBeforeAttachGoInFrontInTheirOrder) {
    const QString store = path("files.json");
    testing::writeText(store, "{\"granted\": [\"/old\", \"/b\"], \"recent\": []}");
    FileAccess files;
    files.grant(QStringLiteral("/b"));
    files.grant(QStringLiteral("/a"));  // newest first: /a, /b
    files.attach(store);
    // The lists are merged without repeats: /a and /b from memory come first, then from the store
    // only /old, since /b is already there.
    EXPECT_EQ(files.granted(), (QStringList{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/old")}));
    FileAccess reread;
    reread.attach(store);
    // No change follows the attach, so attaching itself must have written the merged list.
    EXPECT_EQ(reread.granted(), files.granted());
}

TEST_F(FileAccessTest, PendingUntilTakenThenSentAsArrivals) {
    FileAccess files;
    std::vector<json::Value> sent;
    files.setArrivalSink([&](json::Value infos) { sent.push_back(std::move(infos)); });
    const QString a = makeFile("a.darv");
    const QString b = makeFile("b.darv");
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    // The missing file and the folder are dropped without an error and get no grant; b.darv is
    // still taken from the same call.
    files.openPaths({b, path("missing.darv"), path("folder")});
    files.openPaths({a});
    // The sink is already set, but it stays unused until the pending list has been taken once.
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(files.isGranted(a));
    EXPECT_FALSE(files.isGranted(path("missing.darv")));
    // Pending files keep the order they came in, unlike the granted and recent lists, which put
    // the newest first.
    EXPECT_EQ(files.takePending(), (QStringList{b, a}));  // arrival order
    EXPECT_TRUE(files.takePending().isEmpty());
    files.openPaths({a});
    // The empty take before this still counts as taken: the new file goes straight to the sink, as
    // a list with one entry, and is not added to pending.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0].get("path").asString(), a.toStdString());
    EXPECT_EQ(sent[0][0].get("name").asString(), "a.darv");
    EXPECT_TRUE(files.pending().isEmpty());
}

}  // namespace
}  // namespace corvane::shell
