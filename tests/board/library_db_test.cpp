#include "board/library_db.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "core/json_write.h"

using corvane::board::BoardStorage;
using corvane::board::StoreEntry;
using corvane::board::StoreError;
namespace json = corvane::json;

namespace {

// Runs the event loop until the storage has answered everything asked so far.
void settle(BoardStorage& s) {
    QEventLoop loop;
    bool done = false;
    s.whenIdle([&] {
        done = true;
        loop.quit();
    });
    if (!done) loop.exec();
}

std::optional<json::Value> getNow(BoardStorage& s, const std::string& key, StoreError* err = nullptr) {
    std::optional<json::Value> out;
    s.get(key, [&](std::optional<json::Value> v, StoreError e) {
        out = std::move(v);
        if (err) *err = e;
    });
    settle(s);
    return out;
}

std::vector<StoreEntry> listNow(BoardStorage& s, const std::string& prefix) {
    std::vector<StoreEntry> out;
    s.list(prefix, [&](std::vector<StoreEntry> e, StoreError) { out = std::move(e); });
    settle(s);
    return out;
}

std::vector<std::string> keysOf(const std::vector<StoreEntry>& entries) {
    std::vector<std::string> keys;
    for (auto& e : entries) keys.push_back(e.key);
    return keys;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Both stores must behave alike: the in-memory one stands in when the database cannot open.
class StorageKinds : public ::testing::TestWithParam<bool> {
protected:
    QTemporaryDir dir;
    std::unique_ptr<BoardStorage> store;
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        if (GetParam()) {
            auto opened = corvane::board::openBoardStorage(dir.filePath("corvane.sqlite"));
            ASSERT_TRUE(opened.error.isEmpty()) << opened.error.toStdString();
            store = std::move(opened.storage);
            ASSERT_FALSE(store->temporary());
        } else {
            store = corvane::board::makeMemoryStorage();
            ASSERT_TRUE(store->temporary());
        }
    }
};

TEST_P(StorageKinds, AnswersLaterAndInRequestOrder) {
    bool answered = false;
    store->set("app/seeded", true, [&](StoreError e) {
        EXPECT_EQ(e, "");
        answered = true;
    });
    EXPECT_FALSE(answered) << "answers must come on a later turn, never re-entrantly";
    // Issued straight after, without waiting: served after the write.
    std::optional<json::Value> seen;
    store->get("app/seeded", [&](std::optional<json::Value> v, StoreError) { seen = v; });
    store->remove("app/seeded");
    std::optional<json::Value> afterRemove = json::Value("sentinel");
    store->get("app/seeded", [&](std::optional<json::Value> v, StoreError) { afterRemove = v; });
    settle(*store);
    EXPECT_TRUE(answered);
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(seen->asBool());
    EXPECT_FALSE(afterRemove.has_value());
}

TEST_P(StorageKinds, ListsByPrefixInKeyOrder) {
    store->setMany({{"meta/b", 2},
                    {"meta/a", 1},
                    {"boards/a", 3},
                    {"meta", 0},
                    {"meta/\xC3\xA9", 4},
                    {"meta/\xF0\x9F\x97\xBA", 5},
                    {"metaz", 6}});
    auto entries = listNow(*store, "meta/");
    EXPECT_EQ(keysOf(entries), (std::vector<std::string>{"meta/a", "meta/b", "meta/\xC3\xA9", "meta/\xF0\x9F\x97\xBA"}));
    EXPECT_EQ(entries[0].value.asNumber(), 1);
    EXPECT_EQ(listNow(*store, "").size(), 7u);
    EXPECT_TRUE(listNow(*store, "nothing/").empty());
}

TEST_P(StorageKinds, KeysAndValuesAreDataNeverSql) {
    const std::string key = "boards/x'); DROP TABLE kv; --";
    json::Value value = json::Value::object({{"title", "O'Brien \"quoted\" \xE2\x80\x99"}, {"n", 1.5}});
    store->set(key, value);
    auto back = getNow(*store, key);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, value);
    EXPECT_EQ(listNow(*store, "boards/").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Both, StorageKinds, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Sqlite" : "Memory"; });

TEST(LibraryDb, SurvivesARestart) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data/corvane.sqlite");  // the folder is made on opening
    {
        auto opened = corvane::board::openBoardStorage(path);
        ASSERT_TRUE(opened.error.isEmpty()) << opened.error.toStdString();
        opened.storage->setMany({{"boards/b1", json::Value::object({{"id", "b1"}})},
                                 {"meta/b1", json::Value::object({{"id", "b1"}, {"title", "Plan"}})}});
        opened.storage->set("app/last-board", "b1");
        // Destroyed at once: queued writes are still served before the worker stops.
    }
    auto reopened = corvane::board::openBoardStorage(path);
    ASSERT_TRUE(reopened.error.isEmpty());
    auto meta = getNow(*reopened.storage, "meta/b1");
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->get("title").asString(), "Plan");
    EXPECT_EQ(getNow(*reopened.storage, "app/last-board")->asString(), "b1");
}

