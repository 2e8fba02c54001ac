/*
 * Turns a layer and a z/x/y into tile bytes, a known empty tile or a failure. tile checks the
 * coordinate, then asks fromPacks and fromNetwork in turn; either returns nullopt to pass the
 * question on. The network step takes its address from the settings, straight from a template or
 * through a TileJSON whose endpoint is kept per address, and sends it through the retry loop. One
 * mutex guards settings and endpoints and is not held during a request; the online flag and the
 * counters are atomics, so several threads can ask at once.
 */
#include "map/tile_source.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <regex>
#include <thread>

#include <QString>
#include <QUrl>

#include "core/number_cast.h"
#include "core/json_parse.h"
#include "map/engine/tile_fetcher.h"
#include "map/offline_estimate.h"
#include "map/world_style.h"

namespace corvane::map::tiles {

namespace {

std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

std::string lowerAscii(std::string s) {
    // Taken as unsigned char because tolower is undefined for the negative values a plain char can
    // hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return s;
}

// Leaves out query and fragment, so elevationSource still finds ".png" at the end of a path
// followed by "?k=1".
std::string pathOf(const std::string& url) {
    const QUrl u(QString::fromStdString(url));
    return u.path(QUrl::FullyEncoded).toStdString();
}

class RealWaiter final : public Waiter {
public:
    // A monotonic clock: setting the system time neither stretches nor cuts a wait. The value only
    // has meaning against other values from nowMs.
    std::int64_t nowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    bool sleepUntil(std::int64_t ms, const AbortFlag& abort) override {
        // Sleeps in slices of at most 50 ms so that an abort is noticed soon: 120 ms becomes about
        // 50, 50 and 20. A time already past skips the loop, but the flag still decides the
        // result.
        while (nowMs() < ms) {
            if (aborted(abort)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::int64_t>(50, ms - nowMs())));
        }
        return !aborted(abort);
    }
    double random() override {
        // One engine per thread, so workers drawing jitter at the same time need no lock.
        thread_local std::mt19937_64 engine{std::random_device{}()};
        return std::uniform_real_distribution<double>(0, 1)(engine);
    }
};

}  // namespace

std::string TileSettings::vectorAddress() const {
    const std::string t = trimmed(vectorTileJson);
    return t.empty() ? kDefaultVectorTileJson : t;
}
std::string TileSettings::demAddress() const {
    const std::string t = trimmed(demUrl);
    return t.empty() ? kDefaultDemUrl : t;
}

std::string hostOf(const std::string& url) {
    const QUrl u(QString::fromStdString(url));
    return u.host().toLower().toStdString();
}

bool isFetchableAddress(const std::string& url) {
    const QUrl u(QString::fromStdString(url));
    const QString scheme = u.scheme().toLower();
    return (scheme == "http" || scheme == "https") && !u.host().isEmpty();
}

// Compares hosts, not whole addresses, so another path on the same host also counts as the default
// service.
bool onDefaultVectorService(const std::string& url) {
    const std::string h = hostOf(url);
    return !h.empty() && h == hostOf(kDefaultVectorTileJson);
}
bool onDefaultElevationService(const std::string& url) {
    const std::string h = hostOf(url);
    return !h.empty() && h == hostOf(kDefaultDemUrl);
}

ElevationSource elevationSource(const std::string& demUrl) {
    ElevationSource s;
    s.tiles = demUrl;
    const std::string path = pathOf(demUrl);
    s.format = path.size() >= 4 && lowerAscii(path.substr(path.size() - 4)) == ".png" ? "png" : "webp";
    if (onDefaultElevationService(demUrl)) {
        s.name = "Mapterhorn";
        s.attribution = "© Mapterhorn";
    } else if (demUrl.find(kTerrainTilesMarker) != std::string::npos) {
        // Only this branch departs from the struct's zoom 12 and 512 pixels. The format is set
        // outright, whatever ending the path has.
        s.name = "Terrain Tiles";
        s.attribution = "Terrain Tiles: Mapzen, AWS Open Data";
        s.maxZoom = 15;
        s.tileSize = 256;
        s.format = "png";
    } else {
        const std::string host = hostOf(demUrl);
        s.name = host.empty() ? "Elevation" : host;
        s.attribution = host.empty() ? "" : "Elevation: " + host;
    }
    return s;
}

std::string providerName(const std::string& vectorAddress) {
    if (onDefaultVectorService(vectorAddress)) return "OpenFreeMap";
    const std::string h = hostOf(vectorAddress);
    return h.empty() ? "custom tiles" : h;
}

