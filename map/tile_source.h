#pragma once
// Where the real map's tiles come from: installed packs first (complete ones, newest first), then
// the network when that is allowed, else "unavailable". The network side is an HTTP client behind
// an interface, so the chain, the retries and the downloads can be driven against a loopback
// server or a fake with an injected clock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.h"
#include "map/pack_store.h"

namespace corvane::map::tiles {

// ---- settings --------------------------------------------------------------------------------
inline constexpr const char* kOfflineOnlyKey = "maps.offlineOnly";
inline constexpr const char* kVectorTileJsonKey = "maps.vectorTileJson";
inline constexpr const char* kDemUrlKey = "maps.demUrl";
// Deployment defaults: an OpenMapTiles TileJSON endpoint and a Terrarium elevation endpoint.
inline constexpr const char* kDefaultVectorTileJson = "https://tiles.openfreemap.org/planet";
inline constexpr const char* kDefaultDemUrl = "https://tiles.mapterhorn.com/{z}/{x}/{y}.webp";
// The public Terrain Tiles service is recognised by this text in its address.
inline constexpr const char* kTerrainTilesMarker = "elevation-tiles-prod";

struct TileSettings {
    bool offlineOnly = false;
    std::string vectorTileJson;  // empty or blank: the default
    std::string demUrl;
    std::string vectorAddress() const;
    std::string demAddress() const;
};

// The host of an address, lower case; empty when it has none.
std::string hostOf(const std::string& url);
// Only http and https addresses are ever fetched: a file: address would read local files.
bool isFetchableAddress(const std::string& url);
bool onDefaultVectorService(const std::string& url);
bool onDefaultElevationService(const std::string& url);

struct ElevationSource {
    std::string name, attribution;
    int maxZoom = 12;
    int tileSize = 512;
    std::string format = "webp";
    std::string tiles;  // template with {z}/{x}/{y}
};
ElevationSource elevationSource(const std::string& demUrl);

struct VectorEndpoint {
    std::string tiles;  // template
    int minZoom = 0, maxZoom = 14;
    std::string name, attribution, version;
    json::Value vectorLayers;
};

// "Online map · {provider}" names the provider so.
std::string providerName(const std::string& vectorAddress);

// ---- HTTP ------------------------------------------------------------------------------------
using AbortFlag = std::shared_ptr<const std::atomic<bool>>;
inline bool aborted(const AbortFlag& f) { return f && f->load(); }

struct HttpResult {
    int status = 0;  // 0: no answer (error set)
    std::string body;
    std::optional<std::int64_t> transferred;  // from a plausible Content-Length
    std::optional<double> retryAfter;         // seconds
    std::string error;
    bool wasAborted = false;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Blocking; called from worker threads, several at once.
    virtual HttpResult get(const std::string& url, const AbortFlag& abort) = 0;
};

// Content-Length counts when above 0 and at most 1.01 × the body + 64.
std::optional<std::int64_t> plausibleLength(std::optional<std::int64_t> header, std::size_t bodyLength);

// Time for retries and downloads: real, or moved by tests.
class Waiter {
public:
    virtual ~Waiter() = default;
    virtual std::int64_t nowMs() = 0;
    // Returns false when aborted before the time came.
    virtual bool sleepUntil(std::int64_t ms, const AbortFlag& abort) = 0;
    virtual double random() = 0;  // [0, 1)
};
Waiter& realWaiter();

struct RetryPolicy {
    int attempts = 3;
    std::int64_t backoffMs = 600;
};
// Retries 429, 5xx and errors other than an abort, waiting the larger of Retry-After and the
// backoff × [0.75, 1.25], at most 30 s; the backoff doubles after each wait.
HttpResult fetchWithRetry(HttpClient& client, const std::string& url, const AbortFlag& abort, Waiter& waiter,
                          RetryPolicy policy = {});

// ---- the chain --------------------------------------------------------------------------------
enum class Layer { Basemap, Dem };

struct TileAnswer {
    enum class Outcome { Found, Unavailable, Aborted };
    Outcome outcome = Outcome::Unavailable;
    std::optional<std::string> bytes;  // none: a known empty tile
    enum class From { Pack, Network } from = From::Pack;
    std::string packId;
    std::string error;  // "No basemap tile 3/4/5" when unavailable
};

class TileSourceChain {
public:
    TileSourceChain(packs::PackLibrary& library, HttpClient& http, Waiter& waiter = realWaiter());

    void setSettings(const TileSettings& s);
    TileSettings settings() const;
    void setOnline(bool online);
    bool online() const { return online_.load(); }
    bool mayFetch() const;

    TileAnswer tile(Layer layer, int z, int x, int y, const AbortFlag& abort = {});

    // Resolved once per address and cached; failures are not cached.
    std::optional<VectorEndpoint> vectorEndpoint(const AbortFlag& abort, std::string* error);
    ElevationSource elevation() const;
    // Drops the TileJSON cache (connectivity or settings changed).
    void dropCaches();

    struct Counters {
        std::atomic<std::uint64_t> pack{0}, network{0}, unavailable{0};
    };
    const Counters& counters() const { return counters_; }
    HttpClient& http() { return http_; }
    Waiter& waiter() { return waiter_; }

private:
    std::optional<TileAnswer> fromPacks(Layer layer, int z, int x, int y, const AbortFlag& abort);
    std::optional<TileAnswer> fromNetwork(Layer layer, int z, int x, int y, const AbortFlag& abort);

    packs::PackLibrary& library_;
    HttpClient& http_;
    Waiter& waiter_;
    mutable std::mutex mutex_;
    TileSettings settings_;
    std::atomic<bool> online_{true};
    std::map<std::string, VectorEndpoint> endpoints_;
    Counters counters_;
};

// The endpoint from a TileJSON document fetched from `address`.
std::optional<VectorEndpoint> readTileJson(const std::string& text, const std::string& address, std::string* error);

// Whether a tile of zoom z lies in the bounds (degrees).
bool tileInBounds(const geo::Bounds& b, int z, int x, int y);

}  // namespace corvane::map::tiles
