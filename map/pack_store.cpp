/*
 * Stores offline packs on disk, one folder per pack with fixed file names, and keeps a list of
 * them in memory. MapFileStore checks names, builds paths and does the disk work, replacing files
 * through a temporary one; PackLibrary builds its list, archives and place lists on top of it.
 * Imports write the data files first and the manifest last, because a folder without a valid
 * manifest is not listed. Imports, renames and removals end in a reload, which rebuilds the list
 * and then calls the listeners. The store's writes and removals share one lock, the library's
 * cached state another.
 */
#include "map/pack_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QDir>
#include <QStandardPaths>
#include <QStorageInfo>

#include "core/number_cast.h"
#include "core/json_parse.h"
#include "core/json_write.h"
#include "core/timestamp.h"
#include "map/engine/gzip.h"
#include "map/pack_zip.h"
#include "map/pmtiles_writer.h"

namespace corvane::map::packs {

namespace fs = std::filesystem;
namespace pm = engine::pmtiles;

namespace {

// A fixed list rather than a check of characters: a separator, ".." or the ".new" name of an
// unfinished write can never match.
bool safeName(const std::string& name) {
    return name == kManifestFile || name == kBasemapFile || name == kDemFile || name == kPlacesFile;
}

// Returns false in every case, so a caller can report and leave in one statement. A null `error`
// drops the message.
bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Streams a file into a sink in 1 MiB pieces.
bool copyInto(const std::string& from, const Sink& sink) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::string buf(1u << 20, '\0');
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read usually comes up short and puts the stream in a failed state, so the byte
        // count, not the stream, tells whether there is data. A file of 2.5 MiB arrives as pieces
        // of 1, 1 and 0.5 MiB.
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n > 0 && !sink(std::string_view(buf.data(), n))) return false;
    }
    // The loop also ends on a read error; only the end-of-file flag shows that the whole file was
    // copied.
    return in.eof();
}

// Accepts both kinds of slash and any letter case of the ending: "maps/Alps.PMTiles" gives "Alps",
// while "Alps.zip" stays whole. A bare ".pmtiles" gives an empty string.
std::string stem(std::string name) {
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const std::string ext = ".pmtiles";
    if (name.size() >= ext.size()) {
        std::string tail = name.substr(name.size() - ext.size());
        std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char ch) { return std::tolower(ch); });
        if (tail == ext) name.resize(name.size() - ext.size());
    }
    return name;
}

// importPmtiles refuses other tile types before it calls this, so "unknown" does not reach a
// manifest from there.
std::string formatOf(pm::TileType type) {
    switch (type) {
        case pm::TileType::Mvt: return "mvt";
        case pm::TileType::Png: return "png";
        case pm::TileType::Jpeg: return "jpg";
        case pm::TileType::Webp: return "webp";
        default: return "unknown";
    }
}

}  // namespace

MapFileStore::MapFileStore(std::string root) : root_(std::move(root)) {}

std::string MapFileStore::defaultRoot() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath("maps").toStdString();
}

std::vector<std::string> MapFileStore::folders() const {
    std::vector<std::string> out;
    std::error_code ec;
    // A root that does not exist yet sets the error code and gives an empty list, not an
    // exception.
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        // A link is never followed: the area holds only the program's own folders.
        if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
        const std::string name = it->path().filename().string();
        if (isValidPackId(name)) out.push_back(name);
    }
    // Directory order is unspecified. Sorting here also fixes the order of packs with equal
    // creation times, because readAll sorts stably.
    std::sort(out.begin(), out.end());
    return out;
}

// Both parts are checked before they are joined, and an empty string means refused. Callers must
// test for it, or go through exists(), which does.
std::string MapFileStore::path(const std::string& folder, const std::string& name) const {
    if (!isValidPackId(folder) || !safeName(name)) return {};
    return root_ + "/" + folder + "/" + name;
}

