/*
 * Subscribes a handler to a host event and returns a function whose copies share one flag, so the
 * first call alone unsubscribes.
 */
#include "desktop/bridge.h"

#include <memory>

namespace corvane::desktop {

std::function<void()> Bridge::listen(const std::string& event, std::function<void(const json::Value&)> handler) {
    const std::uint64_t id = channel_.subscribe(event, std::move(handler));
    auto done = std::make_shared<bool>(false);
    return [this, id, done] {
        if (*done) return;
        *done = true;
        channel_.unsubscribe(id);
    };
}

}  // namespace corvane::desktop
