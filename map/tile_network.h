#pragma once
// The HTTP client for tiles and TileJSON: one QNetworkAccessManager on a thread of its own.
// http and https only, TLS verified, no cookies, no redirect to a less safe scheme, no
// credentials or referrer, User-Agent "Corvane/{version}", at most 4 requests in flight for the
// map and downloads together, and an answer body capped well above any real tile.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "map/tile_source.h"

class QThread;
class QNetworkAccessManager;

namespace corvane::map::tiles {

constexpr int kMaxInFlight = 4;
constexpr std::int64_t kMaxBodyBytes = 32ll << 20;

class NetworkHttpClient final : public HttpClient {
public:
    explicit NetworkHttpClient(std::string userAgent);
    ~NetworkHttpClient() override;
    HttpResult get(const std::string& url, const AbortFlag& abort) override;

    // The most requests seen in flight at once (for tests and the benchmark).
    int peakInFlight() const;

private:
    std::string userAgent_;
    QThread* thread_ = nullptr;
    QNetworkAccessManager* manager_ = nullptr;  // lives on thread_
    mutable std::mutex mutex_;
    std::condition_variable slot_;
    int inFlight_ = 0, peak_ = 0;
};

// "Corvane/0.3.0".
std::string defaultUserAgent();

// Whether the device is online, from the platform's network information (true when unknown).
bool deviceOnline();

}  // namespace corvane::map::tiles