bool MapFileStore::exists(const std::string& folder, const std::string& name) const {
    const std::string p = path(folder, name);
    std::error_code ec;
    // The status of the link itself is taken, so a link under one of the known names counts as
    // absent. read(), size() and openArchive() inherit this.
    return !p.empty() && fs::is_regular_file(fs::symlink_status(p, ec));
}

// Zero stands for an empty file, a missing one and a failed query alike.
std::uint64_t MapFileStore::size(const std::string& folder, const std::string& name) const {
    std::error_code ec;
    if (!exists(folder, name)) return 0;
    const auto s = fs::file_size(path(folder, name), ec);
    return ec ? 0 : s;
}

std::optional<std::string> MapFileStore::read(const std::string& folder, const std::string& name, std::uint64_t maxBytes) const {
    if (!exists(folder, name)) return std::nullopt;
    const std::string p = path(folder, name);
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto n = static_cast<std::uint64_t>(in.tellg());
    // The length is compared before the buffer is made, so an oversized file costs no memory.
    if (n > maxBytes) return std::nullopt;
    std::string out(n, '\0');
    in.seekg(0);
    in.read(out.data(), static_cast<std::streamsize>(n));
    // A file that shrank after it was measured counts as unreadable rather than giving text with a
    // tail of zero bytes.
    if (static_cast<std::uint64_t>(in.gcount()) != n) return std::nullopt;
    return out;
}

bool MapFileStore::requestPersistent() const {
    std::error_code ec;
    const bool made = fs::create_directories(root_, ec);
    if (ec) return false;
    // Access is narrowed to the owner only when the folder was made by this call; the mode of an
    // existing folder is left alone.
    if (made) fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace, ec);
    return !fs::is_symlink(root_, ec) && fs::is_directory(root_, ec);
}