TEST(LibraryDb, DamagedOrNewerFilesAreLeftUntouched) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
    };
    const std::vector<Case> cases = {
        {"not a database",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray("this is not a database, but someone's only copy of their boards\n").repeated(200));
         }},
        {"newer schema",
         [](const QString& p) {
             auto opened = corvane::board::openBoardStorage(p);
             opened.storage.reset();
             // Simulate a newer program having upgraded the file.
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             QByteArray bytes = f.readAll();
             ASSERT_GT(bytes.size(), 64);
             bytes[60] = 0;
             bytes[61] = 0;
             bytes[62] = 0;
             bytes[63] = 9;  // user_version = 9
             f.seek(0);
             f.write(bytes);
         }},
        {"page 2 overwritten",
         [](const QString& p) {
             auto opened = corvane::board::openBoardStorage(p);
             opened.storage->set("boards/b1", json::Value("a board"));
             opened.storage.reset();
             // The table's root page: the header is sound, the data behind it is not.
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_GE(f.size(), 8192);
             f.seek(4096);
             f.write(QByteArray(4096, '\x5a'));
             // As a copy made by another tool would be: in rollback-journal mode, so that
             // switching it to WAL would have to rewrite its header.
             f.seek(18);
             f.write(QByteArray("\x01\x01", 2));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("corvane.sqlite");
        c.make(path);
        const QByteArray before = readAll(path);
        auto opened = corvane::board::openBoardStorage(path);
        EXPECT_FALSE(opened.error.isEmpty());
        ASSERT_TRUE(opened.storage);
        EXPECT_TRUE(opened.storage->temporary());
        // The fallback still works for the session.
        opened.storage->set("app/seeded", true);
        EXPECT_TRUE(getNow(*opened.storage, "app/seeded").has_value());
        opened.storage.reset();
        EXPECT_EQ(readAll(path), before);
        EXPECT_FALSE(QFile::exists(path + "-wal"));
    }
}

// Two programs on one database overwrote each other's boards. The second is refused and works
// in memory; the first keeps the file and still writes to it.
TEST(LibraryDb, ASecondWriterIsRefused) {
    QTemporaryDir dir;
    const QString path = dir.filePath("corvane.sqlite");
    auto first = corvane::board::openBoardStorage(path);
    ASSERT_TRUE(first.error.isEmpty()) << first.error.toStdString();
    first.storage->set("boards/b1", json::Value("first"));
    settle(*first.storage);
    auto second = corvane::board::openBoardStorage(path);
    EXPECT_TRUE(second.storage->temporary());
    EXPECT_EQ(second.error, QStringLiteral("The board storage is in use by another window."));
    second.storage->set("boards/b1", json::Value("second"));
    settle(*second.storage);
    first.storage->set("boards/b2", json::Value("still the first"));
    settle(*first.storage);
    first.storage.reset();
    auto reopened = corvane::board::openBoardStorage(path);
    ASSERT_FALSE(reopened.storage->temporary());
    EXPECT_EQ(json::write(*getNow(*reopened.storage, "boards/b1")), "\"first\"");
    EXPECT_TRUE(getNow(*reopened.storage, "boards/b2").has_value());
}

// SQLite's shared-memory index of the log is a mapped file: when it could not be written the
// program died of a bus error and the edit was lost. The database keeps that index in its own
// memory, so no such file is made, and one that cannot be written is never touched.
TEST(LibraryDb, NoSharedMemoryFileIsMappedSoOneThatCannotBeWrittenHarmsNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("corvane.sqlite");
    {
        auto opened = corvane::board::openBoardStorage(path);
        ASSERT_FALSE(opened.storage->temporary());
        opened.storage->set("boards/b1", json::Value("kept"));
        settle(*opened.storage);
        EXPECT_FALSE(QFileInfo::exists(path + "-shm"));
    }
    // A "-shm" that cannot be written or mapped stands in the way (a folder of that name).
    ASSERT_TRUE(QDir(dir.path()).mkdir("corvane.sqlite-shm"));
    {
        auto opened = corvane::board::openBoardStorage(path);
        ASSERT_FALSE(opened.storage->temporary()) << opened.error.toStdString();
        StoreError error = "not answered";
        opened.storage->set("boards/b2", json::Value("also kept"), [&](StoreError e) { error = e; });
        settle(*opened.storage);
        EXPECT_EQ(error, StoreError());
    }
    auto reopened = corvane::board::openBoardStorage(path);
    EXPECT_EQ(json::write(*getNow(*reopened.storage, "boards/b1")), "\"kept\"");
    EXPECT_EQ(json::write(*getNow(*reopened.storage, "boards/b2")), "\"also kept\"");
}

// A large board once written must not leave a log of its size beside the database for good.
TEST(LibraryDb, TheLogIsCutBackAfterALargeWrite) {
    QTemporaryDir dir;
    const QString path = dir.filePath("corvane.sqlite");
    auto opened = corvane::board::openBoardStorage(path);
    ASSERT_FALSE(opened.storage->temporary());
    opened.storage->set("boards/big", json::Value(std::string(std::size_t(12) << 20, 'x')));
    settle(*opened.storage);
    EXPECT_LT(QFileInfo(path + "-wal").size(), 1 << 20);
    EXPECT_EQ(getNow(*opened.storage, "boards/big")->asString().size(), std::size_t(12) << 20);
    // Nothing to wait for: the blocking wait returns at once and in time.
    EXPECT_TRUE(opened.storage->waitIdle(std::chrono::seconds(5)));
}

TEST(LibraryDb, UnopenablePlaceFallsBackToMemory) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A folder where a file stands cannot be made.
    auto opened = corvane::board::openBoardStorage(dir.filePath("file/corvane.sqlite"));
    EXPECT_FALSE(opened.error.isEmpty());
    EXPECT_TRUE(opened.storage->temporary());
}

}  // namespace