// Drops a header that promises clearly more than arrived. For a body of 900 bytes the limit is
// 1.01 × 900 + 64 = 973, so 950 is kept and 1000 gives none.
std::optional<std::int64_t> plausibleLength(std::optional<std::int64_t> header, std::size_t bodyLength) {
    if (!header || *header <= 0) return std::nullopt;
    if (static_cast<double>(*header) > 1.01 * static_cast<double>(bodyLength) + 64) return std::nullopt;
    return header;
}

Waiter& realWaiter() {
    static RealWaiter w;
    return w;
}

// Makes up to policy.attempts requests and returns the first answer not worth repeating, which may
// be a 404 as well as a 200. When the attempts run out, the last answer comes back with an error
// text that callers can show.
HttpResult fetchWithRetry(HttpClient& client, const std::string& url, const AbortFlag& abort, Waiter& waiter,
                          RetryPolicy policy) {
    HttpResult last;
    last.error = "The tile could not be fetched.";
    double backoff = static_cast<double>(policy.backoffMs);
    for (int attempt = 1; attempt <= policy.attempts; ++attempt) {
        if (aborted(abort)) {
            last.wasAborted = true;
            return last;
        }
        HttpResult r = client.get(url, abort);
        // Tested before the status, because an aborted request often has status 0 and would
        // otherwise be retried.
        if (r.wasAborted) return r;
        const bool retry = r.status == 0 || r.status == 429 || r.status >= 500;
        if (!retry) return r;
        last = r;
        if (last.status != 0) last.error = "The map server answered " + std::to_string(last.status) + ".";
        else if (last.error.empty()) last.error = "The tile could not be fetched.";
        // No wait follows the final attempt, since nothing would come after it.
        if (attempt == policy.attempts) break;
        const double jitter = 0.75 + 0.5 * waiter.random();
        // With a backoff of 600 the first wait is 450 to 750 ms and the second 900 to 1500. A
        // Retry-After of 5 raises either to 5000 ms, and one of 120 is cut to 30000.
        const double waitMs = std::min(30000.0, std::max(r.retryAfter.value_or(0) * 1000, backoff * jitter));
        backoff *= 2;
        if (!waiter.sleepUntil(waiter.nowMs() + static_cast<std::int64_t>(waitMs), abort)) {
            last.wasAborted = true;
            return last;
        }
    }
    return last;
}

// The deepest zoom a TileJSON may offer: the map itself goes no deeper.
constexpr int kMaxTileJsonZoom = 22;

// Takes the first entry of "tiles" and needs a {z} in it, resolves it against the document's own
// address, and fills the rest with fallbacks. A null error is allowed; the message is then
// dropped.
std::optional<VectorEndpoint> readTileJson(const std::string& text, const std::string& address, std::string* error) {
    const auto v = json::parse(text);
    const json::Value& first = v ? (*v).get("tiles")[0] : json::Value();
    if (!v || !first.isString() || first.asString().find("{z}") == std::string::npos) {
        if (error) *error = "The TileJSON has no tile address.";
        return std::nullopt;
    }
    QString resolved = QUrl(QString::fromStdString(address))
                           .resolved(QUrl(QString::fromStdString(first.asString())))
                           .toString(QUrl::FullyEncoded);
    // Full encoding turns the braces into %7B and %7D, and fillTemplate needs the placeholders in
    // plain form, so they are put back.
    resolved.replace("%7B", "{", Qt::CaseInsensitive).replace("%7D", "}", Qt::CaseInsensitive);
    VectorEndpoint e;
    e.tiles = resolved.toStdString();
    // Checked after resolving, since a relative entry gets its scheme and host only then, and an
    // absolute one brings its own.
    if (!isFetchableAddress(e.tiles)) {
        if (error) *error = "The TileJSON has no tile address.";
        return std::nullopt;
    }
    e.minZoom = v->get("minzoom").isNumber() ? clampedInteger(v->get("minzoom").asNumber(), 0, kMaxTileJsonZoom) : 0;
    // minZoom is the lower bound here and so has to be set first: minzoom 5 with maxzoom 3 gives 5
    // to 5. Without a maxzoom the result is 14, or minZoom where that is deeper.
    e.maxZoom = v->get("maxzoom").isNumber() ? clampedInteger(v->get("maxzoom").asNumber(), e.minZoom, kMaxTileJsonZoom)
                                             : std::max(e.minZoom, 14);
    e.name = v->get("name").isString() ? v->get("name").asString() : hostOf(address);
    e.attribution = onDefaultVectorService(address) ? world::attribution(true, "")
                                                    : packs::plainAttribution(v->get("attribution").stringOr(""));
    static const std::regex kVersion(R"(^\d{8}(_\d{6}_[a-z]+)?$)");
    const QStringList segments = QUrl(QString::fromStdString(e.tiles)).path().split('/');
    // The first path segment of eight digits, alone or followed by a part such as "_123456_ab",
    // becomes the version; with none it stays empty.
    for (const QString& seg : segments) {
        if (std::regex_match(seg.toStdString(), kVersion)) {
            e.version = seg.toStdString();
            break;
        }
    }
    e.vectorLayers = v->get("vector_layers");
    return e;
}