// `produce` is run once and may call the sink as often as it likes. The lock is held throughout,
// so a long copy makes writes and removals on other threads wait. On failure the old file, if
// there was one, is still in place.
bool MapFileStore::write(const std::string& folder, const std::string& name, const std::function<bool(const Sink&)>& produce,
                         std::string* error) {
    const std::string target = path(folder, name);
    if (target.empty()) return fail(error, "Could not write the map file.");
    std::lock_guard lock(writeMutex_);
    std::error_code ec;
    fs::create_directories(root_ + "/" + folder, ec);
    if (ec) return fail(error, "Could not write the map file.");
    const std::string partial = target + ".new";
    // Truncation clears what an interrupted write left behind, and a link under the temporary name
    // makes the open fail instead of being written through.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(error, "Could not write the map file.");
    std::string message;
    const Sink sink = [&](std::string_view bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // The system may take fewer bytes than offered, so the loop goes on from `done`. An
            // interrupted call is simply repeated.
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A result of 0 is tested first because errno is only meaningful after a negative
                // one.
                message = (n == 0 || errno == ENOSPC) ? "The device is out of space." : "Could not write the map file.";
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
    std::string produced;
    const bool ok = produce(sink);
    // The data must reach the disk before the rename; otherwise a power cut could leave the final
    // name on an incomplete file. A failed `produce` skips the sync.
    const bool synced = ok && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || !synced) {
        ::unlink(partial.c_str());
        // Empty when the sink was not at fault: the producer itself gave up or the sync failed.
        if (message.empty()) message = "Could not write the map file.";
        return fail(error, message);
    }
    // rename replaces the old file in one step; never remove it first.
    if (::rename(partial.c_str(), target.c_str()) != 0) {
        ::unlink(partial.c_str());
        return fail(error, "Could not write the map file.");
    }
    // Syncing the folder makes the rename itself last through a power cut. A failure here is not
    // reported, as the new file is already in place.
    const int dir = ::open((root_ + "/" + folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Goes through the streaming version, so small files get the same one-step replacement.
bool MapFileStore::write(const std::string& folder, const std::string& name, std::string_view data, std::string* error) {
    return write(
        folder, name, [&](const Sink& sink) { return sink(data); }, error);
}

void MapFileStore::remove(const std::string& folder, const std::optional<std::string>& name) {
    if (!isValidPackId(folder)) return;
    // Waits for a write in progress, so its folder is not deleted in the middle of it.
    std::lock_guard lock(writeMutex_);
    std::error_code ec;
    const fs::path dir = fs::path(root_) / folder;
    if (fs::is_symlink(dir, ec)) {
        // Removing through a link would empty the folder it points to.
        fs::remove(dir, ec);
        return;
    }
    // With a name only that file goes, and a name outside the fixed list does nothing; without one
    // the whole folder goes, leftovers included.
    if (name) {
        if (safeName(*name)) fs::remove(dir / *name, ec);
        return;
    }
    fs::remove_all(dir, ec);
}

std::uint64_t MapFileStore::usedBytes() const {
    std::uint64_t total = 0;
    for (const std::string& f : folders()) {
        // Only the fixed names in valid pack folders count, so the remains of an unfinished ".new"
        // file are not included.
        for (const char* n : {kManifestFile, kBasemapFile, kDemFile, kPlacesFile}) total += size(f, n);
    }
    return total;
}

std::uint64_t MapFileStore::freeBytes() const {
    // The root may not exist before the first import, so the path is shortened to its nearest
    // existing parent: "/data/app/maps" may be measured at "/data". A path shortened to nothing is
    // measured at "/".
    QString probe = QString::fromStdString(root_);
    while (!QDir(probe).exists() && probe.contains('/')) probe = probe.left(probe.lastIndexOf('/'));
    const QStorageInfo info(probe.isEmpty() ? QStringLiteral("/") : probe);
    return info.isValid() ? static_cast<std::uint64_t>(info.bytesAvailable()) : 0;
}

// ---- the pack list ------------------------------------------------------------------------

PackLibrary::PackLibrary(MapFileStore& store) : store_(store) {}

// Folders whose manifest is missing, too large or invalid are left out without an error, so one
// bad pack does not hide the others.
std::shared_ptr<const PackList> PackLibrary::readAll() {
    auto out = std::make_shared<PackList>();
    for (const std::string& folder : store_.folders()) {
        const auto text = store_.read(folder, kManifestFile, kMaxManifestBytes);
        if (!text) continue;
        auto m = readManifestText(*text);
        // The id must equal the folder name. A copied folder would otherwise list the same id
        // twice, and later writes, which use the id, would go to the other folder.
        if (!m || m->id != folder) continue;
        auto pack = std::make_shared<Pack>();
        pack->manifest = std::move(*m);
        std::string error;
        // Needs both the manifest's entry and the file. A pack whose file is missing is still
        // listed, with no archive for that layer.
        if (pack->manifest.basemap && store_.exists(folder, kBasemapFile)) {
            pack->basemap = pm::Archive::openFile(store_.path(folder, kBasemapFile), &error);
        }
        if (pack->manifest.dem && store_.exists(folder, kDemFile)) {
            pack->dem = pm::Archive::openFile(store_.path(folder, kDemFile), &error);
        }
        out->push_back(std::move(pack));
    }
    // Creation times are compared as text, which follows time order as long as they share the
    // fixed-width form of the default "1970-01-01T00:00:00.000Z". Newest come first.
    std::stable_sort(out->begin(), out->end(),
                     [](const auto& a, const auto& b) { return a->manifest.created > b->manifest.created; });
    return out;
}

std::shared_ptr<const PackList> PackLibrary::list(bool refresh) {
    // Held during the disk read too, so threads asking at the same time cause one read, not
    // several.
    std::lock_guard lock(mutex_);
    if (!list_ || refresh) {
        try {
            list_ = readAll();
        } catch (const std::exception& e) {
            qWarning().noquote() << "Could not read the offline maps" << e.what();
            // The empty list is cached like any other, so a failure is not retried until a refresh
            // is asked for.
            list_ = std::make_shared<PackList>();
        }
        // Cached places belong to the old list; a removed or replaced pack must not keep answering
        // with them.
        places_.clear();
    }
    // A refresh puts a new list in place and leaves the old one unchanged, so a caller that holds
    // this pointer keeps a consistent snapshot.
    return list_;
}

std::shared_ptr<const Pack> PackLibrary::pack(const std::string& id) {
    if (!isValidPackId(id)) return nullptr;
    for (const auto& p : *list()) {
        if (p->id() == id) return p;
    }
    return nullptr;
}

void PackLibrary::reload(bool tiles) {
    // Refreshed before anything is announced, so a listener that asks for the list sees the new
    // state. list() takes the lock itself, so it must not be held here.
    list(true);
    ++version_;
    if (tiles) ++tileReload_;
    std::vector<std::function<void(bool)>> listeners;
    {
        // Copied under the lock but called outside it, so a listener may call list(), places() or
        // onChange() in turn.
        std::lock_guard lock(mutex_);
        listeners = listeners_;
    }
    for (const auto& l : listeners) l(tiles);
}

// Listeners run on the thread that called reload(). One added while they are being called waits
// for the next reload.
void PackLibrary::onChange(std::function<void(bool)> listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

std::vector<Place> PackLibrary::places(const std::string& id) {
    auto p = pack(id);
    if (!p) return {};
    {
        // Taken only after pack() has returned, since that locks the same mutex through list(). It
        // is released again for the file read, so two threads may both read the file and store the
        // result.
        std::lock_guard lock(mutex_);
        if (auto it = places_.find(id); it != places_.end()) return it->second;
    }
    std::vector<Place> out;
    if (p->manifest.hasPlaces) {
        if (auto text = store_.read(id, kPlacesFile)) out = readPlaces(*text);
    }
    std::lock_guard lock(mutex_);
    // An empty result is stored too, so a pack without places is not read again until the next
    // refresh.
    places_[id] = out;
    return out;
}

bool PackLibrary::rename(const std::string& id, const std::string& name, std::string* error) {
    auto p = pack(id);
    if (!p) return fail(error, "That offline map is no longer there.");
    const std::string clean = cleanName(name);
    // A blank or unchanged name counts as success, with nothing written and no reload.
    if (clean.empty() || clean == p->manifest.name) return true;
    // The listed pack is const and shared with other holders, so a copy is changed. The id stays,
    // and with it the folder, even though it was built from the first name.
    Manifest m = p->manifest;
    m.name = clean;
    if (!writeManifest(m, error)) return false;
    reload(false);
    return true;
}

void PackLibrary::remove(const std::string& id) {
    if (!isValidPackId(id)) return;
    store_.remove(id);
    // The store does not report whether the removal worked; reading the disk again makes the list
    // show what is really left.
    reload(true);
}

bool PackLibrary::writeManifest(const Manifest& m, std::string* error) {
    // The manifest's own id picks the folder, so a malformed id is refused by the store's name
    // check.
    return store_.write(m.id, kManifestFile, manifestText(m), error);
}

// Opens a new archive on each call, separate from the one held in the pack list.
std::shared_ptr<pm::Archive> PackLibrary::openArchive(const std::string& id, const std::string& name) const {
    if (!store_.exists(id, name)) return nullptr;
    std::string error;
    return pm::Archive::openFile(store_.path(id, name), &error);
}

// ---- import and export -------------------------------------------------------------------------

std::optional<PackLibrary::ImportResult> PackLibrary::importFile(const std::string& path, const std::string& displayName,
                                                                 std::string* error, const RandomSource& random) {
    // The result is not needed here: if the root cannot be used, the first write fails and reports
    // it.
    store_.requestPersistent();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(error, "The file could not be read.");
        return std::nullopt;
    }
    char magic[7] = {};
    in.read(magic, 7);
    // The content decides, not the file ending. A file shorter than 7 bytes goes to the zip
    // reader.
    const bool pmtiles = in.gcount() == 7 && std::string_view(magic, 7) == "PMTiles";
    in.close();
    auto result = pmtiles ? importPmtiles(path, displayName, error, random) : importZip(path, error, random);
    // Failed imports have removed their own folder by now, so the list needs no refresh.
    if (result) reload(true);
    return result;
}

std::optional<PackLibrary::ImportResult> PackLibrary::importPmtiles(const std::string& path, const std::string& displayName,
                                                                    std::string* error, const RandomSource& random) {
    auto index = readArchiveIndex(path, error);
    if (!index) return std::nullopt;
    const pm::Header& h = index->header;
    if (h.tileType != pm::TileType::Mvt && h.tileType != pm::TileType::Png && h.tileType != pm::TileType::Jpeg &&
        h.tileType != pm::TileType::Webp) {
        fail(error, "This PMTiles file holds a kind of tile Corvane cannot draw.");
        return std::nullopt;
    }
    const json::Value& meta = index->metadata;
    std::string name = cleanName(meta.get("name").stringOr(""));
    // The metadata's name comes first, then the file name without folder and ending, then a fixed
    // one, so the name is never empty.
    if (name.empty()) name = cleanName(stem(displayName.empty() ? path : displayName));
    if (name.empty()) name = "Imported map";

    Manifest m;
    m.id = newPackId(name, random);
    m.name = name;
    m.kind = "file";
    m.complete = true;
    m.created = board::formatTimestamp(std::chrono::system_clock::now());
    // Clamped first, compared after: bounds wholly beyond the poles clamp to an empty box, which
    // the manifest reader refuses, and the pack would vanish from the list once imported.
    const geo::Bounds clamped = {std::clamp(h.minLon, -180.0, 180.0), std::clamp(h.minLat, -85.0511, 85.0511),
                                 std::clamp(h.maxLon, -180.0, 180.0), std::clamp(h.maxLat, -85.0511, 85.0511)};
    const bool finite = std::all_of(clamped.begin(), clamped.end(), [](double v) { return std::isfinite(v); });
    // Latitudes 86 to 89 both clamp to 85.0511, leaving no height, so the whole world is used
    // instead. Clamping lets NaN through, hence the finite test.
    if (finite && clamped[0] < clamped[2] && clamped[1] < clamped[3]) {
        m.bounds = clamped;
    } else {
        m.bounds = {-180, -85.0511, 180, 85.0511};
    }
    LayerInfo layer;
    layer.format = formatOf(h.tileType);
    layer.minZoom = h.minZoom;
    // Keeps the range in order when the header has it reversed: minimum 6 and maximum 4 become 6
    // and 6.
    layer.maxZoom = std::max(h.minZoom, h.maxZoom);
    layer.tiles = static_cast<std::int64_t>(h.addressedTiles);
    layer.source = stem(displayName.empty() ? path : displayName) + ".pmtiles";
    layer.attribution = plainAttribution(meta.get("attribution").stringOr(""));
    std::string encoding(meta.get("encoding").stringOr(""));
    std::transform(encoding.begin(), encoding.end(), encoding.begin(), [](unsigned char ch) { return std::tolower(ch); });
    // Only a raster archive that names this encoding, in any letter case, becomes the terrain
    // layer; other rasters become the basemap.
    const bool dem = h.tileType != pm::TileType::Mvt && encoding == "terrarium";
    const std::string fileName = dem ? kDemFile : kBasemapFile;
    if (dem) {
        layer.tileSize = meta.get("tileSize").isNumber() ? clampedInteger<int>(meta.get("tileSize").asNumber()) : 512;
    } else {
        layer.schema = h.tileType == pm::TileType::Mvt ? detectVectorSchema(meta) : "raster";
    }
    if (!store_.write(
            m.id, fileName, [&](const Sink& sink) { return copyInto(path, sink); }, error)) {
        // The write may already have made the folder, so it is removed along with whatever it
        // holds.
        store_.remove(m.id);
        return std::nullopt;
    }
    layer.bytes = static_cast<std::int64_t>(store_.size(m.id, fileName));
    if (dem) m.dem = layer;
    else m.basemap = layer;

    if (!dem && layer.schema == "openmaptiles") {
        std::size_t top = 0;
        for (const pm::Entry& e : index->entries) {
            int z = 0;
            std::uint32_t x = 0, y = 0;
            // One entry can stand for a run of consecutive tiles, so run lengths are added up:
            // runs of 1, 1 and 10 count as 12 tiles.
            if (pm::tileZxy(e.tileId, z, x, y) && z == layer.maxZoom) top += e.runLength;
        }
        // Every tile at the top zoom has to be read to collect places, so larger archives are
        // imported without a place index.
        if (top > 0 && top <= kMaxPlaceTiles) {
            std::vector<Place> places;
            if (auto archive = pm::Archive::openFile(store_.path(m.id, fileName), nullptr)) {
                for (const pm::Entry& e : index->entries) {
                    for (std::uint32_t r = 0; r < e.runLength; ++r) {
                        int z = 0;
                        std::uint32_t x = 0, y = 0;
                        // Checked again for each tile, because ids run on from one zoom to the
                        // next: ids 1 to 4 are zoom 1 and 5 is already zoom 2, so a run may cross
                        // over.
                        if (!pm::tileZxy(e.tileId + r, z, x, y) || z != layer.maxZoom) continue;
                        std::string bytes;
                        // A tile that cannot be read or unpacked is skipped; it costs its places,
                        // not the import.
                        if (archive->tile(z, x, y, bytes, nullptr) != pm::Archive::Status::Found) continue;
                        if (engine::isGzip(bytes)) {
                            auto raw = engine::inflate(bytes);
                            if (!raw) continue;
                            bytes = std::move(*raw);
                        }
                        // Neighbouring tiles often repeat a place near their shared edge, and
                        // merging drops those repeats.
                        places =
                            mergePlaces(std::move(places), placesFromTile(bytes, z, static_cast<int>(x), static_cast<int>(y)));
                    }
                }
            }
            if (!places.empty()) {
                const std::string text = json::write(placesValue(places)) + "\n";
                if (!store_.write(m.id, kPlacesFile, text, error)) {
                    store_.remove(m.id);
                    return std::nullopt;
                }
                m.hasPlaces = true;
                m.placesCount = static_cast<std::int64_t>(places.size());
                m.placesBytes = static_cast<std::int64_t>(text.size());
            }
        }
    }
    // Written last: until it exists readAll passes over the folder, so an import cut short never
    // shows up as a pack.
    if (!writeManifest(m, error)) {
        store_.remove(m.id);
        return std::nullopt;
    }
    return ImportResult{m.id, m.name};
}

std::optional<PackLibrary::ImportResult> PackLibrary::importZip(const std::string& path, std::string* error,
                                                                const RandomSource& random) {
    auto zip = ZipReader::open(path, error);
    if (!zip) return std::nullopt;
    const ZipEntry* manifestEntry = zip->find(kManifestFile);
    if (!manifestEntry) {
        fail(error, "This file is not a Corvane offline map.");
        return std::nullopt;
    }
    constexpr const char* kNewer = "This offline map was made by a newer Corvane, or is damaged.";
    std::string readError;
    // A manifest that is unreadable, over the size limit or invalid ends in the same message; the
    // reader's own error is not passed on.
    const auto text = zip->readAll(*manifestEntry, kMaxManifestBytes, &readError);
    std::optional<Manifest> m = text ? readManifestText(*text) : std::nullopt;
    if (!m) {
        fail(error, kNewer);
        return std::nullopt;
    }
    // The id in the zip is replaced, so importing the same file twice gives two packs instead of
    // overwriting the first.
    m->id = newPackId(m->name, random);
    m->name = cleanName(m->name);
    if (m->name.empty()) m->name = "Offline map";

    struct Part {
        bool wanted;
        const char* file;
    };
    // Only the layers the manifest declares are copied, under the fixed names; other entries in
    // the zip are ignored.
    const Part parts[] = {{m->basemap.has_value(), kBasemapFile}, {m->dem.has_value(), kDemFile}, {m->hasPlaces, kPlacesFile}};
    for (const Part& part : parts) {
        if (!part.wanted) continue;
        const ZipEntry* entry = zip->find(part.file);
        if (!entry) {
            // Parts copied in earlier rounds are already on disk and have to go too.
            store_.remove(m->id);
            fail(error, std::string("The offline map is missing ") + part.file + ".");
            return std::nullopt;
        }
        std::string copyError;
        const bool ok = store_.write(
            m->id, part.file, [&](const Sink& sink) { return zip->read(*entry, sink, UINT64_MAX, &copyError); }, error);
        if (!ok) {
            // The zip reader's message replaces the store's general one because it is closer to
            // the cause.
            if (!copyError.empty() && error) *error = copyError;
            store_.remove(m->id);
            return std::nullopt;
        }
        // Archives must have a readable index before the import goes on. The place file needs no
        // such check, as readPlaces skips malformed entries.
        if (std::string(part.file) != kPlacesFile) {
            std::string openError;
            if (!readArchiveIndex(store_.path(m->id, part.file), &openError)) {
                store_.remove(m->id);
                fail(error, openError);
                return std::nullopt;
            }
        }
    }
    // Sizes are measured on the stored files, replacing whatever the imported manifest claimed.
    if (m->basemap) m->basemap->bytes = static_cast<std::int64_t>(store_.size(m->id, kBasemapFile));
    if (m->dem) m->dem->bytes = static_cast<std::int64_t>(store_.size(m->id, kDemFile));
    if (m->hasPlaces) m->placesBytes = static_cast<std::int64_t>(store_.size(m->id, kPlacesFile));
    // A fresh manifest of the fields we know: nothing an outside file said is kept unchecked.
    m->raw = json::Value::object({});
    if (!writeManifest(*m, error)) {
        store_.remove(m->id);
        return std::nullopt;
    }
    return ImportResult{m->id, m->name};
}

bool PackLibrary::exportPack(const std::string& id, const std::string& outPath, std::string* error) {
    constexpr const char* kGone = "That offline map is no longer there.";
    if (!isValidPackId(id)) return fail(error, kGone);
    // Read from disk rather than taken from the cached list, so the zip gets the manifest text
    // exactly as stored.
    const auto text = store_.read(id, kManifestFile, kMaxManifestBytes);
    const auto m = text ? readManifestText(*text) : std::nullopt;
    if (!m || m->id != id) return fail(error, kGone);

    // Written next to the target, so the final rename stays in one folder and an existing export
    // survives a failure.
    const std::string partial = outPath + ".part";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) return fail(error, "Could not write " + outPath + ".");
    ZipWriter zip([&](std::string_view bytes) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    });
    bool ok = zip.addBytes(kManifestFile, *text, error);
    for (const char* name : {kBasemapFile, kDemFile, kPlacesFile}) {
        // After the first failure nothing more is added, which keeps that first error message.
        if (ok && store_.exists(id, name)) ok = zip.addFile(name, store_.path(id, name), error);
    }
    ok = ok && zip.finish(error);
    // Buffered bytes may fail only when they are flushed, so the stream is tested after this.
    out.flush();
    ok = ok && static_cast<bool>(out);
    out.close();
    std::error_code ec;
    if (ok) fs::rename(partial, outPath, ec);
    if (!ok || ec) {
        fs::remove(partial, ec);
        // `ok` still being true means the rename failed. The error code can no longer tell, since
        // the removal above has overwritten it.
        if (ok) return fail(error, "Could not write " + outPath + ".");
        return false;
    }
    return true;
}

}  // namespace corvane::map::packs
