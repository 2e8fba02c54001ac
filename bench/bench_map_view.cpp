// The map view's frames at 1280 x 820 on the training ground: a pan frame (the marks layer only
// moves), a zoom frame (every mark laid out again) and the first frame of the sample exercise.
// The pixel ratio is the platform's: run once as is and once with QT_SCALE_FACTOR=2.
//
// The marks mix control measures of every catalogue family, ink strokes and labels. Units join
// the mix once their mark kind is registered.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <cmath>
#include <random>

#include <time.h>

#include "board/example_boards.h"
#include "graphics/catalogue.h"
#include "graphics/painter_sink.h"
#include "map/training_area.h"
#include "map/ui/map_view.h"

namespace {

using namespace corvane;

void ensureApp() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    graphics::loadPictureFonts();
}

json::Value point(double lon, double lat) { return json::Value::array({geo::roundTo(lon, 7), geo::roundTo(lat, 7)}); }

board::Board marksBoard(int count) {
    std::mt19937 rng(7);
    const geo::Bounds b = map::training::bounds();
    std::uniform_real_distribution<double> lon(b[0], b[2]), lat(b[1], b[3]), step(-0.004, 0.004);
    const auto& types = graphics::catalogue();
    json::Array items;
    for (int i = 0; i < count; ++i) {
        const double x = lon(rng), y = lat(rng);
        json::Object item{{"id", "m" + std::to_string(i)}, {"darv", "d" + std::to_string(i % 3)}};
        const int pick = i % 10;
        if (pick < 7) {
            const auto& e = types[static_cast<std::size_t>(i) % types.size()];
            const int n = std::max(e.ruleInfo().clicks, 2) + (e.ruleInfo().open ? 2 : 0);
            json::Array pts;
            for (int k = 0; k < n; ++k) pts.push_back(point(x + step(rng), y + step(rng)));
            item.push_back({"kind", "graphic"});
            item.push_back({"type", e.type});
            item.push_back({"name", "N" + std::to_string(i % 97)});
            item.push_back({"pts", json::Value(std::move(pts))});
        } else if (pick < 9) {
            json::Array pts;
            double px = x, py = y;
            for (int k = 0; k < 24; ++k) {
                px += step(rng) / 6;
                py += step(rng) / 6;
                pts.push_back(point(px, py));
            }
            item.push_back({"kind", "ink"});
            item.push_back({"pts", json::Value(std::move(pts))});
        } else {
            item.push_back({"kind", "label"});
            item.push_back({"text", "Label " + std::to_string(i)});
            item.push_back({"at", point(x, y)});
        }
        items.push_back(json::Value(std::move(item)));
    }
    return board::Board(json::Value::object({
        {"v", 1},
        {"id", "bench"},
        {"title", "Bench"},
        {"basemap", json::Value::object({{"kind", "training-area"}})},
        {"darvs", json::Value::array({json::Value::object({{"id", "d0"}, {"name", "A"}, {"on", true}}),
                                      json::Value::object({{"id", "d1"}, {"name", "B"}, {"on", true}, {"opacity", 0.8}}),
                                      json::Value::object({{"id", "d2"}, {"name", "C"}, {"on", true}})})},
        {"phases", json::Value::array({json::Value::object({{"id", "p0"}, {"name", "P"}})})},
        {"items", json::Value(std::move(items))},
    }));
}