bool tileInBounds(const geo::Bounds& b, int z, int x, int y) {
    const offline::TileRange r = offline::tileRange(b, z);
    // A negative x or y turns into a huge unsigned number and so falls outside the range.
    return static_cast<std::uint32_t>(x) >= r.minX && static_cast<std::uint32_t>(x) <= r.maxX &&
           static_cast<std::uint32_t>(y) >= r.minY && static_cast<std::uint32_t>(y) <= r.maxY;
}

TileSourceChain::TileSourceChain(packs::PackLibrary& library, HttpClient& http, Waiter& waiter)
    : library_(library), http_(http), waiter_(waiter) {}

void TileSourceChain::setSettings(const TileSettings& s) {
    std::lock_guard lock(mutex_);
    settings_ = s;
    endpoints_.clear();
}

TileSettings TileSourceChain::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void TileSourceChain::setOnline(bool online) {
    // The exchange tells whether the state really changed, so repeated reports of the same state
    // keep the cached endpoints.
    if (online_.exchange(online) != online) dropCaches();
}

bool TileSourceChain::mayFetch() const { return !settings().offlineOnly && online_.load(); }

void TileSourceChain::dropCaches() {
    std::lock_guard lock(mutex_);
    endpoints_.clear();
}

ElevationSource TileSourceChain::elevation() const { return elevationSource(settings().demAddress()); }

// Looks in the cache, then builds the endpoint without holding the lock, so a slow server doesn't
// block settings or other tiles. Two threads may therefore fetch the same TileJSON; both store
// under the same address, and the later one stays.
std::optional<VectorEndpoint> TileSourceChain::vectorEndpoint(const AbortFlag& abort, std::string* error) {
    const std::string address = settings().vectorAddress();
    {
        std::lock_guard lock(mutex_);
        if (auto it = endpoints_.find(address); it != endpoints_.end()) return it->second;
    }
    if (!isFetchableAddress(address)) {
        if (error) *error = "The map tile address must start with http:// or https://.";
        return std::nullopt;
    }
    VectorEndpoint e;
    // An address with {z} is itself the tile template: nothing is fetched, and the zoom range
    // stays at the struct's 0 to 14.
    if (address.find("{z}") != std::string::npos) {
        e.tiles = address;
        e.name = hostOf(address);
        e.attribution = hostOf(address);
    } else {
        const HttpResult r = fetchWithRetry(http_, address, abort, waiter_, {2, 600});
        if (r.wasAborted) {
            if (error) *error = "Aborted";
            return std::nullopt;
        }
        if (r.status != 200) {
            if (error) *error = r.status ? "The map server answered " + std::to_string(r.status) + "." : r.error;
            return std::nullopt;
        }
        auto parsed = readTileJson(r.body, address, error);
        if (!parsed) return std::nullopt;
        e = std::move(*parsed);
    }
    std::lock_guard lock(mutex_);
    endpoints_[address] = e;
    return e;
}

