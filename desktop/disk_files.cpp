/*
 * Turns file requests into host commands and their replies into small result structs. A DiskFile
 * keeps the future of its read in state shared by its copies, while DiskFiles builds on it for
 * stamped reads and sends writes with path and expected stamp as headers. Saving under a new name
 * chains two commands, the dialog and then a write, and reports through one promise. Failures
 * travel as error text inside the results.
 */
#include "desktop/disk_files.h"

#include <QPromise>

#include "core/change_stamp.h"

namespace corvane::desktop {

json::Value filterFor(const FileType& type) {
    json::Array extensions;
    // ".png" goes out as "png"; an extension without the dot passes unchanged.
    for (const auto& ext : type.extensions) extensions.push_back(json::Value(ext.rfind('.', 0) == 0 ? ext.substr(1) : ext));
    return json::Value::object(
        {{"name", json::Value(type.description)}, {"extensions", json::Value::array(std::move(extensions))}});
}

std::string fileStamp(const QByteArray& bytes) {
    return board::changeStamp(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// Works byte by byte, so each byte of a multi-byte UTF-8 character gets its own escape: "a b/é"
// becomes "a%20b%2F%C3%A9".
std::string encodeUriComponent(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that a byte above 0x7F stays positive and c >> 4 is an index from 0 to 15.
    for (unsigned char c : text) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                          c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
        if (keep) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xf]);
        }
    }
    return out;
}

std::string baseName(const std::string& path) {
    // A path without a separator is returned whole, and one that ends in a separator gives an
    // empty name.
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

DiskFile::DiskFile(Bridge& bridge, std::string path, std::string name)
    : state_(std::make_shared<Shared>(Shared{&bridge, std::move(path), std::move(name), std::nullopt})) {}

QFuture<HostReply> DiskFile::bytes() const {
    // The future is stored before it is answered, so a call made during the read shares it too. A
    // failed answer is kept in the same way and is not asked for again.
    if (!state_->bytes)
        state_->bytes = state_->bridge->invoke("files_read", json::Value::object({{"path", json::Value(state_->path)}}));
    return *state_->bytes;
}

QFuture<DiskFile::Text> DiskFile::text() const {
    return bytes().then([](const HostReply& reply) {
        Text t;
        if (!reply.ok()) {
            t.error = reply.error;
            return t;
        }
        t.ok = true;
        t.text = QString::fromUtf8(reply.bytes);
        return t;
    });
}

QFuture<DiskFiles::Read> DiskFiles::read(const std::string& path) {
    DiskFile file(bridge_, path, baseName(path));
    // The captured copy shares its state with the one handed out, so text() on the result reuses
    // the bytes that were stamped here.
    return file.bytes().then([file](const HostReply& reply) {
        Read r;
        if (!reply.ok()) {
            r.error = reply.error;
            return r;
        }
        r.stamp = fileStamp(reply.bytes);
        r.file = file;
        return r;
    });
}

QFuture<DiskFiles::Written> DiskFiles::write(const std::string& path, const QByteArray& data,
                                             const std::optional<std::string>& expect) {
    HostOptions options;
    options.headers["x-corvane-path"] = encodeUriComponent(path);
    if (expect) options.headers["x-corvane-expect"] = *expect;
    return bridge_.invoke("files_write", data, std::move(options)).then([](const HostReply& reply) {
        Written w;
        if (!reply.ok()) {
            w.reason = "failed";
            w.message = reply.error;
        } else if (reply.value.get("result").stringOr("") == "written") {
            w.ok = true;
            w.stamp = std::string(reply.value.get("stamp").stringOr(""));
        } else {
            // An accepted command whose result is something other than "written" counts as a
            // conflict, not as a failure.
            w.reason = "changed";
            w.message = "The file has changed on disk.";
        }
        return w;
    });
}

QFuture<DiskFiles::SaveAs> DiskFiles::saveAs(const std::string& name, const FileType& type, const QByteArray& data) {
    // The save dialog offers the type's first extension only.
    FileType offered = type;
    if (offered.extensions.size() > 1) offered.extensions.resize(1);
    // QPromise cannot be copied, but finish is copied into both continuations, so they share one
    // promise.
    auto promise = std::make_shared<QPromise<SaveAs>>();
    promise->start();
    QFuture<SaveAs> result = promise->future();
    auto finish = [promise](SaveAs outcome) {
        promise->addResult(std::move(outcome));
        promise->finish();
    };
    bridge_
        .invoke("files_pick_save",
                json::Value::object({{"name", json::Value(name)}, {"filters", json::Value::array({filterFor(offered)})}}))
        .then([this, data, finish](const HostReply& picked) {
            if (!picked.ok()) return finish(SaveAs{std::nullopt, picked.error});
            if (!picked.value.isObject()) return finish(SaveAs{});  // cancelled
            SavedFile saved{
                std::string(picked.value.get("path").stringOr("")), std::string(picked.value.get("name").stringOr("")), {}};
            // No expected stamp is passed, so this write carries no condition on what the picked
            // path holds.
            write(saved.path, data).then([saved, finish](const Written& written) mutable {
                if (!written.ok) return finish(SaveAs{std::nullopt, written.message});
                saved.stamp = written.stamp;
                finish(SaveAs{saved, {}});
            });
        });
    return result;
}

}  // namespace corvane::desktop
