#include "board/library_db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtDebug>

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/json_parse.h"
#include "core/json_write.h"

namespace corvane::board {

namespace {

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 3000;
// Bytes of value text after which a write checkpoints and truncates the write-ahead log.
constexpr std::size_t kLargeWrite = std::size_t(8) << 20;

// Delivers answers on the thread that owns `context`, on a later turn of its loop. Answers for a
// store that is gone are dropped with it.
void post(QObject* context, std::function<void()> fn) { QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection); }

std::optional<json::Value> decode(const std::string& key, const char* text, int length) {
    json::ParseError error;
    auto value = json::parse(std::string_view(text, static_cast<std::size_t>(length)), &error);
    if (!value) qWarning().noquote() << "Could not read the stored value" << QString::fromStdString(key);
    return value;
}

// An upper bound for every key that starts with `prefix`: 0xFF never occurs in UTF-8, so it sorts
// after every character, including those beyond U+FFFF.
std::string prefixEnd(const std::string& prefix) { return prefix + '\xFF'; }

// ---------------------------------------------------------------------------------------------
// In memory.

class MemoryStorage final : public BoardStorage {
public:
    MemoryStorage() : context_(std::make_unique<QObject>()) {}
    bool temporary() const override { return true; }

    void get(const std::string& key, GetDone done) override {
        std::optional<json::Value> value;
        if (auto it = data_.find(key); it != data_.end()) value = it->second;
        answer([done = std::move(done), value] {
            if (done) done(value, {});
        });
    }
    void set(const std::string& key, const json::Value& value, WriteDone done) override {
        data_[key] = value;
        answer([done = std::move(done)] {
            if (done) done({});
        });
    }
    void setMany(std::vector<StoreEntry> entries, WriteDone done) override {
        for (auto& e : entries) data_[e.key] = e.value;
        answer([done = std::move(done)] {
            if (done) done({});
        });
    }
    void remove(const std::string& key, WriteDone done) override {
        data_.erase(key);
        answer([done = std::move(done)] {
            if (done) done({});
        });
    }
    void list(const std::string& prefix, ListDone done) override {
        std::vector<StoreEntry> out;
        for (auto it = data_.lower_bound(prefix); it != data_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
            out.push_back({it->first, it->second});
        answer([done = std::move(done), out = std::move(out)]() mutable {
            if (done) done(std::move(out), {});
        });
    }
    void whenIdle(std::function<void()> done) override { answer(std::move(done)); }

private:
    std::unique_ptr<QObject> context_;
    std::map<std::string, json::Value> data_;
    void answer(std::function<void()> fn) { post(context_.get(), std::move(fn)); }
};

// ---------------------------------------------------------------------------------------------
// SQLite, one connection owned by one worker thread that serves a first-in-first-out queue.

class Statement {
public:
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return rc_ == SQLITE_OK && stmt_; }
    void bind(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    int step() { return sqlite3_step(stmt_); }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

std::string sqliteError(sqlite3* db) { return std::string("The board database failed: ") + sqlite3_errmsg(db) + "."; }

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

class SqliteStorage final : public BoardStorage {
public:
    explicit SqliteStorage(sqlite3* db) : db_(db), context_(std::make_unique<QObject>()) {
        worker_ = std::thread([this] { run(); });
    }
    ~SqliteStorage() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        worker_.join();  // serves what is queued first: no write is dropped on the way out
        sqlite3_close_v2(db_);
    }

    bool temporary() const override { return false; }

    void get(const std::string& key, GetDone done) override {
        enqueue([this, key, done = std::move(done)](sqlite3* db) mutable {
            Statement st(db, "SELECT value FROM kv WHERE key = ?1");
            std::optional<json::Value> value;
            StoreError error;
            if (!st.ok()) {
                error = sqliteError(db);
            } else {
                st.bind(1, key);
                int rc = st.step();
                if (rc == SQLITE_ROW) {
                    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
                    value = decode(key, text ? text : "", sqlite3_column_bytes(st.get(), 0));
                } else if (rc != SQLITE_DONE) {
                    error = sqliteError(db);
                }
            }
            answer([done = std::move(done), value = std::move(value), error] {
                if (done) done(value, error);
            });
        });
    }

    void set(const std::string& key, const json::Value& value, WriteDone done) override {
        setMany({StoreEntry{key, value}}, std::move(done));
    }

    void setMany(std::vector<StoreEntry> entries, WriteDone done) override {
        // Text is made on the worker: values are immutable and safe to read from any thread, and
        // writing a large board takes long enough to stall the interface.
        enqueue([this, entries = std::move(entries), done = std::move(done)](sqlite3* db) mutable {
            std::size_t written = 0;
            StoreError error = transaction(db, [&]() -> bool {
                Statement st(db,
                             "INSERT INTO kv(key, value) VALUES(?1, ?2) "
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
                if (!st.ok()) return false;
                for (auto& e : entries) {
                    const std::string text = json::write(e.value);
                    written += text.size();
                    st.bind(1, e.key);
                    st.bind(2, text);
                    if (st.step() != SQLITE_DONE) return false;
                    st.reset();
                }
                return true;
            });
            // A large write leaves a log as large beside the database; fold it in and cut it
            // back instead of letting it stay at its largest size.
            if (error.empty() && written >= kLargeWrite) exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
            answer([done = std::move(done), error] {
                if (done) done(error);
            });
        });
    }

    void remove(const std::string& key, WriteDone done) override {
        enqueue([this, key, done = std::move(done)](sqlite3* db) mutable {
            StoreError error = transaction(db, [&]() -> bool {
                Statement st(db, "DELETE FROM kv WHERE key = ?1");
                if (!st.ok()) return false;
                st.bind(1, key);
                return st.step() == SQLITE_DONE;
            });
            answer([done = std::move(done), error] {
                if (done) done(error);
            });
        });
    }

    void list(const std::string& prefix, ListDone done) override {
        enqueue([this, prefix, done = std::move(done)](sqlite3* db) mutable {
            std::vector<StoreEntry> out;
            StoreError error;
            Statement st(db, "SELECT key, value FROM kv WHERE key >= ?1 AND key < ?2 ORDER BY key");
            if (!st.ok()) {
                error = sqliteError(db);
            } else {
                st.bind(1, prefix);
                st.bind(2, prefixEnd(prefix));
                int rc;
                while ((rc = st.step()) == SQLITE_ROW) {
                    auto* k = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
                    std::string key(k ? k : "", static_cast<std::size_t>(sqlite3_column_bytes(st.get(), 0)));
                    auto* v = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
                    if (auto value = decode(key, v ? v : "", sqlite3_column_bytes(st.get(), 1)))
                        out.push_back({std::move(key), std::move(*value)});
                }
                if (rc != SQLITE_DONE) {
                    error = sqliteError(db);
                    out.clear();
                }
            }
            answer([done = std::move(done), out = std::move(out), error]() mutable {
                if (done) done(std::move(out), error);
            });
        });
    }

    void whenIdle(std::function<void()> done) override {
        enqueue([this, done = std::move(done)](sqlite3*) mutable { answer(std::move(done)); });
    }

    bool waitIdle(std::chrono::milliseconds limit) override {
        struct Flag {
            std::mutex mutex;
            std::condition_variable cv;
            bool done = false;
        };
        auto flag = std::make_shared<Flag>();
        enqueue([flag](sqlite3*) {
            std::lock_guard lock(flag->mutex);
            flag->done = true;
            flag->cv.notify_all();
        });
        std::unique_lock lock(flag->mutex);
        return flag->cv.wait_for(lock, limit, [&] { return flag->done; });
    }

private:
    using Job = std::function<void(sqlite3*)>;
    sqlite3* db_;
    std::unique_ptr<QObject> context_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;

    void enqueue(Job job) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

    void answer(std::function<void()> fn) {
        // QMetaObject::invokeMethod from another thread is safe; the context lives on the
        // interface thread and outlives the worker (it is destroyed after join).
        post(context_.get(), std::move(fn));
    }

    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;  // stopping, and everything served
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            job(db_);
        }
    }

