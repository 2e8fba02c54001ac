// Symbol hot paths: catalogue search per keystroke, explanations, and the renderer cold (every
// code new) and cached (the map redrawing). bench/bench_milsymbol.cjs runs the same 1,000 codes
// through the same script under node for comparison.

#include <benchmark/benchmark.h>

#include "bench/thousand_codes.h"

#include <QGuiApplication>

#include "symbols/catalogue_loader.h"
#include "symbols/explain.h"
#include "symbols/qjs_symbol_renderer.h"
#include "symbols/search.h"
#include "symbols/symbol_pictures.h"

namespace {

using namespace corvane::symbols;

using corvane::bench::thousandCodes;
const auto& catalogue = corvane::bench::shippedCatalogue;

// Both objects are made on the first call, the application before the renderer, and are not
// deleted. QGuiApplication keeps a reference to argc and uses argv for its whole life, so those
// are static too. The platform must be set before its constructor picks the platform plugin; a
// value already in the environment wins.
QjsSymbolRenderer& renderer() {
    static int argc = 1;
    static char name[] = "bench_symbols";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    static QjsSymbolRenderer* r = new QjsSymbolRenderer();
    return *r;
}

const char* kQueries[] = {"infantry", "tank", "field hospital",   "anti tank",    "recce",     "mortar platoon", "helicopter",
                          "bridge",   "med",  "engineer company", "sp artillery", "checkpoint"};

void BM_SearchSymbols(benchmark::State& state) {
    const Catalogue& cat = catalogue();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(searchSymbols(cat, kQueries[i++ % std::size(kQueries)]));
    }
    state.SetLabel("one query over the whole catalogue");
}
BENCHMARK(BM_SearchSymbols)->Unit(benchmark::kMicrosecond);

void BM_ExplainSidc(benchmark::State& state) {
    const Catalogue& cat = catalogue();
    // Fetched ahead of the loop because the first call builds the list, which would otherwise
    // count as time spent explaining.
    const auto& codes = thousandCodes();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(explainSidc(codes[i++ % codes.size()], &cat));
}
BENCHMARK(BM_ExplainSidc)->Unit(benchmark::kMicrosecond);

void BM_RenderCold(benchmark::State& state) {
    QjsSymbolRenderer& r = renderer();
    const auto& codes = thousandCodes();
    for (auto _ : state) {
        for (const auto& code : codes) benchmark::DoNotOptimize(r.render(code, {30, Standard::App6, {}}));
    }
    // Each iteration draws the whole list, so counting iterations times codes gives a rate per
    // symbol: 3 iterations over 1,000 codes count as 3,000 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * codes.size()));
}
BENCHMARK(BM_RenderCold)->Unit(benchmark::kMillisecond);

void BM_RenderCached(benchmark::State& state) {
    SymbolPictures pictures(&renderer());
    const auto& codes = thousandCodes();
    // An untimed pass asks for every picture once. It uses the same arguments as the timed loop,
    // so that loop meets requests this SymbolPictures has already had. Without it the first
    // iteration would include first-time drawing.
    for (const auto& code : codes) pictures.symbols({code, "", "", {}}, Standard::App6);
    for (auto _ : state) {
        for (const auto& code : codes) benchmark::DoNotOptimize(pictures.symbols({code, "", "", {}}, Standard::App6));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * codes.size()));
}
BENCHMARK(BM_RenderCached)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
