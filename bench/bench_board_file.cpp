// Reading (parse and validate) and writing a large board file: 10,000 marks, a mix of units,
// graphics with 20 points and ink strokes with 200 points.
//
//   bench_board_file                       run the benchmarks
//   bench_board_file --write-fixture PATH  write the generated board file (indent 1) and stop;
//                                          bench/json_node.js times JSON.parse/stringify on it

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "board/board.h"
#include "board/board_file.h"
#include "core/json_parse.h"

namespace {

using corvane::json::Array;
using corvane::json::Value;
namespace cb = corvane::board;

// Deterministic positions, about a centre, 7 decimals as the tools make them.
struct Lcg {
    // The fixed seed makes each generated file the same, so figures from different runs are about
    // the same input.
    std::uint64_t s = 12345;
    double next() {
        // Unsigned arithmetic wraps modulo 2^64, which the generator relies on.
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the upper 53 bits and scales them by 2^-53. A double holds 53 bits exactly, so the
        // result is at least 0 and always below 1.
        return static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
    }
    // Longitude falls between 10 and 11, latitude between 50 and 51. A draw of 0.123456789 gives
    // 10.123456789, which rounds to 10.1234568. The two draws are separate statements, so
    // longitude always comes first.
    Value position() {
        const double lon = std::round((10 + next()) * 1e7) / 1e7;
        const double lat = std::round((50 + next()) * 1e7) / 1e7;
        return Value(Array{Value(lon), Value(lat)});
    }
    Value points(int n) {
        Array pts;
        pts.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) pts.push_back(position());
        return Value(std::move(pts));
    }
};

// The kinds take turns by i % 3, giving 3,334 units, 3,333 graphics and 3,333 ink strokes. That
// makes 66,660 graphic points and 666,600 ink points, so the ink dominates the size of the text.
std::string generatedBoardText() {
    cb::NewBoardOptions o;
    o.id = "bbenchmark0";
    o.now = std::string("2026-06-01T08:00:00.000Z");
    o.title = "Benchmark";
    o.phases = {"Phase 0", "Phase 1", "Phase 2", "Phase 3"};
    const cb::Board base = cb::newBoard(o);
    Lcg r;
    Array items;
    items.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        const std::string id = cb::numbered("i", 1000000000 + i);
        // The number runs 1, 2, 3, 4 and starts again; i = 5 gets 2. As the kinds repeat every
        // three items and this every four, each kind meets all four numbers.
        const std::string darv = cb::numbered("t", 1 + i % 4);
        switch (i % 3) {
            case 0:
                // The positions cover three cases: p0 and p1 are set, p2 has no key at all, and p3
                // is present but null. Braced lists are evaluated left to right, so p0 is drawn
                // before p1 with any compiler.
                items.push_back(
                    Value::object({{"id", Value(id)},
                                   {"kind", Value("unit")},
                                   {"darv", Value(darv)},
                                   {"sidc", Value("10031000151211000000")},
                                   {"designation", Value("1 PL")},
                                   {"higher", Value("A COY")},
                                   {"note", Value("")},
                                   {"pos", Value::object({{"p0", r.position()}, {"p1", r.position()}, {"p3", Value()}})}}));
                break;
            case 1:
                items.push_back(Value::object({{"id", Value(id)},
                                               {"kind", Value("graphic")},
                                               {"darv", Value(darv)},
                                               {"type", Value("phase-line")},
                                               {"name", Value("LEMON")},
                                               {"pts", r.points(20)},
                                               {"from", Value("p1")},
                                               {"style", Value::object({{"colour", Value("#2f62d9")}, {"width", Value(2.5)}})}}));
                break;
            default:
                items.push_back(Value::object({{"id", Value(id)},
                                               {"kind", Value("ink")},
                                               {"darv", Value(darv)},
                                               {"pts", r.points(200)},
                                               {"colour", Value("#c8372d")},
                                               {"width", Value(3.2)}}));
                break;
        }
    }
    // Only the items are filled in here; the other fields come from the new board made above.
    const cb::Board b(base.value().with("items", Value(std::move(items))));
    return cb::serialiseBoard(b, 1);
}

// Built on the first call and kept for the rest of the run. The benchmarks call this before their
// loops, so the generation is not timed, and they all work on the same text.
const std::string& boardText() {
    static const std::string text = generatedBoardText();
    return text;
}

void BM_ParseJson(benchmark::State& state) {
    const std::string& text = boardText();
    for (auto _ : state) {
        auto v = corvane::json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseAndValidate(benchmark::State& state) {
    const std::string& text = boardText();
    for (auto _ : state) {
        auto r = cb::tryParseBoard(std::string_view(text));
        // SkipWithError marks the run as failed and ends the loop, but the rest of this round is
        // still carried out.
        if (!r.ok()) state.SkipWithError("the generated board did not read");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Serialise(benchmark::State& state) {
    const std::string& text = boardText();
    // Parsed once before the loop, so that only the writing is timed.
    const cb::Board board = *cb::tryParseBoard(std::string_view(text)).board;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = cb::serialiseBoard(board, 1);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    // The same board is written each round, so the size of the last text stands for all of them.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(BM_ParseJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndValidate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Serialise)->Unit(benchmark::kMillisecond);

// The fixture option is looked for before the benchmark library sees the arguments, because the
// library does not know it and would report it as unrecognised. A missing path ends with code 2.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--write-fixture") == 0) {
            if (i + 1 >= argc) {
                std::cerr << "usage: bench_board_file --write-fixture PATH\n";
                return 2;
            }
            std::ofstream out(argv[i + 1], std::ios::binary);
            out << boardText();
            return out ? 0 : 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    // A mistyped option ends the program here instead of starting a long run with the wrong
    // settings.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
