#pragma once
// Host events to the main window's board UI. `send` may be called from any thread; handlers run on
// the GUI thread, on a later turn of its event loop, in the order the events were sent. While no
// main window exists, events are dropped (they are addressed to that window only).

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/host_types.h"

namespace corvane::shell {

class EventHub {
public:
    explicit EventHub(QObject* gui);

    // Where events go: delivery happens only while this says a main window exists.
    void setTarget(std::function<bool()> windowExists);

    void send(std::string event, json::Value payload = {});

    std::uint64_t subscribe(std::string event, EventHandler handler);
    void unsubscribe(std::uint64_t id);

private:
    void deliver(const std::string& event, const json::Value& payload);

    struct Subscription {
        std::uint64_t id;
        std::string event;
        std::shared_ptr<EventHandler> handler;
    };
    QPointer<QObject> gui_;
    std::mutex mutex_;
    std::function<bool()> windowExists_;
    std::vector<Subscription> subscriptions_;
    std::uint64_t nextId_ = 1;
};

}  // namespace corvane::shell
