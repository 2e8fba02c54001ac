#pragma once
// The shell's shared state objects that are not files or self-test: the close handshake counters,
// the custom menu items and the pending update. They guard themselves; handlers on any thread
// reach them through the application handle.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.h"

namespace corvane::shell {

// Close-request counters and the closing flag.
struct Shell {
    std::atomic<std::uint64_t> requests{0};  // close requests sent to the board UI so far
    std::atomic<std::uint64_t> acked{0};     // value of `requests` at the latest acknowledgement
    std::atomic<bool> closing{false};        // once set, a close is let through; never cleared

    std::uint64_t nextRequest() { return requests.fetch_add(1) + 1; }
    void acknowledge() { acked.store(requests.load()); }
    // True for the caller that set it.
    bool setClosing() { return !closing.exchange(true); }
};

// Custom items of the current native menu bar, by id.
class MenuState {
public:
    void replace(std::map<std::string, json::Value> items) {
        std::lock_guard lock(mutex_);
        items_ = std::move(items);
    }
    std::map<std::string, json::Value> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, json::Value> items_;
};

// The update found by the last check.
class Pending {
public:
    void set(std::optional<json::Value> update) {
        std::lock_guard lock(mutex_);
        update_ = std::move(update);
    }
    std::optional<json::Value> get() const {
        std::lock_guard lock(mutex_);
        return update_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<json::Value> update_;
};

}  // namespace corvane::shell
