/*
 * Keeps the granted, recent and pending path lists in memory and mirrors the first two to a JSON
 * store. A path becomes granted through grant, either directly or by way of openPaths, and
 * noteRecent takes only paths that are granted by then. grant, noteRecent and clearRecent each
 * rewrite the whole store through saveLocked while they still hold the list lock. Locks nest in
 * one order, lists, then store location, then the write lock of the file, and new code must keep
 * it.
 */
#include "shell/file_access.h"

#include <QDir>
#include <QFileInfo>

#include "core/json_parse.h"
#include "core/json_write.h"
#include "shell/atomic_write.h"
#include "shell/paths.h"

namespace corvane::shell {

namespace {

struct Saved {
    QStringList granted;
    QStringList recent;
};

// A list of path texts; nothing when the value is something else (the store is then malformed).
std::optional<QStringList> readPathList(const json::Value* value) {
    QStringList out;
    // A null value gives an empty list rather than a malformed store, so the two keys are
    // optional.
    if (value == nullptr) return out;
    if (!value->isArray()) return std::nullopt;
    for (const auto& e : value->asArray()) {
        // One entry of another type spoils the whole list, and loadSaved then discards both lists,
        // not just this one.
        if (!e.isString()) return std::nullopt;
        out.push_back(fromUtf8(e.asString()));
    }
    return out;
}

Saved loadSaved(const QString& storeFile) {
    const ReadOutcome read = readWholeFile(storeFile);
    if (!read.ok) return {};
    const auto value = json::parse(std::string_view(read.bytes.constData(), std::size_t(read.bytes.size())));
    if (!value || !value->isObject()) return {};
    const auto granted = readPathList(value->find("granted"));
    const auto recent = readPathList(value->find("recent"));
    if (!granted || !recent) return {};
    Saved saved{*granted, *recent};
    // Entries that could not be used anyway are dropped rather than kept as dead weight.
    saved.granted.removeIf([](const QString& p) { return !isUsablePath(p); });
    saved.recent.removeIf([](const QString& p) { return !isUsablePath(p); });
    // Cut only after the unusable entries are gone, so they take no places: of 405 entries with 10
    // unusable, 395 remain and none is cut. The cut drops the tail, which holds the oldest.
    if (saved.granted.size() > FileAccess::kGrantedLimit) saved.granted.resize(FileAccess::kGrantedLimit);
    if (saved.recent.size() > FileAccess::kRecentLimit) saved.recent.resize(FileAccess::kRecentLimit);
    return saved;
}

json::Value pathList(const QStringList& paths) {
    json::Array list;
    for (const auto& p : paths) list.push_back(json::Value(toUtf8(p)));
    return json::Value::array(std::move(list));
}

// Compares with pathsEqual as toFront does, so a lookup and the removal of duplicates agree on
// what the same path is.
bool contains(const QStringList& list, const QString& path) {
    for (const auto& p : list)
        if (pathsEqual(p, path)) return true;
    return false;
}

}  // namespace

// With limit 3, [A, B, C] and D become [D, A, B], while [A, B, C] and B become [B, A, C]. `path`
// must not refer to an element of `list`, because equal entries are removed before it is inserted.
void FileAccess::toFront(QStringList& list, const QString& path, qsizetype limit) {
    list.removeIf([&](const QString& p) { return pathsEqual(p, path); });
    list.prepend(path);
    if (list.size() > limit) list.resize(limit);
}

void FileAccess::setArrivalSink(ArrivalSink sink) {
    std::lock_guard lock(listsMutex_);
    sink_ = std::move(sink);
}

void FileAccess::attach(const std::optional<QString>& storeFile) {
    Saved saved;
    // Read before the list lock is taken, so the disk holds up nobody. A grant made meanwhile is
    // still in granted_ below and is carried over.
    if (storeFile) saved = loadSaved(*storeFile);
    std::lock_guard lock(listsMutex_);
    {
        std::lock_guard storeLock(storeMutex_);
        store_ = storeFile;
    }
    const QStringList before = granted_;
    granted_ = saved.granted;
    recent_ = saved.recent;
    if (!before.isEmpty()) {
        // Walked from oldest to newest because each step inserts at the front: before [A, B] and
        // stored [B, C] give [B, C], then [A, B, C].
        for (auto it = before.crbegin(); it != before.crend(); ++it) toFront(granted_, *it, kGrantedLimit);
        saveLocked();
    }
}

bool FileAccess::isGranted(const QString& path) const {
    if (!isUsablePath(path)) return false;
    std::lock_guard lock(listsMutex_);
    return contains(granted_, path);
}

bool FileAccess::grant(const QString& path) {
    if (!isUsablePath(path)) return false;
    std::lock_guard lock(listsMutex_);
    toFront(granted_, path, kGrantedLimit);
    saveLocked();
    return true;
}

bool FileAccess::noteRecent(const QString& path) {
    if (!isUsablePath(path)) return false;
    std::lock_guard lock(listsMutex_);
    if (!contains(granted_, path)) return false;
    toFront(recent_, path, kRecentLimit);
    saveLocked();
    return true;
}

void FileAccess::clearRecent() {
    std::lock_guard lock(listsMutex_);
    recent_.clear();
    saveLocked();
}

QStringList FileAccess::recentFiles() const {
    QStringList stored;
    {
        std::lock_guard lock(listsMutex_);
        stored = recent_;
    }
    // The file system is asked outside the lock: a slow disk must not hold up other commands.
    stored.removeIf([](const QString& p) { return !QFileInfo(p).isFile(); });
    return stored;
}

QStringList FileAccess::takePending() {
    std::lock_guard lock(listsMutex_);
    // Set even when nothing was pending, and not reset here: from now on openPaths hands files to
    // the sink.
    taken_ = true;
    QStringList out;
    out.swap(pending_);
    return out;
}

void FileAccess::openPaths(const QStringList& paths) {
    QStringList files;
    for (const auto& p : paths)
        if (isUsablePath(p) && QFileInfo(p).isFile()) files.push_back(p);
    if (files.isEmpty()) return;
    // grant locks listsMutex_ itself and the mutex is not recursive, so this must come before the
    // lock below. It also means a file is granted before the board UI hears of it.
    for (const auto& p : files) grant(p);
    std::lock_guard lock(listsMutex_);
    // Tested under the lock that takePending holds while it sets the flag, so no file can slip
    // into the queue after it was emptied. The sink runs under this lock too and must not call
    // back into a method that takes it.
    if (!taken_) {
        pending_.append(files);
        return;
    }
    // Sent while the lock is held, so arrivals leave in the order they came in.
    if (sink_) sink_(fileInfos(files));
}

QStringList FileAccess::granted() const {
    std::lock_guard lock(listsMutex_);
    return granted_;
}

QStringList FileAccess::recentStored() const {
    std::lock_guard lock(listsMutex_);
    return recent_;
}

QStringList FileAccess::pending() const {
    std::lock_guard lock(listsMutex_);
    return pending_;
}

std::optional<QString> FileAccess::storeFile() const {
    std::lock_guard lock(storeMutex_);
    return store_;
}

// The caller must hold listsMutex_, since both lists are read here without locking it.
void FileAccess::saveLocked() const {
    std::lock_guard storeLock(storeMutex_);
    if (!store_) return;
    // Failures are ignored on purpose: the lists stay right in memory and the next change tries again.
    QDir().mkpath(QFileInfo(*store_).absolutePath());
    const json::Value saved = json::Value::object({{"granted", pathList(granted_)}, {"recent", pathList(recent_)}});
    std::string text = json::write(saved, 2);
    // Declared ahead of the guard, so it is destroyed after the guard has unlocked.
    const auto lock = writeLockFor(*store_);
    std::lock_guard writeLock(*lock);
    writeFileAtomically(*store_, text);
}

}  // namespace corvane::shell