std::optional<TileAnswer> TileSourceChain::fromPacks(Layer layer, int z, int x, int y, const AbortFlag& abort) {
    auto list = library_.list();
    std::vector<std::shared_ptr<const packs::Pack>> ordered(list->begin(), list->end());
    // Complete packs move to the front, and the stable partition keeps the library's order within
    // both groups. The copied pointers keep the packs alive during the loop.
    std::stable_partition(ordered.begin(), ordered.end(), [](const auto& p) { return p->manifest.complete; });
    bool knownEmpty = false;
    for (const auto& p : ordered) {
        if (aborted(abort)) return TileAnswer{TileAnswer::Outcome::Aborted, {}, TileAnswer::From::Pack, {}, {}};
        const packs::Manifest& m = p->manifest;
        const auto& info = layer == Layer::Dem ? m.dem : m.basemap;
        const auto& archive = layer == Layer::Dem ? p->dem : p->basemap;
        if (!info || !archive) continue;
        if (layer == Layer::Basemap && info->schema != "openmaptiles") continue;
        if (z < info->minZoom || z > info->maxZoom || !tileInBounds(m.bounds, z, x, y)) continue;
        std::string bytes, error;
        const auto status = archive->tile(z, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), bytes, &error);
        // A read error proves nothing about the tile, so the pack doesn't count as knowing it is
        // empty, and the next one is asked.
        if (status == engine::pmtiles::Archive::Status::Error) continue;
        if (status == engine::pmtiles::Archive::Status::Found && !bytes.empty()) {
            ++counters_.pack;
            return TileAnswer{TileAnswer::Outcome::Found, std::move(bytes), TileAnswer::From::Pack, m.id, {}};
        }
        // A complete region pack that covers the tile but has no bytes for it settles that the
        // tile is empty. A later pack may still supply bytes, so this is only remembered until the
        // loop ends. The answer then is Found without bytes, which spares the network request.
        if (m.complete && m.kind == "region") knownEmpty = true;
    }
    if (knownEmpty) {
        ++counters_.pack;
        return TileAnswer{TileAnswer::Outcome::Found, std::nullopt, TileAnswer::From::Pack, {}, {}};
    }
    return std::nullopt;
}

std::optional<TileAnswer> TileSourceChain::fromNetwork(Layer layer, int z, int x, int y, const AbortFlag& abort) {
    std::string url;
    if (layer == Layer::Dem) {
        const ElevationSource s = elevation();
        if (z > s.maxZoom || !isFetchableAddress(s.tiles)) return std::nullopt;
        url = engine::fillTemplate(s.tiles, z, x, y);
    } else {
        std::string error;
        const auto e = vectorEndpoint(abort, &error);
        // A failed or aborted endpoint lookup also ends in nullopt; tile looks at the flag
        // afterwards to tell the two apart.
        if (!e || z < e->minZoom || z > e->maxZoom) return std::nullopt;
        url = engine::fillTemplate(e->tiles, z, x, y);
    }
    const HttpResult r = fetchWithRetry(http_, url, abort, waiter_, {2, 600});
    if (r.wasAborted) return TileAnswer{TileAnswer::Outcome::Aborted, {}, TileAnswer::From::Network, {}, {}};
    if (r.status == 200 && !r.body.empty()) {
        ++counters_.network;
        return TileAnswer{TileAnswer::Outcome::Found, r.body, TileAnswer::From::Network, {}, {}};
    }
    // 204 and 404 are definite answers that no tile exists, so they give Found without bytes.
    // Statuses such as 403, or a 500 that outlasted the retries, fall through and make the tile
    // unavailable.
    if (r.status == 200 || r.status == 204 || r.status == 404) {
        ++counters_.network;
        return TileAnswer{TileAnswer::Outcome::Found, std::nullopt, TileAnswer::From::Network, {}, {}};
    }
    return std::nullopt;
}

TileAnswer TileSourceChain::tile(Layer layer, int z, int x, int y, const AbortFlag& abort) {
    // Zoom z has 2^z tiles per side: at zoom 3, x and y run from 0 to 7. A zoom below 0 or above
    // 30 gives n = 0 and is refused, which also keeps the shift in range.
    const std::uint32_t n = z >= 0 && z < 31 ? (1u << z) : 0;
    if (n == 0 || x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= n || static_cast<std::uint32_t>(y) >= n) {
        ++counters_.unavailable;
        return TileAnswer{TileAnswer::Outcome::Unavailable, {}, TileAnswer::From::Pack, {}, "No tile"};
    }
    if (auto a = fromPacks(layer, z, x, y, abort)) return *a;
    if (mayFetch()) {
        if (auto a = fromNetwork(layer, z, x, y, abort)) return *a;
    }
    // Catches an abort that the network step reported as nullopt, so it isn't counted as an
    // unavailable tile.
    if (aborted(abort)) return TileAnswer{TileAnswer::Outcome::Aborted, {}, TileAnswer::From::Pack, {}, {}};
    ++counters_.unavailable;
    const std::string name = layer == Layer::Dem ? "dem" : "basemap";
    return TileAnswer{TileAnswer::Outcome::Unavailable,
                      {},
                      TileAnswer::From::Pack,
                      {},
                      "No " + name + " tile " + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y)};
}

}  // namespace corvane::map::tiles
