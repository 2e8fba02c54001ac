#pragma once
// The shell's shared state objects that are not files or self-test: the close handshake counters,
// the custom menu items and the pending update. They guard themselves; handlers on any thread
// reach them through the application handle.

#include <QAction>
#include <QPointer>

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

// Custom items of the current native menu bar, by id. The actions belong to the bar (on the GUI
// thread); an item of a bar that was replaced reads as gone.
class MenuState {
public:
    using Items = std::map<std::string, QPointer<QAction>>;
    void replace(Items items) {
        std::lock_guard lock(mutex_);
        items_ = std::move(items);
    }
    Items items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }
    QPointer<QAction> find(const std::string& id) const {
        std::lock_guard lock(mutex_);
        auto it = items_.find(id);
        return it == items_.end() ? QPointer<QAction>() : it->second;
    }

private:
    mutable std::mutex mutex_;
    Items items_;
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
    // Takes the waiting release out: installing needs a fresh check after every attempt.
    std::optional<json::Value> take() {
        std::lock_guard lock(mutex_);
        std::optional<json::Value> out = std::move(update_);
        update_.reset();
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::optional<json::Value> update_;
};

}  // namespace corvane::shell
