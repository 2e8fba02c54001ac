#pragma once
// Which files the board UI may use, and the lists it keeps: granted (newest first, 400), recent
// (newest first, 12) and pending (files that arrived before the board UI asked, in arrival order).
// The granted and recent lists persist in the store file when one is attached.
//
// Locks: one for the lists and the taken flag, one for the store location. A save runs while the
// caller that changed the lists still holds the list lock, so two saves never interleave.

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

#include "core/json.h"

namespace corvane::shell {

class FileAccess {
public:
    static constexpr qsizetype kGrantedLimit = 400;
    static constexpr qsizetype kRecentLimit = 12;

    // Receives the FileInfo list of files that arrive after the board UI took its pending list.
    using ArrivalSink = std::function<void(json::Value fileInfos)>;
    void setArrivalSink(ArrivalSink sink);

    // Load the lists from the store (missing, unreadable or malformed: empty), remember the store,
    // and put back in front whatever was granted before.
    void attach(const std::optional<QString>& storeFile);

    bool isGranted(const QString& path) const;
    // False for a path the file system cannot be given (see isUsablePath).
    bool grant(const QString& path);
    // False when the path was never granted.
    bool noteRecent(const QString& path);
    void clearRecent();

    // Existing regular files of the recent list, newest first; vanished ones stay stored.
    QStringList recentFiles() const;
    QStringList takePending();
    // Keeps existing regular files, grants each, then queues them or hands them to the sink.
    void openPaths(const QStringList& paths);

    QStringList granted() const;
    QStringList recentStored() const;
    QStringList pending() const;
    std::optional<QString> storeFile() const;

    // List rule "to front": drop every equal entry, insert at the front, cut to the limit.
    static void toFront(QStringList& list, const QString& path, qsizetype limit);

private:
    void saveLocked() const;

    mutable std::mutex listsMutex_;
    QStringList granted_;
    QStringList recent_;
    QStringList pending_;
    bool taken_ = false;
    ArrivalSink sink_;

    mutable std::mutex storeMutex_;
    std::optional<QString> store_;
};

}  // namespace corvane::shell
