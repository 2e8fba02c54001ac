/*
 * Runs the dependency graph behind signals, computed values and effects. A read reaches track(),
 * which records the node in whichever Derived is the current collector, and runTracked() turns
 * those records into links in both directions once the function ends. A write goes the other way:
 * notifyTargets() marks dependents, effects among them join one queue, and closing the outermost
 * batch drains it in rounds. The collector, queue and batch depth live in one shared State, so
 * each startBatch() needs its matching end call, on failure paths too.
 */
#include "core/signals.h"

#include <algorithm>
#include <stdexcept>

namespace corvane::board {
namespace reactive {

namespace {

// The interface thread's reactive state.
struct State {
    int batchDepth = 0;
    std::vector<EffectNode*> queue;
    Derived* collector = nullptr;
    std::uint64_t globalVersion = 1;
};

State& state() {
    static State s;
    return s;
}

// Effects that keep changing what they read would loop for ever; after this many rounds of the
// queue the change is refused as a cycle.
constexpr int kMaxFlushRounds = 1000;

}  // namespace

void throwCycle() { throw std::logic_error("signals: a value depends on itself"); }

std::uint64_t globalVersion() noexcept { return state().globalVersion; }
void bumpGlobalVersion() noexcept { ++state().globalVersion; }

Node::~Node() {
    // The cast holds because only runTracked() adds targets, and it passes a Derived. Links are
    // raw pointers, so each dependent must forget this node here or it would later refresh freed
    // memory.
    for (Node* t : targets_) {
        auto* d = static_cast<Derived*>(t);
        auto& src = d->sources_;
        src.erase(std::remove_if(src.begin(), src.end(), [&](const Derived::Source& s) { return s.node == this; }), src.end());
        auto& col = d->collecting_;
        col.erase(std::remove_if(col.begin(), col.end(), [&](const Derived::Source& s) { return s.node == this; }), col.end());
    }
}

void Node::track() {
    Derived* c = state().collector;
    if (c && c != this) c->collect(this);
}

void Node::notifyTargets() {
    if (targets_.empty()) return;
    if (targets_.size() == 1) {
        targets_.front()->notify();
        return;
    }
    // Walks a copy, so a change to targets_ during the calls cannot invalidate the loop.
    const std::vector<Node*> targets = targets_;
    for (Node* t : targets) t->notify();
}

// Keeps entries unique, which removeTarget() relies on: it erases one match and stops.
void Node::addTarget(Node* t) {
    if (std::find(targets_.begin(), targets_.end(), t) == targets_.end()) targets_.push_back(t);
}

void Node::removeTarget(Node* t) {
    auto it = std::find(targets_.begin(), targets_.end(), t);
    if (it != targets_.end()) targets_.erase(it);
}

Derived::~Derived() { unlinkSources(); }

void Derived::unlinkSources() {
    for (const Source& s : sources_) s.node->removeTarget(this);
    sources_.clear();
}

// Keeps the version seen at the first read. If a source moves from 3 to 4 later in the same run,
// the recorded 3 makes the next sourcesChanged() answer true.
void Derived::collect(Node* source) {
    for (const Source& s : collecting_) {
        if (s.node == source) return;
    }
    collecting_.push_back({source, source->version()});
}

// Checks sources in the order they were read and stops at the first that moved, so a computed
// value read only behind a changed condition is not recomputed needlessly.
bool Derived::sourcesChanged() {
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        Node* n = sources_[i].node;
        const std::uint64_t seen = sources_[i].version;
        n->refresh();
        // refresh() may have dropped sources (a node destroyed meanwhile); re-check the bounds.
        if (i >= sources_.size() || sources_[i].node != n) return true;
        if (n->version() != seen) return true;
    }
    return false;
}

void Derived::runTracked(const std::function<void()>& fn) {
    State& st = state();
    Derived* previous = st.collector;
    std::vector<Source> saved = std::move(collecting_);
    collecting_.clear();
    st.collector = this;
    running_ = true;
    // Runs on success and on failure alike. Old links go before the new list replaces them, so
    // sources no longer read stop notifying. After a throw, the sources read so far stay linked,
    // and a change to one can run a failed effect again.
    auto finish = [&] {
        running_ = false;
        st.collector = previous;
        for (const Source& s : sources_) s.node->removeTarget(this);
        sources_ = std::move(collecting_);
        collecting_ = std::move(saved);
        for (const Source& s : sources_) s.node->addTarget(this);
    };
    try {
        fn();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

namespace {

void flush(bool quiet) {
    State& st = state();
    // Running effects counts as being inside a batch, so that the changes they make queue further
    // effects for the next round instead of running them re-entrantly.
    ++st.batchDepth;
    std::exception_ptr first;
    int rounds = 0;
    while (!st.queue.empty()) {
        // A thousand rounds may run; the next one drops what is queued and restores the depth
        // before reporting, so later batches still start from a sound count.
        if (++rounds > kMaxFlushRounds) {
            for (EffectNode* e : st.queue) e->dequeued();
            st.queue.clear();
            --st.batchDepth;
            if (quiet) return;
            throwCycle();
        }
        std::vector<EffectNode*> round;
        round.swap(st.queue);
        for (std::size_t i = 0; i < round.size(); ++i) {
            EffectNode* e = round[i];
            if (!e) continue;  // disposed while queued
            // Cleared before the run, so that a change the effect makes to its own sources can
            // queue it again for the next round.
            e->dequeued();
            try {
                e->runIfChanged();
            } catch (...) {
                // One failing effect does not stop the others; the first exception is kept and
                // rethrown once the queue is empty.
                if (!first) first = std::current_exception();
            }
        }
    }
    --st.batchDepth;
    if (first && !quiet) std::rethrow_exception(first);
}

}  // namespace

void startBatch() { ++state().batchDepth; }

// Only the outermost call flushes. During a flush the depth is already 1, so a set() inside an
// effect goes to 2 and back to 1 without starting a nested flush.
void endBatch() {
    State& st = state();
    if (st.batchDepth > 1) {
        --st.batchDepth;
        return;
    }
    st.batchDepth = 0;
    if (!st.queue.empty()) flush(false);
}

// For callers already passing on an exception: effects still run, but their failures are swallowed
// so the first one survives.
void endBatchQuietly() noexcept {
    State& st = state();
    if (st.batchDepth > 1) {
        --st.batchDepth;
        return;
    }
    st.batchDepth = 0;
    try {
        if (!st.queue.empty()) flush(true);
    } catch (...) {}
}

void queueEffect(EffectNode* effect) { state().queue.push_back(effect); }

void dequeueEffect(EffectNode* effect) {
    // Blank the entry rather than erase it: a flush may be walking the list being changed.
    for (EffectNode*& e : state().queue) {
        if (e == effect) e = nullptr;
    }
}

EffectNode::EffectNode(std::function<std::function<void()>()> fn) : fn_(std::move(fn)) {}

EffectNode::~EffectNode() { dispose(); }

void EffectNode::start() {
    startBatch();
    try {
        run();
    } catch (...) {
        endBatchQuietly();
        throw;
    }
    endBatch();
}

// The queued_ flag allows one queue entry per effect, however many of its sources change in a
// batch.
void EffectNode::notify() {
    if (queued_ || disposed_) return;
    queued_ = true;
    queueEffect(this);
}

// Being queued only means something may have changed. A computed source that comes out the same
// keeps its version and causes no run, while a signal set from 1 to 2 and back has moved twice and
// does.
void EffectNode::runIfChanged() {
    if (disposed_) return;
    if (sourcesChanged()) run();
}

void EffectNode::run() {
    if (running_) throwCycle();
    if (cleanup_) {
        // Moved out before the call, so a clean-up that throws cannot run a second time. It runs
        // untracked to keep its reads from becoming sources of an enclosing computation.
        auto c = std::move(cleanup_);
        cleanup_ = nullptr;
        untracked(c);
    }
    runTracked([this] { cleanup_ = fn_(); });
}

void EffectNode::dispose() {
    if (disposed_) return;
    // Set first, so a clean-up that calls dispose() again returns at once.
    disposed_ = true;
    if (queued_) {
        dequeueEffect(this);
        queued_ = false;
    }
    unlinkSources();
    if (cleanup_) {
        auto c = std::move(cleanup_);
        cleanup_ = nullptr;
        untracked(c);
    }
}

}  // namespace reactive

Effect::Effect(std::function<void()> fn)
    : Effect(std::function<std::function<void()>()>([f = std::move(fn)]() -> std::function<void()> {
          f();
          // An empty function tests false, so run() and dispose() skip the clean-up step.
          return {};
      })) {}

Effect::Effect(std::function<std::function<void()>()> fn) : node_(std::make_unique<reactive::EffectNode>(std::move(fn))) {
    node_->start();
}

Effect& Effect::operator=(Effect&& other) noexcept {
    if (this != &other) {
        // Destroys the old effect, clean-up included, before taking over the new one.
        node_.reset();
        node_ = std::move(other.node_);
    }
    return *this;
}

Effect::~Effect() = default;

void Effect::dispose() {
    if (node_) node_->dispose();
}

void untracked(const std::function<void()>& fn) {
    auto& st = reactive::state();
    reactive::Derived* previous = st.collector;
    // With no collector, track() records nothing; the previous one is restored even when fn
    // throws.
    st.collector = nullptr;
    try {
        fn();
    } catch (...) {
        st.collector = previous;
        throw;
    }
    st.collector = previous;
}

}  // namespace corvane::board