    // A write is complete only when its transaction committed; anything else rolls back.
    template <typename Body>
    static StoreError transaction(sqlite3* db, Body body) {
        if (!exec(db, "BEGIN IMMEDIATE")) return sqliteError(db);
        if (!body()) {
            StoreError error = sqliteError(db);
            exec(db, "ROLLBACK");
            return error;
        }
        if (!exec(db, "COMMIT")) {
            StoreError error = sqliteError(db);
            exec(db, "ROLLBACK");
            return error;
        }
        return {};
    }
};

int pragmaInt(sqlite3* db, const char* sql, bool* ok) {
    Statement st(db, sql);
    *ok = false;
    if (!st.ok()) return 0;
    int rc = st.step();
    if (rc != SQLITE_ROW) return 0;
    *ok = true;
    return sqlite3_column_int(st.get(), 0);
}

QString openFailure(sqlite3* db) {
    int code = db ? sqlite3_errcode(db) : SQLITE_CANTOPEN;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return QStringLiteral("The board storage is in use by another window.");
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) return QStringLiteral("The board storage file is damaged.");
    return QStringLiteral("The board storage could not be opened: %1.")
        .arg(db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory"));
}

OpenedStorage fallback(QString why) {
    qWarning().noquote() << "Could not open the board storage:" << why;
    return {makeMemoryStorage(), std::move(why)};
}

}  // namespace

