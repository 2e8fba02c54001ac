#pragma once
// Whole-file reads and the all-or-nothing write used for board files and the store file.
//
// The write goes to an exclusive temporary file in the target's folder (created with O_EXCL and
// O_NOFOLLOW, so a planted file or link is never written through), takes the target's permission
// bits, is flushed to the disk, renamed over the target and the folder is flushed too. A reader
// sees the old content or the new, never a part. A target that is a symbolic link is written
// through to the file it names, so the link stays a link.

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace corvane::shell {

struct ReadOutcome {
    bool ok = false;
    bool missing = false;  // the file does not exist
    QByteArray bytes;
    std::string message;  // the system's message on failure
};

ReadOutcome readWholeFile(const QString& path);

// Empty on success, else the system's message; on failure the target is as it was and no
// temporary file is left. A target that exists and is not a regular file (a folder, a FIFO, a
// device) is refused before anything is created.
std::string writeFileAtomically(const QString& target, std::string_view bytes);
inline constexpr std::string_view kNotARegularFile = "Not a regular file";

// Removes temporary files of killed writes beside `target` (in `folder`): names this writer makes
// for `target` or for files of its extension, owned by this user, whose process is gone. Every
// write does this first, so they do not pile up.
void removeStaleTemporaries(const QString& folder, const QString& target);

// The file a path finally names, following symbolic links (also a link whose file does not exist
// yet). The path itself when it is no link.
QString resolveLinks(const QString& path);

// One lock per target file, so that check, write and rename of two writes to the same file never
// interleave. Paths that lead to the same file through links share the lock.
std::shared_ptr<std::mutex> writeLockFor(const QString& path);

}  // namespace corvane::shell
