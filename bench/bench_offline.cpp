// Offline packs: writing archives, importing a large PMTiles file (with the resident memory it
// took), and downloading from a loopback server at 4 requests in flight.
//
// CORVANE_BENCH_IMPORT_MIB sets the size of the imported file (default 256).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sys/resource.h>

#include "map/download.h"
#include "map/engine/pmtiles.h"
#include "map/pack_store.h"
#include "map/pmtiles_writer.h"
#include "map/tile_network.h"
#include "map/tile_source.h"
#include "tests/map/loopback_server.h"

namespace {

using namespace corvane::map;
namespace pm = engine::pmtiles;

// Creates the application object once: a benchmark that needs it calls this first, and a later
// call returns at once. argc and argv are static because QCoreApplication keeps references to them
// for as long as it exists, and the object is never deleted.
void app() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// Linux reports ru_maxrss in KiB, hence the division by 1024. The figure is the highest the
// process has reached and never falls, so it also holds whatever an earlier benchmark in the same
// run needed.
double peakRssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The fixed seed gives the same noise on every run, so figures compare between runs. Tiles fill
// zoom 10 row by row, 1,024 to a row: i = 1500 gives x = 476, y = 1. The count must stay within
// 1024 × 1024, or y leaves the zoom.
std::vector<packs::WriterTile> tiles(int count, std::size_t bytes) {
    std::vector<packs::WriterTile> out;
    std::mt19937 rng(7);
    const int side = 1 << 10;
    for (int i = 0; i < count; ++i) {
        auto data = std::make_shared<std::string>(bytes, '\0');
        for (auto& ch : *data) ch = static_cast<char>(rng());
        packs::WriterTile t;
        t.id = pm::tileId(10, static_cast<std::uint32_t>(i % side), static_cast<std::uint32_t>(i / side));
        t.length = static_cast<std::uint32_t>(bytes);
        t.key = packs::contentKey(*data);
        t.bytes = data;
        out.push_back(std::move(t));
    }
    return out;
}

void BM_WriteArchive(benchmark::State& state) {
    // Built before the loop, so neither the random bytes nor their content keys are timed.
    const auto input = tiles(static_cast<int>(state.range(0)), 2000);
    for (auto _ : state) {
        std::uint64_t written = 0;
        std::string error;
        packs::writeArchive(
            input, {}, {},
            [&](std::string_view b) {
                // Counts the bytes and drops them, which keeps disk speed out of the figure.
                written += b.size();
                return true;
            },
            nullptr, &error);
        benchmark::DoNotOptimize(written);
    }
    // Lets the library report tiles per second instead of archives per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteArchive)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ImportLargeArchive(benchmark::State& state) {
    app();
    const char* env = std::getenv("CORVANE_BENCH_IMPORT_MIB");
    // Read as a decimal number; text that does not start with one gives 0, and so a file with no
    // tiles.
    const std::uint64_t mib = env ? std::strtoull(env, nullptr, 10) : 256;
    QTemporaryDir dir;
    const std::string source = dir.path().toStdString() + "/big.pmtiles";
    {
        // 64 KiB tiles written straight to disk, so building the file costs no memory either.
        const std::size_t tileBytes = 64 * 1024;
        // At the default size, 256 MiB / 64 KiB = 4,096 tiles, which is exactly the first row (y =
        // 0) of zoom 12.
        const int count = static_cast<int>(mib * 1024 * 1024 / tileBytes);
        std::vector<packs::WriterTile> list;
        // Every entry points at this one buffer, so the list holds 64 KiB of tile data however
        // large the file gets.
        auto shared = std::make_shared<std::string>(tileBytes, 'x');
        for (int i = 0; i < count; ++i) {
            packs::WriterTile t;
            t.id = pm::tileId(12, static_cast<std::uint32_t>(i % 4096), static_cast<std::uint32_t>(i / 4096));
            t.length = static_cast<std::uint32_t>(tileBytes);
            t.key = std::to_string(i);  // distinct contents: the data section is the full size
            t.bytes = shared;
            list.push_back(std::move(t));
        }
        // The stream must be closed before the import reads the file. The end of this inner block
        // does that, flushing what is still buffered.
        std::ofstream out(source, std::ios::binary);
        std::string error;
        packs::writeArchive(
            std::move(list), {}, {},
            [&](std::string_view b) {
                out.write(b.data(), static_cast<std::streamsize>(b.size()));
                return true;
            },
            nullptr, &error);
    }
    // Read after the source file is written, so the difference from peak_rss_MiB is what the
    // import added to the peak. An import that stays below the earlier peak shows no difference.
    const double before = peakRssMiB();
    for (auto _ : state) {
        packs::MapFileStore store(dir.path().toStdString() + "/maps");
        packs::PackLibrary library(store);
        std::string error;
        auto r = library.importFile(source, "big.pmtiles", &error);
        if (!r) state.SkipWithError(error.c_str());
        // Clearing the imported pack away is not part of the cost of an import, so the clock stops
        // for it.
        state.PauseTiming();
        library.remove(r ? r->id : "");
        state.ResumeTiming();
    }
    // Counts the requested size, leaving out the archive's own header and directories.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mib * 1024 * 1024));
    state.counters["peak_rss_MiB"] = peakRssMiB();
    state.counters["rss_before_MiB"] = before;
}
BENCHMARK(BM_ImportLargeArchive)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DownloadLoopback(benchmark::State& state) {
    app();
    const std::string tile(16000, 't');
    // Every path gets the same 200 reply and 16,000 byte body. The handler holds the tile by
    // reference, so the tile is declared before the server and outlives it.
    testing::LoopbackServer server([&](const std::string&) { return testing::HttpReply{200, tile, {}, 0}; });
    for (auto _ : state) {
        // A new directory, store and library each round, so no tile kept by the round before can
        // spare a request. The order of declaration matters: each object is built on those above
        // it, and they are destroyed in reverse.
        QTemporaryDir dir;
        packs::MapFileStore store(dir.path().toStdString() + "/maps");
        packs::PackLibrary library(store);
        tiles::NetworkHttpClient http(tiles::defaultUserAgent());
        tiles::TileSourceChain chain(library, http);
        tiles::TileSettings s;
        s.vectorTileJson = server.base() + "/{z}/{x}/{y}.pbf";
        chain.setSettings(s);
        download::Downloader d(library, chain);
        std::string error;
        // About 800 tiles: zooms 0-14 over some 30 km.
        d.start("bench", {{0.3, 46.8, 0.7, 47.2}, 14, -1}, &error);
        d.wait();
        state.counters["tiles"] = static_cast<double>(d.state().fetched);
        state.counters["tiles_per_s"] = benchmark::Counter(static_cast<double>(d.state().fetched), benchmark::Counter::kIsRate);
        state.counters["peak_in_flight"] = http.peakInFlight();
    }
}
// Wall time is the measure here, because the benchmark thread's CPU time would leave out the time
// it spends blocked in wait().
BENCHMARK(BM_DownloadLoopback)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
