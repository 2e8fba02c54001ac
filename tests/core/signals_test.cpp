/*
 * Checks reactive signals and a manually advanced clock by counting how often callbacks run and in
 * what order. The signal tests wire Signal, Computed and Effect to local counters or logs, change
 * a source, and compare the record. An Effect runs once as it is constructed, so expected counts
 * and logs include that first run. What an effect captures by reference is declared before it and
 * so outlives it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "core/signals.h"

using namespace corvane::board;
using corvane::json::Value;

TEST(Signals, EqualButDistinctJsonValuesNotifyAndTheSameValueDoesNot) {
    const Value a = Value::object({{"x", 1}});
    const Value b = Value::object({{"x", 1}});  // equal, not the same node
    Signal<Value> s(a);
    int runs = 0;
    Effect e([&] {
        (void)s.get();
        ++runs;
    });
    EXPECT_EQ(runs, 1);
    // set() reports whether the value counted as changed. JSON values are compared by node, so
    // setting `a` again is no change, while the equal `b` is one.
    EXPECT_FALSE(s.set(a));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(s.set(b));
    EXPECT_EQ(runs, 2);
}

TEST(Signals, ComputedIsLazyAndRecomputesOnlyAfterItsSourcesChange) {
    Signal<int> a(1), unrelated(0);
    int computations = 0;
    Computed<int> twice([&] {
        ++computations;
        return a.get() * 2;
    });
    EXPECT_EQ(computations, 0);
    EXPECT_EQ(twice.get(), 2);
    EXPECT_EQ(twice.get(), 2);
    EXPECT_EQ(computations, 1);
    unrelated.set(5);
    EXPECT_EQ(twice.get(), 2);
    EXPECT_EQ(computations, 1);
    a.set(4);
    EXPECT_EQ(computations, 1);  // not until read
    EXPECT_EQ(twice.get(), 8);
    EXPECT_EQ(computations, 2);
}

TEST(Signals, EffectSkipsARerunWhenAComputedItReadsComesOutTheSame) {
    Signal<int> n(2);
    Computed<bool> even([&] { return n.get() % 2 == 0; });
    std::vector<bool> seen;
    // Construction records true for 2. Setting 4 recomputes `even` to true again, which stops
    // there; setting 5 gives false and the second entry.
    Effect e([&] { seen.push_back(even.get()); });
    n.set(4);  // still even: the effect must not run
    n.set(5);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST(Signals, BatchShowsEffectsOnlyTheFinalStateAtTheOutermostEnd) {
    Signal<int> a(0), b(0);
    std::vector<std::pair<int, int>> seen;
    Effect e([&] { seen.emplace_back(a.get(), b.get()); });
    // The effect sees (0,0) at construction and (2,1) at the end; the states (1,0) and (1,1) in
    // between must not show up in `seen`.
    batch([&] {
        a.set(1);
        batch([&] { b.set(1); });
        EXPECT_EQ(seen.size(), 1u);  // the inner batch's end runs nothing
        a.set(2);
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back(), std::make_pair(2, 1));
}

TEST(Signals, BatchReturnsItsValueAndEndsWhenItThrows) {
    Signal<int> a(0);
    int runs = 0;
    Effect e([&] {
        (void)a.get();
        ++runs;
    });
    EXPECT_EQ(batch([&] { return 7; }), 7);
    EXPECT_THROW(batch([&] {
                     a.set(1);
                     throw std::runtime_error("x");
                 }),
                 std::runtime_error);
    EXPECT_EQ(runs, 2);  // the change before the throw was still seen
    a.set(2);            // and batching is over: this runs at once
    EXPECT_EQ(runs, 3);
}

TEST(Signals, EffectFollowsWhatItReadsLastTimeAndCleansUp) {
    Signal<bool> useA(true);
    Signal<int> a(0), b(0);
    std::vector<std::string> log;
    // The returned function is the cleanup: it runs before the next run and on dispose(). Clearing
    // useA swaps the dependency from `a` to `b`, so a.set(5) logs nothing while b.set(7) logs a
    // cleanup and "run 7".
    Effect e(std::function<std::function<void()>()>([&]() -> std::function<void()> {
        const int v = useA.get() ? a.get() : b.get();
        log.push_back("run " + std::to_string(v));
        return [&log] { log.push_back("cleanup"); };
    }));
    useA.set(false);
    a.set(5);  // no longer read
    b.set(7);
    e.dispose();
    b.set(8);
    EXPECT_EQ(log, (std::vector<std::string>{"run 0", "cleanup", "run 0", "cleanup", "run 7", "cleanup"}));
}

TEST(Signals, EffectThatSetsASignalRunsTheDependentEffectAfterIt) {
    Signal<int> source(0), derived(0);
    std::vector<int> seen;
    Effect copy([&] { derived.set(source.get() * 10); });
    Effect watch([&] { seen.push_back(derived.get()); });
    source.set(1);
    EXPECT_EQ(seen, (std::vector<int>{0, 10}));
}

TEST(Signals, DestroyedEffectOrComputedLeavesItsSourcesUsable) {
    Signal<int> s(0);
    int runs = 0;
    {
        Effect e([&] {
            (void)s.get();
            ++runs;
        });
        Computed<int> c([&] { return s.get() + 1; });
        EXPECT_EQ(c.get(), 1);
    }
    s.set(1);
    EXPECT_EQ(runs, 1);
}

TEST(Signals, CyclesAreRefused) {
    // Two effects that keep feeding each other.
    Signal<int> a(0), b(0);
    // ping makes b = a + 1 and the refused effect makes a = b + 1, so the values would climb
    // without settling. The throw comes out of the constructor, whose first run starts the loop.
    Effect ping([&] { b.set(a.get() + 1); });
    Effect pong([&] { (void)b.get(); });
    EXPECT_THROW(Effect([&] { a.set(b.get() + 1); }), std::logic_error);
    std::function<int()> f;
    Computed<int> c([&] { return f(); });
    // Assigned after `c` exists, because each refers to the other; reading `c` then re-enters its
    // own computation.
    f = [&] { return c.get(); };
    EXPECT_THROW(c.get(), std::logic_error);
}

TEST(Signals, UntrackedReadsDoNotSubscribe) {
    Signal<int> a(0), b(0);
    int runs = 0;
    Effect e([&] {
        (void)a.get();
        untracked([&] { (void)b.get(); });
        (void)b.peek();
        ++runs;
    });
    b.set(1);
    EXPECT_EQ(runs, 1);
    a.set(1);
    EXPECT_EQ(runs, 2);
}

TEST(FakeTimeTest, TimersFireInDueOrderAndRestartReplacesTheShot) {
    FakeTime time;
    auto t1 = time.createTimer();
    auto t2 = time.createTimer();
    std::vector<std::string> fired;
    // Each callback logs the clock at its due time, not where advance() stops: t2 reports 100
    // although the step goes to 200. The restart moves t1 from 300 to 200 + 300 = 500, so it is
    // still pending at 450.
    t1->start(300, [&] { fired.push_back("t1@" + std::to_string(time.monotonicMs())); });
    t2->start(100, [&] { fired.push_back("t2@" + std::to_string(time.monotonicMs())); });
    time.advance(200);
    t1->start(300, [&] { fired.push_back("t1@" + std::to_string(time.monotonicMs())); });  // restarted at 200
    time.advance(250);
    EXPECT_TRUE(t1->pending());
    time.advance(50);
    EXPECT_EQ(fired, (std::vector<std::string>{"t2@100", "t1@500"}));
    EXPECT_FALSE(t1->pending());
    t2->start(10, [] {});
    t2.reset();  // a destroyed timer never fires
    EXPECT_EQ(time.pendingTimers(), 0u);
}
