// The store on a large board: committing a one-item edit, and undo/redo. Both must cost the
// changed records, not the board. Allocations are counted by replacing the global operator new.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "board/board.h"
#include "core/clock.h"
#include "board/item_ops.h"
#include "board/store.h"

namespace {
// A running total of bytes requested, which frees do not reduce. The difference between two
// readings is therefore what a step allocated, not what it kept. Relaxed order is enough, since no
// other data depends on the count.
std::atomic<std::size_t> gAllocatedBytes{0};
}

// Replaces the operator for the whole program, and the default array form ends up here too. Direct
// malloc calls and over-aligned new are not counted. malloc(0) may return null, which would look
// like a failure, so a request for 0 bytes asks for 1.
void* operator new(std::size_t n) {
    gAllocatedBytes.fetch_add(n, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Memory from malloc has to go back through free, so the plain and sized forms are both replaced
// along with new.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace corvane::board;

// Items are named i0 to i(items - 1). The benchmarks edit i5000, so they need at least 5,001
// items; with 10,000 it sits in the middle of the list, at [0.5, 1].
Board largeBoard(int items) {
    NewBoardOptions o;
    o.id = "bench";
    o.now = std::string("2026-06-01T08:00:00.000Z");
    Board b = newBoard(o);
    corvane::json::Array list;
    for (int i = 0; i < items; ++i) {
        list.push_back(corvane::json::Value::object({
            {"id", corvane::json::Value("i" + std::to_string(i))},
            {"kind", corvane::json::Value("label")},
            {"darv", corvane::json::Value("t1")},
            {"text", corvane::json::Value("Label")},
            {"at", corvane::json::Value(corvane::json::Array{corvane::json::Value(i * 1e-4), corvane::json::Value(1)})},
        }));
    }
    return Board(b.value().with("items", corvane::json::Value(std::move(list))));
}

void BM_CommitOneItemEdit(benchmark::State& state) {
    FakeTime time;
    BoardStore store(time);
    store.loadIntoStore(largeBoard(static_cast<int>(state.range(0))));
    int n = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A different text each round, so every commit is a real change. It is made before the
        // first reading, which keeps its own allocation out of the count; the patch built inside
        // the commit is counted.
        const std::string text = std::to_string(++n);
        const std::size_t before = gAllocatedBytes.load();
        store.commit([&](const Board& b) { return updateItem(b, "i5000", Patch{{"text", corvane::json::Value(text)}}); });
        bytes += gAllocatedBytes.load() - before;
        time.advance(10);
    }
    state.counters["bytes/step"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CommitOneItemEdit)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The edit alone, without the store: what a commit adds is the history step and the stamp.
void BM_UpdateOneItem(benchmark::State& state) {
    // Each round edits this same starting board and drops the result, whereas the edits in
    // BM_CommitOneItemEdit build on one another.
    const Board board = largeBoard(static_cast<int>(state.range(0)));
    int n = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = std::to_string(++n);
        const std::size_t before = gAllocatedBytes.load();
        Board next = updateItem(board, "i5000", Patch{{"text", corvane::json::Value(text)}});
        benchmark::DoNotOptimize(next);
        bytes += gAllocatedBytes.load() - before;
    }
    state.counters["bytes/step"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UpdateOneItem)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_UndoRedo(benchmark::State& state) {
    FakeTime time;
    BoardStore store(time);
    store.loadIntoStore(largeBoard(static_cast<int>(state.range(0))));
    // Builds up the history to walk through. These commits are neither timed nor counted.
    for (int i = 0; i < 120; ++i) {
        store.commit([&](const Board& b) {
            return updateItem(b, "i5000", Patch{{"text", corvane::json::Value(std::to_string(i))}});
        });
    }
    std::size_t bytes = 0;
    bool back = true;
    for (auto _ : state) {
        const std::size_t before = gAllocatedBytes.load();
        // Walks back through the history one step per round, then forward again, turning at each
        // end. With three steps held, that is three undos, three redos and so on. The checks below
        // turn as soon as an end is reached, so the next round has a step to take; a call that
        // still finds none also turns the direction.
        if (back ? !store.undo() : !store.redo()) back = !back;
        bytes += gAllocatedBytes.load() - before;
        if (!store.canUndo()) back = false;
        if (!store.canRedo()) back = true;
    }
    state.counters["bytes/step"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UndoRedo)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
