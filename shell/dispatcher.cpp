/*
 * Looks up a host command by name, checks its arguments and runs its handler on the thread its
 * entry asks for, handing the caller a future for the answer. Each invocation gets a Call that
 * shares the promise behind that future, and the call stays alive while a handler or a pending
 * callback holds its CallPtr. Bad arguments, unknown names, exceptions and forgotten answers all
 * end in Call::reply, which posts the first answer to the GUI object's thread. The mutex guards
 * only the table and is never held while a handler runs.
 */
#include "shell/dispatcher.h"

#include <QMetaObject>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>

#include <exception>

namespace corvane::shell {

namespace {

// One static null that outlives the calls, so Call::args() can return a reference even when the
// arguments are raw bytes.
const json::Value& nullValue() {
    static const json::Value v;
    return v;
}

// An empty list passes; a single element of another type, as in ["a", 1], fails the whole list.
bool isStringList(const json::Value& v) {
    if (!v.isArray()) return false;
    for (const auto& e : v.asArray())
        if (!e.isString()) return false;
    return true;
}

// Completes the "must be ..., not ..." message of checkArgs. A new ArgType needs a case here and
// in fits(); without one it reads "a value" here and fits() refuses every argument of that type.
std::string_view typeWords(ArgType t) {
    switch (t) {
        case ArgType::String: return "a string";
        case ArgType::Bool: return "a boolean";
        case ArgType::StringOrNull: return "a string or null";
        case ArgType::Filters: return "a list of file filters";
        case ArgType::List: return "a list";
        case ArgType::Object: return "an object";
        case ArgType::Any: return "a value";
    }
    return "a value";
}

// Null passes only for StringOrNull and Any. For Filters each element needs a string name and a
// list of strings as extensions, which is why the file dialogs can read them without checking
// again; an empty list of filters passes.
bool fits(ArgType t, const json::Value& v) {
    switch (t) {
        case ArgType::String: return v.isString();
        case ArgType::Bool: return v.isBool();
        case ArgType::StringOrNull: return v.isString() || v.isNull();
        case ArgType::List: return v.isArray();
        case ArgType::Object: return v.isObject();
        case ArgType::Any: return true;
        case ArgType::Filters:
            if (!v.isArray()) return false;
            for (const auto& f : v.asArray()) {
                if (!f.isObject() || !f.get("name").isString() || !isStringList(f.get("extensions"))) return false;
            }
            return true;
    }
    return false;
}

}  // namespace

Call::Call(std::string name, HostArgs args, HostOptions options, std::shared_ptr<QPromise<HostReply>> promise,
           QPointer<QObject> gui)
    : name_(std::move(name)),
      args_(std::move(args)),
      options_(std::move(options)),
      promise_(std::move(promise)),
      gui_(std::move(gui)) {}

// Runs when the last CallPtr is released, which for a deferred command may be long after its
// handler returned.
Call::~Call() {
    // A handler that forgot to answer must not leave the caller waiting for ever.
    if (!replied_.load()) reply(HostReply::failure("The command " + name_ + " gave no answer."));
}

const json::Value& Call::args() const {
    if (const auto* v = std::get_if<json::Value>(&args_)) return *v;
    return nullValue();
}

const QByteArray* Call::body() const { return std::get_if<QByteArray>(&args_); }

void Call::reply(HostReply reply) {
    // The atomic exchange lets exactly one caller through when threads race. It also covers a
    // handler that replies and then throws: the failure sent from the catch block in invoke is
    // dropped.
    if (replied_.exchange(true)) return;
    // The posted lambda takes its own share of the promise and does not touch this, because the
    // Call may be gone by the time it runs, surely so when the reply comes from the destructor.
    auto promise = promise_;
    // Always posted, even from the GUI thread: the caller sees the answer on a later turn of the
    // event loop, never inside its own call.
    QMetaObject::invokeMethod(
        gui_.data(),
        [promise, reply = std::move(reply)]() mutable {
            // The result must go in before finish(), since a finished promise takes no more
            // results.
            promise->addResult(std::move(reply));
            promise->finish();
        },
        Qt::QueuedConnection);
}

Dispatcher::Dispatcher(QObject* gui, QThreadPool* pool) : gui_(gui), pool_(pool) {}

// Wraps the handler so that its return value becomes the reply. An exception passes through the
// wrapper to the catch blocks in invoke.
void Dispatcher::add(std::string name, std::vector<ArgSpec> args, RunOn where, SyncHandler handler) {
    addDeferred(std::move(name), std::move(args), where,
                [handler = std::move(handler)](const CallPtr& call) { call->reply(handler(*call)); });
}

void Dispatcher::addDeferred(std::string name, std::vector<ArgSpec> args, RunOn where, Handler handler) {
    // Entries are immutable and shared: replacing a name swaps the pointer, and calls already
    // under way keep the entry they started with.
    auto entry = std::make_shared<const Entry>(Entry{std::move(args), where, std::move(handler)});
    std::lock_guard lock(mutex_);
    table_[std::move(name)] = std::move(entry);
}

bool Dispatcher::has(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return table_.count(name) != 0;
}

std::string Dispatcher::checkArgs(const std::string& command, const HostArgs& args, const std::vector<ArgSpec>& specs) {
    const auto* value = std::get_if<json::Value>(&args);
    if (value == nullptr) {
        // Raw bytes carry no named arguments; the command itself decides what the body means.
        if (specs.empty()) return {};
        return "The command " + command + " needs its arguments as named values, not bytes.";
    }
    if (!value->isNull() && !value->isObject()) return "The command " + command + " needs its arguments as named values.";
    for (const auto& spec : specs) {
        const json::Value* arg = value->find(spec.name);
        if (arg == nullptr) {
            // The one type that may be absent. Arguments that no spec names are not refused.
            if (spec.type == ArgType::StringOrNull) continue;
            return "The command " + command + " is missing the argument " + spec.name + ".";
        }
        if (!fits(spec.type, *arg))
            return "The argument " + spec.name + " of the command " + command + " must be " + std::string(typeWords(spec.type)) +
                   ", not " + std::string(json::typeName(arg->type())) + ".";
    }
    return {};
}

QFuture<HostReply> Dispatcher::invoke(const std::string& name, HostArgs args, HostOptions options) {
    auto promise = std::make_shared<QPromise<HostReply>>();
    promise->start();
    QFuture<HostReply> future = promise->future();

    std::shared_ptr<const Entry> entry;
    {
        // Only the lookup is locked. A handler run at once may therefore call the dispatcher again
        // without deadlocking on this non-recursive mutex.
        std::lock_guard lock(mutex_);
        auto it = table_.find(name);
        if (it != table_.end()) entry = it->second;
    }
    // Must come before the next statement, which moves args into the call. An unknown name still
    // gets a Call, so its failure arrives by the same posted route as other answers.
    const std::string problem = entry ? checkArgs(name, args, entry->args) : "The command " + name + " is not known.";
    auto call = std::make_shared<Call>(name, std::move(args), std::move(options), promise, gui_);
    if (!problem.empty()) {
        call->reply(HostReply::failure(problem));
        return future;
    }
    // Holds the entry and the call until the handler has run. Exceptions are turned into failure
    // replies here, because one escaping into the event loop or a pool thread could end the
    // program.
    auto run = [entry, call]() {
        try {
            entry->handler(call);
        } catch (const std::exception& e) {
            call->reply(HostReply::failure(e.what()));
        } catch (...) {
            call->reply(HostReply::failure("The command " + call->name() + " failed."));
        }
    };
    switch (entry->where) {
        case RunOn::Now: run(); break;
        // Queued even when invoke is called on the GUI thread, so such a handler starts only after
        // invoke has returned the future.
        case RunOn::Gui: QMetaObject::invokeMethod(gui_.data(), run, Qt::QueuedConnection); break;
        case RunOn::Worker: pool_->start(run); break;
    }
    return future;
}

}  // namespace corvane::shell
