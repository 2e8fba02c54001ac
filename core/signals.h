#pragma once
// A small reactive library for the board interface: observable values (`Signal`), lazily derived
// values (`Computed`) and side effects (`Effect`) that rerun when what they read changes.
//
// Everything runs on the interface thread; nothing here is thread-safe. Values compare by identity
// (`sameAs` where a type has it, else ==), so setting a board that is the very same value notifies
// nobody. Changes made inside `batch` are seen by effects only when the outermost batch ends, so an
// observer never sees half of a change.
//
// How it works: every node has a version that moves when its value changes. A derived node records
// the versions of what it read; it is recomputed, when read, only if one of those moved. A change
// marks its dependents as possibly outdated and queues the effects among them; queued effects run
// at the end of the outermost batch, and only when something they read really changed.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::board {

namespace reactive {

class Node {
public:
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node();

    std::uint64_t version() const noexcept { return version_; }
    // Brings a derived value up to date; plain signals are always up to date.
    virtual void refresh() {}
    // A source of this node may have changed.
    virtual void notify() {}

    // Called by a read: records this node as a source of the node being computed, if any.
    void track();
    void notifyTargets();

protected:
    friend class Derived;
    std::uint64_t version_ = 0;
    std::vector<Node*> targets_;
    void addTarget(Node* t);
    void removeTarget(Node* t);
};

// A node that reads others: a computed value or an effect.
class Derived : public Node {
public:
    ~Derived() override;

protected:
    struct Source {
        Node* node;
        std::uint64_t version;
    };
    std::vector<Source> sources_;
    bool outdated_ = true;
    bool running_ = false;

    // True when a source moved since the last run (refreshing derived sources first).
    bool sourcesChanged();
    // Runs fn with this node collecting what it reads; replaces the recorded sources.
    void runTracked(const std::function<void()>& fn);
    void unlinkSources();

private:
    friend class Node;
    std::vector<Source> collecting_;
    void collect(Node* source);
};

void startBatch();
void endBatch();
void endBatchQuietly() noexcept;
class EffectNode;
void queueEffect(EffectNode* effect);
void dequeueEffect(EffectNode* effect);
// Bumped by every change to any signal; lets a derived value skip checking its sources.
std::uint64_t globalVersion() noexcept;
void bumpGlobalVersion() noexcept;

template <typename T, typename = void>
struct HasSameAs : std::false_type {};
template <typename T>
struct HasSameAs<T, std::void_t<decltype(std::declval<const T&>().sameAs(std::declval<const T&>()))>> : std::true_type {};

// Identity for types that have it (boards, JSON values), equality for plain values.
template <typename T>
bool same(const T& a, const T& b) {
    if constexpr (HasSameAs<T>::value) {
        return a.sameAs(b);
    } else {
        return a == b;
    }
}

template <typename T>
bool same(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || same(*a, *b);
}

template <typename T>
bool same(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i])) return false;
    }
    return true;
}

template <typename T>
class SignalNode final : public Node {
public:
    explicit SignalNode(T v) : value_(std::move(v)) {}
    const T& get() {
        track();
        return value_;
    }
    const T& peek() const noexcept { return value_; }
    bool set(T v) {
        if (same(value_, v)) return false;
        value_ = std::move(v);
        ++version_;
        bumpGlobalVersion();
        startBatch();
        notifyTargets();
        endBatch();
        return true;
    }

private:
    T value_;
};

template <typename T>
class ComputedNode final : public Derived {
public:
    explicit ComputedNode(std::function<T()> fn) : fn_(std::move(fn)) {}

    const T& get() {
        refresh();
        track();
        return *value_;
    }
    const T& peek() {
        refresh();
        return *value_;
    }

    void refresh() override;
    void notify() override {
        if (outdated_) return;
        outdated_ = true;
        notifyTargets();
    }

private:
    std::function<T()> fn_;
    std::optional<T> value_;
    std::uint64_t seenGlobal_ = 0;
};

void throwCycle();

