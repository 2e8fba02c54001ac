#pragma once
// The local board database: a persistent key-value store of JSON values under text keys.
//
// Keys in use: "boards/{id}" (board record), "meta/{id}" (board summary), "app/last-board",
// "app/seeded", "settings/{key}", "files/{id}", "symbols/recents", "symbols/favourites",
// "maps/hint-seen"; "storage-probe" is only ever read, to test the database at start.
//
// Every request is asynchronous and answers on the thread that created the store (the interface
// thread), on a later turn of its event loop, never re-entrantly. Requests are served strictly in
// the order they were made, so a read issued after a write sees that write.

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

class QObject;

namespace corvane::board {

struct StoreEntry {
    std::string key;
    json::Value value;
};

// The failure of one request: empty when it succeeded, else a plain sentence.
using StoreError = std::string;

class BoardStorage {
public:
    using GetDone = std::function<void(std::optional<json::Value> value, StoreError error)>;
    using WriteDone = std::function<void(StoreError error)>;
    using ListDone = std::function<void(std::vector<StoreEntry> entries, StoreError error)>;

    virtual ~BoardStorage() = default;

    // True for the in-memory fallback: nothing written survives the program.
    virtual bool temporary() const = 0;

    virtual void get(const std::string& key, GetDone done) = 0;
    virtual void set(const std::string& key, const json::Value& value, WriteDone done = {}) = 0;
    // Writes every entry, in order, in one transaction: all of them or none.
    virtual void setMany(std::vector<StoreEntry> entries, WriteDone done = {}) = 0;
    virtual void remove(const std::string& key, WriteDone done = {}) = 0;
    // Every entry whose key starts with the prefix, in key order.
    virtual void list(const std::string& prefix, ListDone done) = 0;
    // Calls done once every request made before it has been answered.
    virtual void whenIdle(std::function<void()> done) = 0;
    // Blocks until every request made before it has reached the disk, for at most `limit`; true
    // when it did. For the last moments of a process whose event loop no longer runs: the
    // answers themselves are still delivered on the event loop.
    virtual bool waitIdle(std::chrono::milliseconds limit) {
        (void)limit;
        return true;
    }
};

// The in-memory store used when the database cannot be opened. Answers on a later turn too.
std::unique_ptr<BoardStorage> makeMemoryStorage();

// The outcome of opening the database on disk.
struct OpenedStorage {
    std::unique_ptr<BoardStorage> storage;  // never null: the database, or the in-memory fallback
    QString error;                          // why the database was not used; empty when it is
};

// The file name of the database inside the application data folder.
inline constexpr const char* kDatabaseFileName = "corvane.sqlite";

// Opens (creating when missing) the database file at `path`. A file that is not a database, or
// carries a newer schema, is left untouched and the in-memory store is returned with the reason.
OpenedStorage openBoardStorage(const QString& path);
// The same at the default place: the application data folder.
OpenedStorage openDefaultBoardStorage();
QString defaultDatabasePath();

}  // namespace corvane::board