// CPU time of this thread: the frame's own cost, less sensitive than wall time to a busy machine.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// CPU time of the whole process (every painting thread): what a frame costs on an idle machine
// with enough cores.
double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Frame {
    std::unique_ptr<map::ui::MapView> view;
    QImage image;
    explicit Frame(int marks) {
        ensureApp();
        view = std::make_unique<map::ui::MapView>(map::ui::MapViewHost{}, nullptr);
        view->resize(1280, 820);
        view->setBoard(marksBoard(marks));
        view->grabFrame();  // tiles loaded, marks drawn once
        const double ratio = view->devicePixelRatioF();
        image = QImage(QSize(1280, 820) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
    }
    void draw() { view->render(&image); }
    void settledDraw() {
        view->settleMarks(true);
        view->render(&image);
    }
};

void BM_PanFrame(benchmark::State& state) {
    Frame f(static_cast<int>(state.range(0)));
    double dx = 3;
    const double cpu0 = threadCpuMs(), all0 = processCpuMs();
    for (auto _ : state) {
        f.view->camera()->panBy(dx, 0);
        dx = -dx;
        f.draw();
    }
    state.counters["ratio"] = f.view->devicePixelRatioF();
    state.counters["uiThreadCpuMs"] = (threadCpuMs() - cpu0) / static_cast<double>(state.iterations());
    state.counters["allThreadsCpuMs"] = (processCpuMs() - all0) / static_cast<double>(state.iterations());
    // CORVANE_BENCH_FRAME=out keeps the last pan frame as out-<marks>.png, to check what was drawn.
    if (const QString keep = qEnvironmentVariable("CORVANE_BENCH_FRAME"); !keep.isEmpty())
        f.image.save(keep + "-" + QString::number(state.range(0)) + ".png");
}
BENCHMARK(BM_PanFrame)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Zooms in and out by 10 % each iteration, drawing with `draw`, and records the pixel ratio and the
// CPU per frame of the UI thread and of the whole process.
template <typename Draw>
void zoomInAndOut(benchmark::State& state, Frame& f, Draw draw) {
    double factor = 1.1;
    const double cpu0 = threadCpuMs(), all0 = processCpuMs();
    for (auto _ : state) {
        f.view->camera()->zoomBy(factor);
        factor = 1 / factor;
        draw();
    }
    state.counters["ratio"] = f.view->devicePixelRatioF();
    state.counters["uiThreadCpuMs"] = (threadCpuMs() - cpu0) / static_cast<double>(state.iterations());
    state.counters["allThreadsCpuMs"] = (processCpuMs() - all0) / static_cast<double>(state.iterations());
}

// A frame while the camera zooms (wheel, pinch, zoom buttons, a flight): the marks layer painted
// for the camera at rest is shown scaled.
void BM_ZoomFrame(benchmark::State& state) {
    Frame f(static_cast<int>(state.range(0)));
    zoomInAndOut(state, f, [&] { f.draw(); });
    state.counters["paintMs"] = f.view->lastFrameMs();
}
BENCHMARK(BM_ZoomFrame)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame once the zoom rests, painted at once: every mark laid out again for the new zoom and
// its layer painted (in the program this layer is painted off the UI thread while the scaled one
// stays on screen).
void BM_ZoomSettled(benchmark::State& state) {
    Frame f(static_cast<int>(state.range(0)));
    zoomInAndOut(state, f, [&] { f.settledDraw(); });
    state.counters["layoutMs"] = f.view->overlay().counters().lastRedrawMs;
    state.counters["paintMs"] = f.view->lastFrameMs();
}
BENCHMARK(BM_ZoomSettled)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A zoom frame with the camera tilted. A tilted view is a perspective one: a zoom or a pan moves
// near ground further than far ground, so the painted layer cannot stand in scaled or moved and
// every frame lays the marks out and paints them again. The training ground has no heights, so
// the engine itself stays flat here: the figure is the marks' share of a tilted frame.
void BM_ZoomFrameTilted(benchmark::State& state) {
    Frame f(static_cast<int>(state.range(0)));
    f.view->setPitch(45);
    f.draw();
    zoomInAndOut(state, f, [&] { f.draw(); });
}
BENCHMARK(BM_ZoomFrameTilted)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with 10,000 marks, zoomed in three levels past the fit: most marks lie off the view.
void BM_ZoomFrameClose(benchmark::State& state) {
    Frame f(static_cast<int>(state.range(0)));
    f.view->camera()->zoomBy(8);
    f.draw();
    double factor = 1.1;
    const double cpu0 = threadCpuMs(), all0 = processCpuMs();
    for (auto _ : state) {
        f.view->camera()->zoomBy(factor);
        factor = 1 / factor;
        f.draw();
    }
    state.counters["uiThreadCpuMs"] = (threadCpuMs() - cpu0) / static_cast<double>(state.iterations());
    state.counters["allThreadsCpuMs"] = (processCpuMs() - all0) / static_cast<double>(state.iterations());
    state.counters["ratio"] = f.view->devicePixelRatioF();
}
BENCHMARK(BM_ZoomFrameClose)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// From handing the view the board to its first complete frame (ground tiles drawn).
void BM_FirstFrameSampleExercise(benchmark::State& state) {
    ensureApp();
    const board::Board sample = board::sampleExercise();
    map::training::ground();  // built once per run of the program, before any board opens
    for (auto _ : state) {
        map::ui::MapView view(map::ui::MapViewHost{}, nullptr);
        view.resize(1280, 820);
        QElapsedTimer t;
        t.start();
        view.setBoard(sample);
        view.grabFrame();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_FirstFrameSampleExercise)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