std::unique_ptr<BoardStorage> makeMemoryStorage() { return std::make_unique<MemoryStorage>(); }

QString defaultDatabasePath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(dir).filePath(QString::fromLatin1(kDatabaseFileName));
}

OpenedStorage openDefaultBoardStorage() { return openBoardStorage(defaultDatabasePath()); }

namespace {

// Looks at an existing database without writing anything: opening it for writing would already
// change it (switching the journal mode rewrites the header, closing folds a leftover log back
// in), and a damaged or newer file must stay exactly as it is. Empty when it may be opened.
QString probeReadOnly(const QByteArray& file) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
    QString why;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        bool ok = false;
        const int version = pragmaInt(db, "PRAGMA user_version", &ok);
        if (!ok) {
            why = openFailure(db);
        } else if (version > kSchemaVersion) {
            why = QStringLiteral("The board storage was made by a newer version of Corvane.");
        } else if (version == kSchemaVersion) {
            // One real read of the table: its root page is where damage shows first.
            Statement probe(db, "SELECT value FROM kv WHERE key = 'storage-probe'");
            const int step = probe.ok() ? probe.step() : SQLITE_ERROR;
            if (step != SQLITE_ROW && step != SQLITE_DONE) why = openFailure(db);
        }
    } else {
        why = openFailure(db);
    }
    sqlite3_close_v2(db);
    return why;
}

}  // namespace

OpenedStorage openBoardStorage(const QString& path) {
    QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return fallback(QStringLiteral("The folder %1 could not be made.").arg(info.absolutePath()));

    const QByteArray file = QFile::encodeName(path);
    if (info.exists() && info.size() > 0) {
        // A read-only look at a database in WAL mode makes an empty log and a shared-memory file
        // when they are missing; ours never uses the latter (see below), so both go again.
        QStringList made;
        for (const char* suffix : {"-wal", "-shm"})
            if (!QFileInfo::exists(path + QLatin1String(suffix))) made.push_back(path + QLatin1String(suffix));
        const QString why = probeReadOnly(file);
        for (const QString& extra : made) {
            const QFileInfo left(extra);
            if (left.exists() && (left.size() == 0 || extra.endsWith(QLatin1String("-shm")))) QFile::remove(extra);
        }
        if (!why.isEmpty()) return fallback(why);
    }

    sqlite3* db = nullptr;
    // NOFOLLOW: the database is our own file, never one a link points to.
    int rc = sqlite3_open_v2(file.constData(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    auto fail = [&](QString why) {
        sqlite3_close_v2(db);
        return fallback(std::move(why));
    };
    if (rc != SQLITE_OK) return fail(openFailure(db));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);

    // One writer only: the connection keeps its lock until it closes, so a second program on the
    // same database is refused (and falls back) instead of overwriting this one's boards. Set
    // before WAL, it also keeps the log's index in memory: no shared-memory file to map.
    exec(db, "PRAGMA locking_mode=EXCLUSIVE");

    bool ok = false;
    int version = pragmaInt(db, "PRAGMA user_version", &ok);
    if (!ok) return fail(openFailure(db));
    if (version > kSchemaVersion) return fail(QStringLiteral("The board storage was made by a newer version of Corvane."));

    {
        Statement wal(db, "PRAGMA journal_mode=WAL");
        if (!wal.ok() || wal.step() != SQLITE_ROW) return fail(openFailure(db));
    }
    exec(db, "PRAGMA synchronous=NORMAL");
    // A log that grew for a large write is cut back to this size when it is reset.
    exec(db, "PRAGMA journal_size_limit=67108864");
    if (version < kSchemaVersion) {
        if (!exec(db, "BEGIN IMMEDIATE")) return fail(openFailure(db));
        if (!exec(db, "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID") ||
            !exec(db, "PRAGMA user_version=1") || !exec(db, "COMMIT")) {
            QString why = openFailure(db);
            exec(db, "ROLLBACK");
            return fail(why);
        }
    }
    // The probe: one real read of the table (finalised before the worker takes the connection).
    // With the exclusive locking mode it also takes the lock that keeps other writers out.
    {
        Statement probe(db, "SELECT value FROM kv WHERE key = 'storage-probe'");
        if (!probe.ok()) return fail(openFailure(db));
        int step = probe.step();
        if (step != SQLITE_ROW && step != SQLITE_DONE) return fail(openFailure(db));
    }

    return {std::make_unique<SqliteStorage>(db), {}};
}

}  // namespace corvane::board
