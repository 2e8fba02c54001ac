#pragma once
// The board UI's host bridge: `invoke` a host command and get a future of its answer, `listen` to
// a host event and get a function that ends the subscription. Answers and events arrive on the
// GUI thread, on a later turn of the event loop.

#include <QFuture>
#include <QFutureWatcher>
#include <QtGlobal>
#include <QObject>

#include <functional>
#include <string>

#include "desktop/self_test_page.h"
#include "shell/host_types.h"

namespace corvane::desktop {

using shell::HostArgs;
using shell::HostOptions;
using shell::HostReply;

class Bridge {
public:
    explicit Bridge(shell::HostChannel& channel) : channel_(channel) {}

    QFuture<HostReply> invoke(const std::string& name, HostArgs args = json::Value(), HostOptions options = {}) {
        return channel_.invoke(name, std::move(args), std::move(options));
    }

    // The handler gets the payload alone. Calling the returned function more than once is harmless.
    std::function<void()> listen(const std::string& event, std::function<void(const json::Value&)> handler);

private:
    shell::HostChannel& channel_;
};

// Runs `then` with the future's result on the context's thread once it is ready; never when the
// context is gone by then. Work that ends without an answer, or whose continuation throws, is a
// problem a self-test reports (and the continuation's exception goes no further: it would end
// the event loop).
template <typename T, typename F>
void whenReady(QFuture<T> future, QObject* context, F then) {
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcher<T>::finished, context, [watcher, then]() mutable {
        const bool answered = watcher->future().resultCount() > 0;
        T result = answered ? watcher->result() : T{};
        watcher->deleteLater();
        if (!answered) SelfTestPage::problem("rejection: a piece of work ended without an answer");
        try {
            then(std::move(result));
        } catch (const std::exception& e) {
            qCritical("Asynchronous work failed: %s", e.what());
        }
    });
    watcher->setFuture(future);
}

}  // namespace corvane::desktop
