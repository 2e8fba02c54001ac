#pragma once
// The wire shapes between the board UI and the shell: a host command is a name with arguments and
// options (request headers), answered once with a value, raw bytes, nothing or a plain sentence; a
// host event is a name with a JSON payload, sent to the main window only.

#include <QByteArray>
#include <QFuture>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>

#include "core/json.h"

namespace corvane::shell {

// Named arguments (a JSON object, or null for none), or a raw byte body (files_write).
using HostArgs = std::variant<json::Value, QByteArray>;

struct HostOptions {
    // Request headers by lower-case name ("x-corvane-path").
    std::map<std::string, std::string> headers;
};

struct HostReply {
    enum class Kind { Nothing, Value, Bytes, Error };
    Kind kind = Kind::Nothing;
    json::Value value;  // Kind::Value
    QByteArray bytes;   // Kind::Bytes (files_read)
    std::string error;  // Kind::Error: one plain sentence, UTF-8

    static HostReply nothing() { return {}; }
    static HostReply of(json::Value v) {
        HostReply r;
        r.kind = Kind::Value;
        r.value = std::move(v);
        return r;
    }
    static HostReply ofBytes(QByteArray b) {
        HostReply r;
        r.kind = Kind::Bytes;
        r.bytes = std::move(b);
        return r;
    }
    static HostReply failure(std::string message) {
        HostReply r;
        r.kind = Kind::Error;
        r.error = std::move(message);
        return r;
    }
    bool ok() const { return kind != Kind::Error; }
};

using EventHandler = std::function<void(const json::Value& payload)>;

// What the board UI's bridge talks to. Answers and events arrive on the GUI thread, always on a
// later turn of its event loop than the call that caused them.
class HostChannel {
public:
    virtual ~HostChannel() = default;
    virtual QFuture<HostReply> invoke(const std::string& name, HostArgs args, HostOptions options) = 0;
    // Returns a subscription id for `unsubscribe`.
    virtual std::uint64_t subscribe(const std::string& event, EventHandler handler) = 0;
    virtual void unsubscribe(std::uint64_t id) = 0;
};

}  // namespace corvane::shell
