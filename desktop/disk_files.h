#pragma once
// The board UI's files on the desktop, over the shell's file commands: `DiskFile` (a file the
// shell handed over, read at most once) and `DiskFiles` (read with stamp, write with an expected
// stamp, save as, recent list, reveal).

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/bridge.h"

namespace corvane::desktop {

// A file type of the board UI: {description, mime, extensions with their leading "."}.
struct FileType {
    std::string description;
    std::string mime;
    std::vector<std::string> extensions;
};

// The shell's Filter: {name: description, extensions without the leading "."}.
json::Value filterFor(const FileType& type);

// The change stamp of bytes, the same function the shell uses.
std::string fileStamp(const QByteArray& bytes);

// encodeURIComponent: the header form of a path.
std::string encodeUriComponent(std::string_view text);

class DiskFile {
public:
    DiskFile(Bridge& bridge, std::string path, std::string name);

    const std::string& path() const { return state_->path; }
    const std::string& name() const { return state_->name; }

    // files_read on first use; later calls share that answer (Bytes or Error).
    QFuture<HostReply> bytes() const;

    struct Text {
        bool ok = false;
        QString text;  // the bytes as UTF-8
        std::string error;
    };
    QFuture<Text> text() const;

private:
    struct Shared {
        Bridge* bridge;
        std::string path;
        std::string name;
        std::optional<QFuture<HostReply>> bytes;
    };
    std::shared_ptr<Shared> state_;
};

// Must outlive the futures it hands out (saveAs continues with a write of its own).
class DiskFiles {
public:
    explicit DiskFiles(Bridge& bridge) : bridge_(bridge) {}

    struct Read {
        std::optional<DiskFile> file;
        std::string stamp;  // our own stamp of the bytes read
        std::string error;
    };
    QFuture<Read> read(const std::string& path);

    struct Written {
        bool ok = false;
        std::string stamp;   // ok
        std::string reason;  // "changed" or "failed"
        std::string message;
    };
    QFuture<Written> write(const std::string& path, const QByteArray& data,
                           const std::optional<std::string>& expect = std::nullopt);

    struct SavedFile {
        std::string path;
        std::string name;
        std::string stamp;
    };
    struct SaveAs {
        std::optional<SavedFile> saved;  // none and no error: cancelled
        std::string error;
    };
    QFuture<SaveAs> saveAs(const std::string& name, const FileType& type, const QByteArray& data);

    QFuture<HostReply> recent() { return bridge_.invoke("files_recent"); }
    QFuture<HostReply> clearRecent() { return bridge_.invoke("files_clear_recent"); }
    QFuture<HostReply> reveal(const std::string& path) {
        return bridge_.invoke("files_reveal", json::Value::object({{"path", json::Value(path)}}));
    }

private:
    Bridge& bridge_;
};

// The name after the last "/" or "\".
std::string baseName(const std::string& path);

}  // namespace corvane::desktop
