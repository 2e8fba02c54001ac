/*
 * Looks a command up in the scripted answers first, then hands it to the inner channel if there is
 * one, and otherwise replies with nothing. Scripted and empty replies arrive through the event
 * loop, so a test has to spin it before the future finishes. Handlers are kept here even when the
 * inner channel has them too, which lets a test send an event without the shell's help.
 */
#pragma once
// A host channel for desktop tests: answers the commands a test scripts (or passes them on to a
// real shell), records every call, and sends events to the subscribers when told.

#include <QPromise>
#include <QTimer>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/host_types.h"

namespace corvane::testing {

class FakeChannel : public shell::HostChannel {
public:
    using Answer = std::function<shell::HostReply(const shell::HostArgs& args)>;

    explicit FakeChannel(shell::HostChannel* inner = nullptr) : inner_(inner) {}

    QFuture<shell::HostReply> invoke(const std::string& name, shell::HostArgs args, shell::HostOptions options) override {
        calls.push_back({name, args});
        auto scripted = answers.find(name);
        if (scripted == answers.end() && inner_) return inner_->invoke(name, std::move(args), std::move(options));
        // The scripted answer runs right here, inside invoke; only the delivery of its reply
        // waits.
        shell::HostReply reply = scripted == answers.end() ? shell::HostReply::nothing() : scripted->second(args);
        // Answered on a later turn of the event loop, as the real shell does.
        auto promise = std::make_shared<QPromise<shell::HostReply>>();
        // The timer's lambda shares ownership of the promise, which would otherwise die when
        // invoke returns, before it has a result.
        promise->start();
        QTimer::singleShot(0, [promise, reply] {
            promise->addResult(reply);
            promise->finish();
        });
        return promise->future();
    }
    std::uint64_t subscribe(const std::string& event, shell::EventHandler handler) override {
        if (inner_) {
            // The handler is copied here because the next line moves it into the local table under
            // the same id.
            const std::uint64_t id = inner_->subscribe(event, handler);
            local_[id] = {event, std::move(handler)};
            return id;
        }
        local_[++next_] = {event, std::move(handler)};
        return next_;
    }
    void unsubscribe(std::uint64_t id) override {
        local_.erase(id);
        if (inner_) inner_->unsubscribe(id);
    }
    void send(const std::string& event, const json::Value& payload) {
        // Walks a copy, so a handler may subscribe or unsubscribe while it runs. One removed
        // during the send is still called in that round.
        auto copy = local_;
        for (auto& [id, sub] : copy)
            if (sub.first == event) sub.second(payload);
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.name);
        return out;
    }
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls) n += c.name == name;
        return n;
    }
    const json::Value& lastArgs(const std::string& name) const {
        static const json::Value none;
        // Newest call first; a call whose arguments are not JSON is passed over in favour of an
        // older one.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->name == name)
                if (const auto* v = std::get_if<json::Value>(&it->args)) return *v;
        return none;
    }

    struct Call {
        std::string name;
        shell::HostArgs args;
    };
    std::vector<Call> calls;
    std::map<std::string, Answer> answers;

private:
    shell::HostChannel* inner_;
    std::map<std::uint64_t, std::pair<std::string, shell::EventHandler>> local_;
    std::uint64_t next_ = 1u << 30;
};

inline FakeChannel::Answer answerWith(json::Value v) {
    return [v](const shell::HostArgs&) { return shell::HostReply::of(v); };
}

}  // namespace corvane::testing
