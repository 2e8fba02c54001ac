#include "shell/event_hub.h"

#include <QMetaObject>

#include <algorithm>

namespace corvane::shell {

EventHub::EventHub(QObject* gui) : gui_(gui) {}

void EventHub::setTarget(std::function<bool()> windowExists) {
    std::lock_guard lock(mutex_);
    windowExists_ = std::move(windowExists);
}

void EventHub::send(std::string event, json::Value payload) {
    // Posted events from one thread keep their order; the GUI thread's queue orders the rest.
    QMetaObject::invokeMethod(
        gui_.data(), [this, event = std::move(event), payload = std::move(payload)]() { deliver(event, payload); },
        Qt::QueuedConnection);
}

void EventHub::deliver(const std::string& event, const json::Value& payload) {
    std::vector<std::pair<std::uint64_t, std::shared_ptr<EventHandler>>> handlers;
    {
        std::lock_guard lock(mutex_);
        if (windowExists_ && !windowExists_()) return;
        for (const auto& s : subscriptions_)
            if (s.event == event) handlers.emplace_back(s.id, s.handler);
    }
    // Called outside the lock: a handler may subscribe, unsubscribe or invoke commands. One that
    // was unsubscribed by an earlier handler of this same event is skipped.
    for (const auto& [id, handler] : handlers) {
        bool live = false;
        {
            std::lock_guard lock(mutex_);
            for (const auto& s : subscriptions_) live = live || s.id == id;
        }
        if (live) (*handler)(payload);
    }
}

std::uint64_t EventHub::subscribe(std::string event, EventHandler handler) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    subscriptions_.push_back({id, std::move(event), std::make_shared<EventHandler>(std::move(handler))});
    return id;
}

void EventHub::unsubscribe(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    subscriptions_.erase(
        std::remove_if(subscriptions_.begin(), subscriptions_.end(), [id](const Subscription& s) { return s.id == id; }),
        subscriptions_.end());
}

}  // namespace corvane::shell
