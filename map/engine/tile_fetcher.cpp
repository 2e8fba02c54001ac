/*
 * Turns a tile address into bytes. The scheme in front of the address picks the way: a registered
 * protocol handler comes first, then the built-in reading of local files, data addresses and
 * PMTiles archives, and whatever is left fails with a message. Handlers and opened archives are
 * shared between threads, so one mutex guards both maps.
 */
#include "map/engine/tile_fetcher.h"

#include <QByteArray>
#include <QFile>

#include <cctype>

namespace corvane::map::engine {

namespace {
// Bytes of a tile read from a local file (a folder of tiles): the same order as the archive's
// per-tile cap, so a stray large file in the folder is refused, not read into memory.
constexpr qint64 kMaxFileTileBytes = 64 << 20;

std::string percentDecode(const std::string& s) {
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(s)).toStdString();
}
}  // namespace

std::string urlScheme(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    for (std::size_t i = 0; i < colon; ++i) {
        char c = url[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    }
    std::string s = url.substr(0, colon);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// With z 3, x 4 and y 2, "{z}/{x}/{y}.png" becomes "3/4/2.png"; other text in braces is copied as
// it stands.
std::string fillTemplate(const std::string& t, int z, int x, int y) {
    std::string out;
    out.reserve(t.size() + 16);
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '{' && i + 2 < t.size() && t[i + 2] == '}') {
            char k = t[i + 1];
            if (k == 'z' || k == 'x' || k == 'y') {
                out += std::to_string(k == 'z' ? z : k == 'x' ? x : y);
                i += 2;
                continue;
            }
        }
        out += t[i];
    }
    return out;
}

void TileFetcher::addProtocol(const std::string& scheme, ProtocolHandler handler) {
    std::lock_guard lock(mutex_);
    protocols_[scheme] = std::move(handler);
}

void TileFetcher::removeProtocol(const std::string& scheme) {
    std::lock_guard lock(mutex_);
    protocols_.erase(scheme);
}

// Decoding comes before the test for a leading slash, so "%2Ftiles" counts as absolute. Call it
// once per path: a second pass would decode a literal percent sign again.
std::string TileFetcher::resolvePath(std::string path) const {
    path = percentDecode(path);
    if (!path.empty() && path[0] != '/' && !baseDir_.empty()) path = baseDir_ + "/" + path;
    return path;
}

std::shared_ptr<pmtiles::Archive> TileFetcher::archive(const std::string& url, std::string* error) const {
    std::string path = resolvePath(url.substr(std::string("pmtiles://").size()));
    // The lock is held while the file opens, so two threads asking for the same path do not open
    // it twice. A failed open is not stored, and the next call tries again.
    std::lock_guard lock(mutex_);
    auto it = archives_.find(path);
    if (it != archives_.end()) return it->second;
    auto a = pmtiles::Archive::openFile(path, error);
    if (a) archives_[path] = a;
    return a;
}

TileResponse TileFetcher::fetch(const TileRequest& request) const {
    const std::string scheme = urlScheme(request.url);
    // The handler is copied under the lock and called after its release, so handlers can run side
    // by side and may add or remove protocols themselves.
    ProtocolHandler handler;
    {
        std::lock_guard lock(mutex_);
        auto it = protocols_.find(scheme);
        if (it != protocols_.end()) handler = it->second;
    }
    if (handler) return handler(request);
    if (request.isAborted()) return {TileResponse::Status::Aborted, {}, {}};
    if (scheme == "file") {
        std::string path = request.url.substr(7);
        // A query or fragment is cut off before decoding, so an escaped "%3F" stays part of the
        // file name.
        auto q = path.find_first_of("?#");
        if (q != std::string::npos) path.resize(q);
        QFile f(QString::fromStdString(resolvePath(path)));
        if (!f.exists()) return TileResponse::notFound();
        if (!f.open(QIODevice::ReadOnly)) return TileResponse::failed("Could not read " + path + ".");
        if (f.size() > kMaxFileTileBytes) return TileResponse::failed("The tile " + path + " is too large.");
        QByteArray data = f.readAll();
        return TileResponse::ok(data.toStdString());
    }
    if (scheme == "data") {
        auto comma = request.url.find(',');
        if (comma == std::string::npos) return TileResponse::failed("The data address has no data.");
        std::string head = request.url.substr(5, comma - 5);
        QByteArray body = QByteArray::fromStdString(request.url.substr(comma + 1));
        // Base64 is recognised only at the very end of the head, as in "image/png;base64";
        // otherwise the body is percent-decoded.
        if (head.size() >= 7 && head.compare(head.size() - 7, 7, ";base64") == 0)
            return TileResponse::ok(QByteArray::fromBase64(body).toStdString());
        return TileResponse::ok(QByteArray::fromPercentEncoding(body).toStdString());
    }
    if (scheme == "pmtiles") {
        // pmtiles://PATH/{z}/{x}/{y} after the engine filled the address in.
        std::string rest = request.url;
        int parts[3];
        for (int i = 2; i >= 0; --i) {
            auto slash = rest.rfind('/');
            if (slash == std::string::npos) return TileResponse::failed("Not a PMTiles tile address.");
            try {
                parts[i] = std::stoi(rest.substr(slash + 1));
            } catch (...) {
                return TileResponse::failed("Not a PMTiles tile address.");
            }
            rest.resize(slash);
        }
        std::string error;
        auto a = archive(rest, &error);
        if (!a) return TileResponse::failed(error);
        std::string bytes;
        switch (a->tile(parts[0], static_cast<std::uint32_t>(parts[1]), static_cast<std::uint32_t>(parts[2]), bytes, &error)) {
            case pmtiles::Archive::Status::Found: return TileResponse::ok(std::move(bytes));
            case pmtiles::Archive::Status::Missing: return TileResponse::notFound();
            default: return TileResponse::failed(error);
        }
    }
    if (scheme == "http" || scheme == "https")
        return TileResponse::failed("No tile fetcher is registered for " + scheme + " addresses.");
    return TileResponse::failed("Tile addresses with the scheme \"" + scheme + "\" are not fetched.");
}

}  // namespace corvane::map::engine
