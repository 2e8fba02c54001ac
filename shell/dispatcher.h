#pragma once
// The one host-command dispatcher: a table keyed by the exact command name. Each entry declares
// its arguments (checked before the command runs, so a command never sees a missing or mistyped
// argument) and where it runs: at once on the calling thread, on the worker pool, or posted to the
// GUI thread (widgets, dialogs). Whatever the entry, the answer is delivered on the GUI thread on a
// later turn of its event loop.

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/host_types.h"

class QThreadPool;
template <typename T>
class QPromise;

namespace corvane::shell {

enum class ArgType {
    String,
    Bool,
    StringOrNull,  // may also be left out
    Filters,       // list of {name: string, extensions: list of strings}
    List,
    Object,
    Any,  // any JSON value, required
};

struct ArgSpec {
    std::string name;
    ArgType type;
};

enum class RunOn { Now, Worker, Gui };

// One call in flight. `reply` may be called from any thread; only the first reply counts.
class Call {
public:
    Call(std::string name, HostArgs args, HostOptions options, std::shared_ptr<QPromise<HostReply>> promise,
         QPointer<QObject> gui);
    ~Call();

    const std::string& name() const { return name_; }
    const json::Value& args() const;  // the named arguments (null when bytes were sent)
    const QByteArray* body() const;   // the raw body, or nullptr when JSON was sent
    const HostOptions& options() const { return options_; }

    const std::string& string(std::string_view key) const { return args().get(key).asString(); }
    bool boolean(std::string_view key) const { return args().get(key).asBool(); }
    const json::Value& value(std::string_view key) const { return args().get(key); }

    void reply(HostReply reply);

private:
    std::string name_;
    HostArgs args_;
    HostOptions options_;
    std::shared_ptr<QPromise<HostReply>> promise_;
    QPointer<QObject> gui_;
    std::atomic<bool> replied_{false};
};
using CallPtr = std::shared_ptr<Call>;

class Dispatcher {
public:
    using Handler = std::function<void(const CallPtr&)>;        // replies when done, maybe later
    using SyncHandler = std::function<HostReply(const Call&)>;  // answers on return

    // `gui` lives on the GUI thread and carries the answers there; `pool` runs Worker entries.
    Dispatcher(QObject* gui, QThreadPool* pool);

    // Registration is open: every subsystem adds its commands to the same table. A second
    // registration of a name replaces the first.
    void add(std::string name, std::vector<ArgSpec> args, RunOn where, SyncHandler handler);
    void addDeferred(std::string name, std::vector<ArgSpec> args, RunOn where, Handler handler);
    bool has(const std::string& name) const;

    QFuture<HostReply> invoke(const std::string& name, HostArgs args, HostOptions options = {});

    // The reason the arguments do not fit the declaration, or empty when they do.
    static std::string checkArgs(const std::string& command, const HostArgs& args, const std::vector<ArgSpec>& specs);

private:
    struct Entry {
        std::vector<ArgSpec> args;
        RunOn where;
        Handler handler;
    };
    QPointer<QObject> gui_;
    QThreadPool* pool_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Entry>> table_;
};

}  // namespace corvane::shell
