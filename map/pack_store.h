#pragma once
// Offline packs on disk: the private file area (one folder per pack under `maps`), the list of
// installed packs with their opened archives, and what a user does with them: rename, delete,
// import a PMTiles file or an exported pack, export a pack as one file.
//
// Every file is replaced in one step (written beside as "{name}.new", flushed, renamed), so a
// reader never sees half a file and a failed write leaves the old one in place.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "map/engine/pmtiles.h"
#include "map/pack_manifest.h"

namespace corvane::map::packs {

using Sink = std::function<bool(std::string_view)>;

class MapFileStore {
public:
    // root: the `maps` folder; made when first written.
    explicit MapFileStore(std::string root);
    // The maps folder in the program's private data area.
    static std::string defaultRoot();

    const char* id() const { return "opfs"; }
    bool persistent() const { return true; }
    // Asked before a download or an import. The area lives in the program's data folder (never
    // its cache, which the desktop may clear), so there is nothing to ask: the folder is made,
    // readable by this user only, and true comes back when it is a real folder of its own.
    bool requestPersistent() const;
    const std::string& root() const { return root_; }

    // Names of the pack folders (only names that are valid pack ids), sorted.
    std::vector<std::string> folders() const;
    // A small file's bytes (at most maxBytes), or nothing.
    std::optional<std::string> read(const std::string& folder, const std::string& name, std::uint64_t maxBytes = 64u << 20) const;
    // The path of a file of a pack; empty when the folder or name is not a safe name.
    std::string path(const std::string& folder, const std::string& name) const;
    bool exists(const std::string& folder, const std::string& name) const;
    std::uint64_t size(const std::string& folder, const std::string& name) const;
    // Replaces a file: the producer writes the new content through the sink it is given.
    bool write(const std::string& folder, const std::string& name, const std::function<bool(const Sink&)>& produce,
               std::string* error);
    bool write(const std::string& folder, const std::string& name, std::string_view data, std::string* error);
    // One file, or the whole folder when no name is given. Errors are ignored.
    void remove(const std::string& folder, const std::optional<std::string>& name = std::nullopt);

    // Bytes used by all packs and bytes free on the device.
    std::uint64_t usedBytes() const;
    std::uint64_t freeBytes() const;

private:
    std::string root_;
    mutable std::mutex writeMutex_;  // writes are serialised: one background writer at a time
};

struct Pack {
    Manifest manifest;
    std::shared_ptr<engine::pmtiles::Archive> basemap, dem;
    const std::string& id() const { return manifest.id; }
};
using PackList = std::vector<std::shared_ptr<const Pack>>;

class PackLibrary {
public:
    explicit PackLibrary(MapFileStore& store);
    MapFileStore& store() { return store_; }

    // Installed packs, newest first. Read once, reused until refresh is asked for.
    std::shared_ptr<const PackList> list(bool refresh = false);
    std::shared_ptr<const Pack> pack(const std::string& id);
    // Bumped on every refresh (the status line re-reads), and the tile reload trigger.
    std::uint64_t version() const { return version_.load(); }
    std::uint64_t tileReload() const { return tileReload_.load(); }
    // Refreshes the list and, when asked, bumps the tile reload trigger. Listeners hear of both.
    void reload(bool tiles);
    void onChange(std::function<void(bool tiles)> listener);

    std::vector<Place> places(const std::string& id);

    // Empty or unchanged names do nothing. Returns false with a message on failure.
    bool rename(const std::string& id, const std::string& name, std::string* error);
    void remove(const std::string& id);

    struct ImportResult {
        std::string id, name;
    };
    // A PMTiles file or a zip of an exported pack. `displayName` is the file's own name.
    std::optional<ImportResult> importFile(const std::string& path, const std::string& displayName, std::string* error,
                                           const RandomSource& random = {});
    // Writes the pack as one stored zip to outPath (through a file beside it and a rename).
    bool exportPack(const std::string& id, const std::string& outPath, std::string* error);
    // Writes a manifest (always the last file written for a pack).
    bool writeManifest(const Manifest& m, std::string* error);

    // Opens a pack's file as an archive (for the tile chain and merging).
    std::shared_ptr<engine::pmtiles::Archive> openArchive(const std::string& id, const std::string& name) const;

private:
    std::optional<ImportResult> importPmtiles(const std::string& path, const std::string& displayName, std::string* error,
                                              const RandomSource& random);
    std::optional<ImportResult> importZip(const std::string& path, std::string* error, const RandomSource& random);
    std::shared_ptr<const PackList> readAll();

    MapFileStore& store_;
    std::mutex mutex_;
    std::shared_ptr<const PackList> list_;
    std::map<std::string, std::vector<Place>> places_;
    std::atomic<std::uint64_t> version_{0}, tileReload_{0};
    std::vector<std::function<void(bool)>> listeners_;
};

// Places are read from an imported OpenMapTiles archive only when its top zoom has at most this
// many tiles.
constexpr std::size_t kMaxPlaceTiles = 6000;

}  // namespace corvane::map::packs
