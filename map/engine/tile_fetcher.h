#pragma once
// Where tile bytes come from: custom protocols registered by the program, file:// folders,
// pmtiles:// archives and data: addresses. Addresses of any other scheme are never fetched.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "map/engine/pmtiles.h"

namespace corvane::map::engine {

struct TileRequest {
    std::string url;
    // Set when the engine no longer wants the answer; handlers should stop early when they can.
    std::shared_ptr<const std::atomic<bool>> aborted;
    bool isAborted() const { return aborted && aborted->load(); }
};

struct TileResponse {
    enum class Status { Ok, NotFound, Failed, Aborted };
    Status status = Status::NotFound;
    std::string bytes;
    std::string error;

    static TileResponse ok(std::string b) { return {Status::Ok, std::move(b), {}}; }
    static TileResponse notFound() { return {Status::NotFound, {}, {}}; }
    static TileResponse failed(std::string e) { return {Status::Failed, {}, std::move(e)}; }
};

// Called on worker threads, possibly several at once.
using ProtocolHandler = std::function<TileResponse(const TileRequest&)>;

class TileFetcher {
public:
    // Relative file:// and pmtiles:// paths are read from this folder.
    void setBaseDirectory(std::string dir) { baseDir_ = std::move(dir); }
    const std::string& baseDirectory() const { return baseDir_; }

    void addProtocol(const std::string& scheme, ProtocolHandler handler);
    void removeProtocol(const std::string& scheme);

    TileResponse fetch(const TileRequest& request) const;

    // The archive behind a pmtiles:// address (opened once and shared).
    std::shared_ptr<pmtiles::Archive> archive(const std::string& url, std::string* error) const;

    std::string resolvePath(std::string path) const;

private:
    std::string baseDir_;
    mutable std::mutex mutex_;
    std::map<std::string, ProtocolHandler> protocols_;
    mutable std::map<std::string, std::shared_ptr<pmtiles::Archive>> archives_;
};

// The scheme of an address ("file", "pmtiles", ...), lower case; empty when it has none.
std::string urlScheme(const std::string& url);
std::string fillTemplate(const std::string& tmpl, int z, int x, int y);

}  // namespace corvane::map::engine