template <typename T>
void ComputedNode<T>::refresh() {
    if (running_) throwCycle();
    if (value_ && !outdated_) return;
    if (value_ && seenGlobal_ == globalVersion()) {
        outdated_ = false;
        return;
    }
    if (value_ && !sourcesChanged()) {
        outdated_ = false;
        seenGlobal_ = globalVersion();
        return;
    }
    std::optional<T> next;
    runTracked([&] { next.emplace(fn_()); });
    outdated_ = false;
    seenGlobal_ = globalVersion();
    if (!value_ || !same(*value_, *next)) {
        value_ = std::move(next);
        ++version_;
    }
}

class EffectNode final : public Derived {
public:
    // fn may return a clean-up that runs before the next run and on disposal.
    explicit EffectNode(std::function<std::function<void()>()> fn);
    ~EffectNode() override;
    void notify() override;
    // The first run, inside a batch of its own.
    void start();
    void runIfChanged();
    void dispose();
    // Taken off the queue by the flush that runs it.
    void dequeued() noexcept { queued_ = false; }

private:
    std::function<std::function<void()>()> fn_;
    std::function<void()> cleanup_;
    bool disposed_ = false;
    bool queued_ = false;
    void run();
};

}  // namespace reactive

// An observable value. Copies share the one value (a handle, like a reference).
template <typename T>
class Signal {
public:
    explicit Signal(T initial = T{}) : node_(std::make_shared<reactive::SignalNode<T>>(std::move(initial))) {}
    // Reads and records the read in the computed value or effect that is running.
    const T& get() const { return node_->get(); }
    const T& operator()() const { return node_->get(); }
    // Reads without recording.
    const T& peek() const noexcept { return node_->peek(); }
    // True when the value changed (it was not the same as before).
    bool set(T v) const { return node_->set(std::move(v)); }

private:
    std::shared_ptr<reactive::SignalNode<T>> node_;
};

// A value derived from signals and other derived values, computed when first read and again only
// after something it read has changed. Copies share the one value.
template <typename T>
class Computed {
public:
    explicit Computed(std::function<T()> fn) : node_(std::make_shared<reactive::ComputedNode<T>>(std::move(fn))) {}
    const T& get() const { return node_->get(); }
    const T& operator()() const { return node_->get(); }
    const T& peek() const { return node_->peek(); }

private:
    std::shared_ptr<reactive::ComputedNode<T>> node_;
};

// Runs fn now and again whenever something it read changes, until disposed or destroyed. fn may
// return a clean-up function, run before each rerun and at disposal.
class Effect {
public:
    Effect() = default;
    explicit Effect(std::function<void()> fn);
    explicit Effect(std::function<std::function<void()>()> fn);
    Effect(Effect&&) noexcept = default;
    Effect& operator=(Effect&&) noexcept;
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
    ~Effect();
    void dispose();
    explicit operator bool() const noexcept { return node_ != nullptr; }

private:
    std::unique_ptr<reactive::EffectNode> node_;
};

// Runs fn with every change in it seen by effects only at the end of the outermost batch. When fn
// throws, effects still run but their own failures are dropped in favour of fn's. (Explicit
// try/catch rather than a guard's destructor: the em++ build does not run a throwing destructor
// reliably while unwinding.)
template <typename F>
auto batch(F&& fn) -> std::decay_t<std::invoke_result_t<F&>> {
    using R = std::decay_t<std::invoke_result_t<F&>>;
    reactive::startBatch();
    if constexpr (std::is_void_v<R>) {
        try {
            fn();
        } catch (...) {
            reactive::endBatchQuietly();
            throw;
        }
        reactive::endBatch();
    } else {
        std::optional<R> result;
        try {
            result.emplace(fn());
        } catch (...) {
            reactive::endBatchQuietly();
            throw;
        }
        reactive::endBatch();
        return std::move(*result);
    }
}

// Runs fn without recording its reads in the computed value or effect that is running.
void untracked(const std::function<void()>& fn);

}  // namespace corvane::board
