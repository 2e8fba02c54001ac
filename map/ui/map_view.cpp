#include "map/ui/map_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QEventPoint>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointingDevice>
#include <QSemaphore>
#include <QTabletEvent>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "core/json_write.h"
#include "graphics/painter_sink.h"
#include "map/coordinate_format.h"
#include "map/engine/map_instance.h"
#include "map/grid_lines.h"
#include "map/view/zoom_levels.h"
#include "map/view/picture_map.h"
#include "widgets/layout_rules.h"

namespace corvane::map::ui {

namespace {

QColor cssColour(const std::string& text, QColor fallback) {
    if (auto c = graphics::parseColour(text)) {
        QColor q(c->r, c->g, c->b);
        q.setAlphaF(static_cast<float>(c->a));
        return q;
    }
    return fallback;
}

geo::Point pt(const QPointF& p) { return {p.x(), p.y()}; }

// Draws text with a white halo under it: readable over any ground. `at` is the baseline's start
// (left aligned) or middle (centred). Drawn through the display list's kept text pictures: edge
// labels, grid labels and the scale bar are drawn again on every frame.
void haloText(QPainter& p, const QPointF& at, const QString& text, const QFont& font, const QColor& colour, double halo,
              Qt::Alignment align) {
    const double size = font.pixelSize() > 0 ? font.pixelSize() : 11;
    double x = at.x();
    if (!(align & Qt::AlignHCenter)) x += QFontMetricsF(font).horizontalAdvance(text) / 2;
    graphics::DisplayList list;
    graphics::TextStyle style;
    style.size = size;
    style.weight = font.weight() >= QFont::DemiBold ? 600 : 500;
    style.fill = colour.name().toStdString();
    style.halo = halo;
    list.text({x, at.y() - graphics::kTextCentreShift * size}, text.toStdString(), style);
    graphics::PaintOptions options;
    options.textSprites = true;
    p.save();
    graphics::paintDisplayList(p, list, options);
    p.restore();
}

Qt::CursorShape cursorShape(const std::string& name) {
    if (name == "crosshair") return Qt::CrossCursor;
    if (name == "pointer") return Qt::PointingHandCursor;
    if (name == "grab") return Qt::OpenHandCursor;
    if (name == "grabbing") return Qt::ClosedHandCursor;
    if (name == "text") return Qt::IBeamCursor;
    if (name == "move") return Qt::SizeAllCursor;
    return Qt::ArrowCursor;
}

// The engine's perspective while the camera is tilted. It asks the engine for its present camera:
// the view makes a new projection on every camera move, so the two agree while one is in use.
class EngineTilt final : public TiltedMapping {
public:
    explicit EngineTilt(engine::MapInstance* engine) : engine_(engine) {}
    Point project(const Position& p) const override {
        if (!engine_) return {0, 0};
        const QPointF q = engine_->project(p[0], p[1]);
        return {q.x(), q.y()};
    }
    Position unproject(const Point& p) const override {
        if (!engine_) return {0, 0};
        const auto a = engine_->unproject(QPointF(p[0], p[1]));
        return {a[0], a[1]};
    }
    geo::View perspectiveZoom(const Point& point, double zoom) const override {
        if (!engine_) return {{0, 0}, zoom};
        const engine::Camera c = engine_->zoomAround(QPointF(point[0], point[1]), zoom);
        return {{c.lon, c.lat}, c.zoom};
    }

private:
    QPointer<engine::MapInstance> engine_;
};

constexpr int kMouseId = 0;
constexpr int kPenId = 1;
constexpr int kTouchBase = 100;
// From this many marks in view the marks layer is painted by two threads.
constexpr std::size_t kParallelMarks = 400;
constexpr const char* kSelectionKey = "selection";
// The selection of a single unit fades in over this long; a placed unit is emphasised this long.
constexpr double kSelectionFadeMs = 160;
constexpr double kEmphasisMs = 600;

}  // namespace

// --- frames for flights ---------------------------------------------------------------------------

class MapView::Frames final : public FrameScheduler {
public:
    explicit Frames(QObject* owner) : owner_(owner) {}
    void requestFrame(std::function<void()> frame) override { QTimer::singleShot(16, owner_, std::move(frame)); }

private:
    QObject* owner_;
};

// --- what the router drives -----------------------------------------------------------------------

class MapView::Handler final : public PointerHandler {
public:
    explicit Handler(MapView& v) : v_(v) {}

    bool hasProjection() const override { return v_.projection().has_value(); }

    bool down(const PointerEvent& e) override {
        v_.hideTooltip();
        if (!hasProjection()) return false;
        // Hit tests and tools work on marks laid out for the camera as it is now.
        v_.settleMarks();
        if (v_.host_.briefMode && v_.host_.briefMode()) {
            // Brief mode and the viewer: a press selects what is under it and pans.
            HitOptions o;
            o.tolerance = pointerTolerance(e.type);
            const auto hit = v_.hitAt(e.point, o);
            if (v_.host_.select) v_.host_.select(hit ? std::vector<std::string>{hit->itemId} : std::vector<std::string>{});
            return false;
        }
        MapTool* tool = v_.activeTool();
        track(e);
        return tool && tool->onDown(v_.input(e)) == DownResult::Capture;
    }
    void drag(const PointerEvent& e) override {
        track(e);
        if (MapTool* tool = v_.activeTool()) tool->onDrag(v_.input(e));
        v_.update();
    }
    void up(const PointerEvent& e) override {
        track(e);
        if (MapTool* tool = v_.activeTool()) tool->onUp(v_.input(e));
        v_.update();
    }
    void cancel() override {
        if (MapTool* tool = v_.activeTool()) tool->onCancel();
        v_.update();
    }
    void hover(const PointerEvent& e) override {
        track(e);
        if (v_.host_.briefMode && v_.host_.briefMode()) {
            v_.showTooltipAt(e.point);
        } else {
            // The tool says what the tooltip shows (the select tool: the mark under the pointer).
            v_.tooltipAsked_ = false;
            if (MapTool* tool = v_.activeTool()) tool->onHover(v_.input(e));
            if (!v_.tooltipAsked_) v_.hideTooltip();
        }
        emit v_.readoutChanged();
        v_.updateReadout();
        v_.update();
    }
    void doubleClick(const PointerEvent& e) override {
        if (v_.host_.briefMode && v_.host_.briefMode()) return;
        if (MapTool* tool = v_.activeTool()) tool->onDoubleClick(v_.input(e));
        v_.update();
    }
    void leave() override {
        v_.pointer_.reset();
        v_.pointerPoint_.reset();
        v_.hideTooltip();
        v_.updateReadout();
        v_.update();
    }
    void panBy(double dx, double dy) override {
        if (auto* c = v_.camera()) c->panBy(dx, dy);
    }
    void zoomBy(double factor, const geo::Point& about) override {
        if (auto* c = v_.camera()) c->zoomBy(factor, about);
    }
    void panningChanged(bool) override { v_.updateCursor(); }

private:
    MapView& v_;
    void track(const PointerEvent& e) {
        if (auto p = v_.projection()) {
            // Touch input leaves the read-out on the centre.
            if (e.type == PointerType::Touch) {
                v_.pointer_.reset();
                v_.pointerPoint_.reset();
            } else {
                v_.pointerPoint_ = e.point;
                v_.pointer_ = p->unproject(e.point);
            }
        }
    }
};

// --- the view -------------------------------------------------------------------------------------

MapView::MapView(MapViewHost host, MapToolRegistry* tools, QWidget* parent)
    : QWidget(parent), host_(std::move(host)), tools_(tools) {
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // A pen hovering over the map is pen activity (a resting hand then pans rather than draws);
    // without tablet tracking Qt sends a pen's moves only while it touches.
    setTabletTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setObjectName(QStringLiteral("mapView"));
    frameLog_ = qEnvironmentVariableIntValue("CORVANE_FRAME_LOG") == 1;
    frames_ = std::make_unique<Frames>(this);
    camera_ = std::make_unique<CameraController>(board::systemClock(), frames_.get());
    camera_->moved = [this] { cameraChanged(); };
    handler_ = std::make_unique<Handler>(*this);
    router_ = std::make_unique<PointerRouter>(*handler_);
    zoomRest_.setSingleShot(true);
    zoomRest_.setInterval(140);
    connect(&zoomRest_, &QTimer::timeout, this, [this] {
        cameraMoving_ = false;
        if (engine_) engine_->setMoving(false);
        update();
    });
    saveView_.setSingleShot(true);
    saveView_.setInterval(700);
    connect(&saveView_, &QTimer::timeout, this, [this] {
        if (!basemap_ || !basemap_->flavour || !isVisible()) return;
        if (host_.briefMode && host_.briefMode()) return;
        if (host_.storeView && camera_->ready()) host_.storeView(camera_->view());
    });

    readout_ = new QToolButton(this);
    readout_->setObjectName(QStringLiteral("readout"));
    readout_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    readout_->setAutoRaise(true);
    readout_->setStyleSheet(
        QStringLiteral("QToolButton{background:rgba(255,255,255,0.86);border:1px solid rgba(16,16,18,0.12);border-radius:6px;"
                       "padding:2px 8px;color:#101012;font-size:12px;}"));
    connect(readout_, &QToolButton::clicked, this, [this] { openReadoutMenu(); });
    zoomBar_ = new QToolButton(this);
    zoomBar_->setObjectName(QStringLiteral("zoomBar"));
    zoomBar_->setStyleSheet(readout_->styleSheet());
    zoomBar_->setToolTip(QStringLiteral("Zoom level"));
    connect(zoomBar_, &QToolButton::clicked, this, [this] { openZoomMenu(); });
    options_ = new QToolButton(this);
    options_->setObjectName(QStringLiteral("mapOptions"));
    options_->setText(QStringLiteral("Map"));
    options_->setToolTip(QStringLiteral("Map options"));
    options_->setStyleSheet(readout_->styleSheet());
    connect(options_, &QToolButton::clicked, this, [this] { openOptionsMenu(); });
    for (QWidget* w : {static_cast<QWidget*>(readout_), static_cast<QWidget*>(zoomBar_), static_cast<QWidget*>(options_)})
        w->hide();
}

MapView::~MapView() {
    engine_.reset();
    if (basemap_ && basemap_->dispose) basemap_->dispose();
}

void MapView::setBoard(const board::Board& board) {
    const board::BoardView view(board);
    const std::string id(view.id());
    const std::string basemapText = json::write(board.value().get("basemap"));
    board_ = board;
    if (id != openedId_ || basemapText != openedBasemap_) {
        openedId_ = id;
        openedBasemap_ = basemapText;
        openBaseMap();
        return;
    }
    // The same map: an undo may have brought back an older saved view; store the present one.
    if (basemap_ && basemap_->flavour && camera_->ready()) {
        const board::Board stored = withSavedView(board, camera_->view());
        if (!stored.sameAs(board)) saveView_.start();
    }
    refreshMarks();
}

void MapView::openBaseMap() {
    const std::uint64_t sequence = ++openSequence_;
    QPointer<MapView> self(this);
    baseMapKinds().open(
        board_,
        [self, sequence](OpenResult r) {
            if (!self) return;
            self->applyBaseMap(std::move(r.map), sequence);
        },
        host_.log);
}

void MapView::applyBaseMap(BaseMapPtr map, std::uint64_t sequence) {
    // The latest open wins: an older answer arriving late is dropped.
    if (sequence != static_cast<std::uint64_t>(openSequence_) || !map) return;
    router_->reset();
    // The tilt belongs to the old map's engine.
    pitch_ = 0;
    camera_->setTiltedMapping(nullptr);
    engine_.reset();
    if (basemap_ && basemap_ != map && basemap_->dispose) basemap_->dispose();
    basemap_ = std::move(map);
    mapReady_ = false;
    std::optional<geo::View> start;
    if (auto v = board::BoardView(board_).view())
        if (auto c = v->centre(); c && std::isfinite(v->zoom())) start = geo::View{*c, v->zoom()};
    camera_->setViewSize(std::max(1, width()), std::max(1, height()));
    camera_->setBaseMap(*basemap_, start);

    engine::MapOptions o;
    o.width = std::max(1, width());
    o.height = std::max(1, height());
    o.pixelRatio = devicePixelRatioF();
    o.style = basemap_->style;
    const geo::View v = camera_->view();
    o.camera = engine::Camera{v.centre[0], v.centre[1], v.zoom, 0};
    o.minZoom = 0;
    o.maxZoom = 24;
    o.maxPitch = basemap_->style.get("sources").has("dem") ? 60 : 0;
    engine_ = std::make_unique<engine::MapInstance>(o);
    // Every frame is drawn by paintEvent straight into the widget: the engine only says when one
    // is wanted (tiles arrived, the camera moved).
    engine_->setFramesOnDemand(true);
    connect(engine_.get(), &engine::MapInstance::frameNeeded, this, [this] { update(); });
    connect(engine_.get(), &engine::MapInstance::idle, this, [this] {
        mapReady_ = true;
        // Tilted over terrain, the ground heights under the marks may have come in with the tiles.
        if (pitch_ > 0 && engine_ && engine_->terrain()) {
            camera_->setTiltedMapping(std::make_shared<EngineTilt>(engine_.get()));
            marksDirty_ = true;
            update();
        }
    });
    connect(engine_.get(), &engine::MapInstance::errorOccurred, this, [this](const QString& m) {
        if (host_.log) host_.log("Map engine problem", m.toStdString());
    });
    marksDirty_ = true;
    readout_->show();
    zoomBar_->show();
    showControls();
    layoutControls();
    updateReadout();
    emit basemapChanged();
    update();
}

bool MapView::mapControlsShown() const { return basemap_ && !controlsSuppressed_ && !(host_.briefMode && host_.briefMode()); }

void MapView::refreshMarks() {
    // What the marks show is read again at the next frame; the layer is painted again only for
    // marks whose pictures changed.
    // The map controls stay out of a briefing.
    showControls();
    camera_->setReducedMotion(host_.reducedMotion && host_.reducedMotion());
    updateCursor();
    update();
}

std::optional<Projection> MapView::projection() const { return camera_->projection(); }

CameraController* MapView::camera() { return camera_->ready() ? camera_.get() : nullptr; }

std::optional<Hit> MapView::hitAt(const geo::Point& point, const HitOptions& options) const {
    return overlay_.hitAt(point, options);
}

void MapView::redrawDraft() { update(); }
void MapView::hintChanged() { updateCursor(); }

void MapView::setPin(std::optional<geo::Position> at) {
    pin_ = at;
    update();
}

MapTool* MapView::activeTool() const {
    if (!tools_) return nullptr;
    return tools_->find(host_.currentTool ? host_.currentTool() : std::string("select"));
}

QString MapView::hintText() const {
    if (host_.briefMode && host_.briefMode()) return {};
    MapTool* tool = activeTool();
    return tool ? QString::fromStdString(tool->hint()) : QString();
}

PointerInput MapView::input(const PointerEvent& e) const {
    PointerInput in;
    in.point = e.point;
    in.pointerType = e.type;
    in.pressure = pointerPressure(e.type, e.pressure);
    in.shiftKey = e.shiftKey;
    in.altKey = e.altKey;
    in.tolerance = pointerTolerance(e.type);
    in.map = const_cast<MapView*>(this);
    // The projection lives in the view: tools read it during the call only.
    static thread_local std::optional<Projection> current;
    current = projection();
    in.projection = current ? &*current : nullptr;
    if (current) in.lonLat = current->unproject(e.point);
    return in;
}

void MapView::cameraChanged() {
    cameraMoving_ = true;
    zoomRest_.start();
    if (engine_) {
        engine_->setMoving(true);
        const geo::View v = camera_->view();
        engine_->jumpTo(engine::Camera{v.centre[0], v.centre[1], v.zoom, pitch_});
    }
    if (basemap_ && basemap_->flavour) saveView_.start();
    if (pointerPoint_)
        if (const auto p = projection()) pointer_ = p->unproject(*pointerPoint_);
    updateReadout();
    emit cameraMoved();
    update();
}

void MapView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (engine_) engine_->resize(std::max(1, width()), std::max(1, height()));
    marksDirty_ = true;
    camera_->resized(std::max(1, width()), std::max(1, height()));
    layoutControls();
}

// --- the marks layer --------------------------------------------------------------------------------

OverlayInput MapView::overlayInput(const Projection& p) const {
    OverlayInput in;
    in.board = board_;
    in.phase = host_.phase ? host_.phase()
                           : std::string(board::BoardView(board_).phases().empty()
                                             ? std::string_view()
                                             : board::PhaseView(board::BoardView(board_).phases()[0]).id());
    if (host_.transition)
        if (const auto t = host_.transition()) {
            in.leavingPhase = t->first;
            in.transition = t->second;
        }
    in.selection = host_.selection ? host_.selection() : std::vector<std::string>{};
    const bool brief = host_.briefMode && host_.briefMode();
    const std::string tool = host_.currentTool ? host_.currentTool() : std::string("select");
    in.handles = !brief && tool == "select" && in.selection.size() == 1;
    in.projection = p;
    in.symbols = host_.symbols;
    in.symbolsRevision = host_.symbolsRevision ? host_.symbolsRevision() : 0;
    return in;
}

namespace {

struct LayerPiece {
    const graphics::DisplayList* picture;
    double opacity;
};

// Paints pictures drawn in view pixels onto a new layer of `size` device pixels, shifted by
// `origin` view pixels.
//
// The painting runs on threads of Qt's global pool: the raster engine splits every larger fill of
// a painter on any other thread into tasks for that pool and waits for them, which costs more
// than the fill itself for the many small paths of a busy map. With many marks the upper half of
// the stack goes on a second layer laid over the first ("over" is associative, so the picture is
// the same). A pool with no thread free paints on the calling thread.
QImage paintLayer(const std::vector<LayerPiece>& pieces, QSize size, double dpr, QPointF origin) {
    const auto paintRange = [&](QImage& image, std::size_t from, std::size_t to) {
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter q(&image);
        q.setRenderHint(QPainter::Antialiasing);
        q.translate(origin);
        graphics::PaintOptions options;
        options.textSprites = true;
        options.simplifyPaths = true;
        options.pictureRasters = true;
        for (std::size_t i = from; i < to; ++i) {
            q.setOpacity(pieces[i].opacity);
            graphics::paintDisplayList(q, *pieces[i].picture, options);
        }
    };
    const std::size_t parts = pieces.size() >= kParallelMarks && std::thread::hardware_concurrency() > 1 ? 2 : 1;
    std::vector<QImage> layers(parts);
    QSemaphore done;
    int inPool = 0;
    QThreadPool* pool = QThreadPool::globalInstance();
    const bool onPool = pool->contains(QThread::currentThread());
    for (std::size_t k = parts; k-- > 0;) {
        const std::size_t from = pieces.size() * k / parts, to = pieces.size() * (k + 1) / parts;
        QImage* target = &layers[k];
        // A pool thread paints the lowest part itself.
        const bool started = !(onPool && k == 0) && pool->tryStart([&paintRange, &done, target, from, to] {
            paintRange(*target, from, to);
            done.release();
        });
        if (started) ++inPool;
        else paintRange(*target, from, to);
    }
    done.acquire(inPool);
    if (parts > 1) {
        QPainter q(&layers[0]);
        for (std::size_t k = 1; k < parts; ++k) q.drawImage(QPointF(0, 0), layers[k]);
    }
    return std::move(layers[0]);
}

// The parts of a painted layer that hold anything, as runs of 64-pixel cells along each band of
// the layer (device pixels). A pan frame blends only these: on a ratio-2 screen a blend of the
// whole layer is a pass over four million pixels, most of them transparent.
std::vector<QRect> occupiedRuns(const QImage& layer) {
    constexpr int kCell = 32;
    const int w = layer.width(), h = layer.height();
    const int cols = (w + kCell - 1) / kCell;
    std::vector<QRect> runs;
    std::vector<char> used(static_cast<std::size_t>(cols));
    for (int y0 = 0; y0 < h; y0 += kCell) {
        std::fill(used.begin(), used.end(), 0);
        const int y1 = std::min(h, y0 + kCell);
        for (int y = y0; y < y1; ++y) {
            const auto* row = reinterpret_cast<const quint32*>(layer.constScanLine(y));
            for (int c = 0; c < cols; ++c) {
                if (used[c]) continue;
                const int x1 = std::min(w, (c + 1) * kCell);
                for (int x = c * kCell; x < x1; ++x)
                    if (row[x]) {
                        used[c] = 1;
                        break;
                    }
            }
        }
        for (int c = 0; c < cols;) {
            if (!used[c]) {
                ++c;
                continue;
            }
            int e = c;
            while (e < cols && used[e]) ++e;
            runs.emplace_back(c * kCell, y0, std::min(w, e * kCell) - c * kCell, y1 - y0);
            c = e;
        }
    }
    return runs;
}

}  // namespace

std::vector<const OverlayNode*> MapView::nodesOnLayer(const Projection& p, const geo::Point& offset) const {
    // The painter does all a path's stroking even when none of it lands on the layer: leave out
    // the marks that lie wholly outside it (most of them on a board zoomed in).
    const double mx = std::ceil(p.width() * rasterMargin_), my = std::ceil(p.height() * rasterMargin_);
    const double x0 = -mx - offset[0], y0 = -my - offset[1];
    const double x1 = p.width() + mx - offset[0], y1 = p.height() + my - offset[1];
    std::vector<const OverlayNode*> shown;
    for (const OverlayNode& n : overlay_.nodes()) {
        if (n.key == kSelectionKey) continue;  // drawn above the layer, see drawSelection
        if (!(n.bounds[0] > x1 || n.bounds[2] < x0 || n.bounds[1] > y1 || n.bounds[3] < y0)) shown.push_back(&n);
    }
    return shown;
}

QSize MapView::layerSize(const Projection& p, double dpr) const {
    const double mx = std::ceil(p.width() * rasterMargin_), my = std::ceil(p.height() * rasterMargin_);
    return {static_cast<int>(std::ceil((p.width() + 2 * mx) * dpr)), static_cast<int>(std::ceil((p.height() + 2 * my) * dpr))};
}

QPointF MapView::layerOrigin(const Projection& p, const geo::Point& offset) const {
    return {std::ceil(p.width() * rasterMargin_) + offset[0], std::ceil(p.height() * rasterMargin_) + offset[1]};
}

void MapView::paintMarksLayer(const Projection& p, const geo::Point& offset, double dpr) {
    QElapsedTimer took;
    took.start();
    std::vector<LayerPiece> pieces;
    for (const OverlayNode* n : nodesOnLayer(p, offset)) pieces.push_back({&n->picture, n->opacity});
    marksLayer_ = paintLayer(pieces, layerSize(p, dpr), dpr, layerOrigin(p, offset));
    marksRuns_ = occupiedRuns(marksLayer_);
    marksCostMs_ = overlay_.counters().lastRedrawMs + took.nsecsElapsed() / 1e6;
    syncPaint_ = ++layerPaints_;
    layerVersions_ = layoutVersions();
    rasterProjection_ = p;
    rasterOffset_ = offset;
    layerLayout_ = layoutSerial_;
}

// The same off the UI thread: the layer shown until then stays on screen, moved and scaled to the
// camera, and the new one takes its place when it is ready, if the marks were not laid out again
// meanwhile.
void MapView::startMarksLayer(const Projection& p, const geo::Point& offset, double dpr) {
    if (layerJob_) return;  // one at a time; the next frame asks again when it is still needed
    layerJob_ = true;
    auto pictures = std::make_shared<std::vector<std::pair<graphics::DisplayList, double>>>();
    for (const OverlayNode* n : nodesOnLayer(p, offset)) pictures->emplace_back(n->picture, n->opacity);
    const QSize size = layerSize(p, dpr);
    const QPointF origin = layerOrigin(p, offset);
    const std::uint64_t layout = layoutSerial_, paint = ++layerPaints_;
    QPointer<MapView> self(this);
    QThreadPool::globalInstance()->start(
        [self, pictures, size, dpr, origin, layout, paint, p, offset, versions = layoutVersions()]() mutable {
            std::vector<LayerPiece> pieces;
            pieces.reserve(pictures->size());
            for (const auto& [picture, opacity] : *pictures) pieces.push_back({&picture, opacity});
            QElapsedTimer took;
            took.start();
            QImage layer = paintLayer(pieces, size, dpr, origin);
            std::vector<QRect> runs = occupiedRuns(layer);
            const double paintMs = took.nsecsElapsed() / 1e6;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, layer = std::move(layer), runs = std::move(runs), layout, paint, p, offset, paintMs,
                 versions = std::move(versions)]() mutable {
                    if (!self) return;
                    self->layerJob_ = false;
                    self->marksCostMs_ = self->overlay_.counters().lastRedrawMs + paintMs;
                    // Not when the marks were laid out again or a layer was painted at once since.
                    if (layout == self->layoutSerial_ && paint > self->syncPaint_ && !self->marksDirty_) {
                        self->marksLayer_ = std::move(layer);
                        self->marksRuns_ = std::move(runs);
                        self->layerVersions_ = std::move(versions);
                        self->rasterProjection_ = p;
                        self->rasterOffset_ = offset;
                        self->layerLayout_ = layout;
                    }
                    self->update();
                },
                Qt::QueuedConnection);
        });
}

// The pictures of the marks on the layer, by version: equal lists draw the same layer.
std::vector<std::uint64_t> MapView::layoutVersions() const {
    std::vector<std::uint64_t> out;
    out.reserve(overlay_.nodes().size());
    for (const OverlayNode& n : overlay_.nodes())
        if (n.key != kSelectionKey) out.push_back(n.version);
    return out;
}

// After a full layout: when no mark's picture changed and the camera is where the layer was
// painted (a click that only changed the selection), the layer on screen still holds.
bool MapView::layerStillHolds() const {
    const auto d = overlay_.drawnProjection();
    if (marksLayer_.isNull() || marksDirty_ || !d || !rasterProjection_) return false;
    const Projection& r = *rasterProjection_;
    return d->zoom() == r.zoom() && d->centre() == r.centre() && d->width() == r.width() && d->height() == r.height() &&
           !d->tilted() && !r.tilted() && layerVersions_ == layoutVersions();
}

void MapView::marksLaidOut() {
    ++layoutSerial_;
    if (layerStillHolds() && !layerJob_) layerLayout_ = layoutSerial_;
}

void MapView::emphasise(const std::string& itemId) {
    emphasis_ = itemId;
    emphasisClock_.start();
    update();
}

// Where the pictures of the marks as laid out now land on screen: moved, and during a zoom not
// laid out yet, scaled about the ground they were drawn for.
QTransform MapView::layoutTransform(const Projection& now, const Projection& drawn) {
    const double k = std::exp2(now.zoom() - drawn.zoom());
    const geo::Point o = now.project(drawn.unproject({0, 0}));
    return QTransform(k, 0, 0, k, o[0], o[1]);
}

// The selection's highlight and handles, above the marks layer so that a click which only selects
// does not paint every mark again; a single unit's selection fades in.
void MapView::drawSelection(QPainter& painter, const Projection& p) {
    const auto d = overlay_.drawnProjection();
    if (!d) return;
    for (const OverlayNode& n : overlay_.nodes()) {
        if (n.key != kSelectionKey) continue;
        double opacity = n.opacity;
        if (selectionFade_.isValid()) {
            const double t = selectionFade_.nsecsElapsed() / 1e6 / kSelectionFadeMs;
            if (t >= 1) selectionFade_.invalidate();
            else {
                opacity *= std::max(0.0, t);
                QTimer::singleShot(16, this, [this] { update(); });
            }
        }
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(layoutTransform(p, *d), true);
        painter.setOpacity(opacity);
        graphics::PaintOptions options;
        options.textSprites = true;
        options.pictureRasters = true;
        graphics::paintDisplayList(painter, n.picture, options);
        painter.restore();
    }
}

// A ring that opens and fades round a unit just placed.
void MapView::drawEmphasis(QPainter& painter, const Projection& p) {
    if (emphasis_.empty() || !emphasisClock_.isValid()) return;
    const double t = emphasisClock_.nsecsElapsed() / 1e6 / kEmphasisMs;
    const auto d = overlay_.drawnProjection();
    const OverlayNode* node = nullptr;
    for (const OverlayNode& n : overlay_.nodes())
        if (n.key == "i:" + emphasis_) node = &n;
    if (t >= 1 || !d || !node || node->bounds[0] > node->bounds[2]) {
        if (t >= 1) emphasis_.clear();
        return;
    }
    const QRectF box = layoutTransform(p, *d).mapRect(
        QRectF(QPointF(node->bounds[0], node->bounds[1]), QPointF(node->bounds[2], node->bounds[3])));
    const bool still = host_.reducedMotion && host_.reducedMotion();
    const double grow = still ? 0.5 : t;
    const double radius = std::max(box.width(), box.height()) / 2 * (0.9 + 0.6 * grow) + 4;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring(0x2f, 0x62, 0xd9);
    ring.setAlphaF(static_cast<float>(0.85 * (still ? 1 : 1 - t)));
    painter.setPen(QPen(ring, 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(box.center(), radius, radius);
    painter.restore();
    QTimer::singleShot(16, this, [this] { update(); });
}

void MapView::settleMarks(bool paintNow) {
    cameraMoving_ = false;
    if (engine_) engine_->setMoving(false);
    if (paintNow) syncLayers_ = true;
    zoomRest_.stop();
    if (const auto p = projection())
        if (overlay_.update(overlayInput(*p)) == MarkOverlayModel::Update::Redrawn) marksLaidOut();
    update();
}

// The marks layer drawn for the camera as it is now: moved, and while a zoom has not been laid
// out again yet, scaled about the ground it was painted for.
void MapView::drawMarksLayer(QPainter& painter, const Projection& p) {
    if (marksLayer_.isNull() || !rasterProjection_) return;
    const Projection& was = *rasterProjection_;
    const QTransform t = layoutTransform(p, was);
    const double k = t.m11();
    const geo::Point o{t.dx(), t.dy()};
    const double mx0 = std::ceil(was.width() * rasterMargin_), my0 = std::ceil(was.height() * rasterMargin_);
    const QPointF at(-mx0 - rasterOffset_[0], -my0 - rasterOffset_[1]);
    if (k == 1) {
        // Only the parts that hold marks, all from one origin rounded to the device pixel, so
        // that neighbouring runs meet without a seam.
        const double dpr = marksLayer_.devicePixelRatioF();
        const QPointF base = (QPointF(o[0], o[1]) + at) * dpr;
        const QPointF origin(std::floor(base.x() + 0.5), std::floor(base.y() + 0.5));
        const QRectF shown = painter.clipBoundingRect().isEmpty() ? QRectF(rect()) : painter.clipBoundingRect();
        for (const QRect& r : marksRuns_) {
            const QRectF target((origin + QPointF(r.topLeft())) / dpr, QSizeF(r.size()) / dpr);
            if (target.intersects(shown)) painter.drawImage(target, marksLayer_, QRectF(r));
        }
        return;
    }
    // Only for the moments until the marks are laid out for the new zoom: nearest-pixel scaling
    // costs a fraction of a filtered one on a layer this large.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.translate(o[0], o[1]);
    painter.scale(k, k);
    painter.drawImage(at, marksLayer_);
    painter.restore();
}

// --- painting --------------------------------------------------------------------------------------

void MapView::paintEvent(QPaintEvent*) {
    QElapsedTimer timer;
    timer.start();
    QPainter painter(this);
    const auto proj = projection();
    if (!engine_ || !proj) {
        painter.fillRect(rect(), QColor(0xec, 0xee, 0xf1));
        return;
    }
    double layoutMs = 0, marksMs = 0;
    QElapsedTimer e;
    e.start();
    // The engine draws its frame straight into the widget, under everything.
    engine_->renderFrame(painter);
    const double engineMs = e.nsecsElapsed() / 1e6;
    const double dpr = painter.device()->devicePixelRatioF();
    if (marksLayer_.devicePixelRatioF() != dpr) marksDirty_ = true;

    paintGrid(painter, *proj);

    // Marks: laid out again when what they show changed, else only moved. While the camera moves
    // (a wheel or pinch zoom, a flight, the zoom buttons) a zoom shows the layer already painted,
    // scaled; once the camera rests for a moment the marks are laid out for it and their new layer
    // is painted off this thread. A change of what the marks show is painted at once.
    QElapsedTimer phase;
    phase.start();
    const OverlayInput marksInput = overlayInput(*proj);
    const auto drawn = overlay_.drawnProjection();
    const bool cameraOnly = !marksLayer_.isNull() && !marksDirty_ && overlay_.onlyCameraMoved(marksInput);
    const bool zoomed = cameraOnly && drawn && drawn->zoom() != proj->zoom();
    // Marks that are quick to lay out and paint (a board of a few dozen) are laid out for every
    // zoom frame: their symbols and labels then never show at the previous zoom's size.
    const bool cheap = marksCostMs_ <= cheapMarksMs_;
    auto update = MarkOverlayModel::Update::Unchanged;
    if (!(zoomed && cameraMoving_ && !syncLayers_ && !cheap)) {
        update = overlay_.update(marksInput);
        if (update == MarkOverlayModel::Update::Redrawn) marksLaidOut();
    }
    if (marksInput.selection != shownSelection_) {
        shownSelection_ = marksInput.selection;
        const json::Value* one = shownSelection_.size() == 1 ? board::findItem(board_, shownSelection_[0]) : nullptr;
        const bool unit = one && board::ItemView(*one).kind() == "unit";
        if (unit && !(host_.reducedMotion && host_.reducedMotion())) selectionFade_.start();
        else selectionFade_.invalidate();
    }
    layoutMs = phase.nsecsElapsed() / 1e6;
    phase.restart();
    const geo::Point shift = overlay_.translation();
    const double mx = std::ceil(proj->width() * rasterMargin_), my = std::ceil(proj->height() * rasterMargin_);
    const bool current = !marksLayer_.isNull() && !marksDirty_ && layerLayout_ == layoutSerial_;
    // Moved past the painted margin: the kept nodes are painted again, shifted.
    const bool pastMargin = std::abs(shift[0] - rasterOffset_[0]) > mx || std::abs(shift[1] - rasterOffset_[1]) > my;
    if (!current || pastMargin) {
        if (const auto now = overlay_.drawnProjection()) {
            if (cameraOnly && !syncLayers_ && !cheap) startMarksLayer(*now, shift, dpr);
            else paintMarksLayer(*now, shift, dpr);
        }
        marksDirty_ = false;
    }
    drawMarksLayer(painter, *proj);
    drawSelection(painter, *proj);
    drawEmphasis(painter, *proj);
    marksMs = phase.nsecsElapsed() / 1e6;

    paintEdgeLabels(painter, *proj);
    paintDraft(painter, *proj);
    paintScaleBar(painter, *proj);
    paintHint(painter);
    paintTooltip(painter);
    lastFrameMs_ = timer.nsecsElapsed() / 1e6;
    syncLayers_ = false;
    if (frameLog_)
        std::fprintf(stderr, "corvane frame %.2f ms: map %.2f, mark layout %.2f, marks %.2f (%s, %zu marks)\n", lastFrameMs_,
                     engineMs, layoutMs, marksMs,
                     update == MarkOverlayModel::Update::Redrawn ? "redraw"
                     : layerLayout_ == layoutSerial_             ? "move"
                                                                 : "scaled",
                     overlay_.nodes().size());
}

void MapView::paintGrid(QPainter& painter, const Projection& p) {
    if (!basemap_ || basemap_->formatter != "latlon" || p.tilted()) return;
    if (host_.gridLines && !host_.gridLines()) return;
    const std::string chosen = host_.coordinates ? host_.coordinates() : std::string("mgrs");
    const auto lines = gridLines(p.viewport(), chosen);
    if (!lines) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor c = cssColour(lines->colour, QColor(0x23, 0x48, 0x72));
    c.setAlphaF(static_cast<float>(lines->opacity));
    painter.setPen(QPen(c, 1));
    for (const auto& l : lines->lines) painter.drawLine(QPointF(l.from[0], l.from[1]), QPointF(l.to[0], l.to[1]));
    QFont f(QStringLiteral("Geist"));
    f.setPixelSize(static_cast<int>(lines->labelSize));
    f.setWeight(QFont::DemiBold);
    const QColor text = cssColour(lines->colour, QColor(0x23, 0x48, 0x72));
    for (const auto& l : lines->lines) {
        if (!l.labelAt) continue;
        const bool easting = l.axis == "easting";
        haloText(painter, QPointF((*l.labelAt)[0], (*l.labelAt)[1] - 2), QString::fromStdString(l.label), f, text,
                 lines->haloWidth, easting ? Qt::AlignHCenter : Qt::AlignLeft);
    }
    painter.restore();
}

void MapView::paintEdgeLabels(QPainter& painter, const Projection& p) {
    if (!basemap_ || !basemap_->grid) return;
    const EdgeGridLabels& g = *basemap_->grid;
    const geo::Bounds b = basemap_->homeBounds();
    const geo::Point nw = p.project({b[0], b[3]});
    const geo::Point se = p.project({b[2], b[1]});
    QFont f(QStringLiteral("Geist"));
    f.setPixelSize(11);
    f.setWeight(QFont::DemiBold);
    const QColor colour(0x34, 0x4d, 0x7a);
    painter.save();
    // Along the top edge, or the map's north edge when that is in view.
    const double top = std::clamp(14.0, nw[1] + 14, std::max(nw[1] + 14, se[1] - 4));
    for (const auto& e : g.eastings) {
        const double x = p.project({e.lon, p.centre()[1]})[0];
        if (x < 16 || x > p.width() - 16) continue;
        haloText(painter, QPointF(x, top), QString::fromStdString(e.label), f, colour, 3, Qt::AlignHCenter);
    }
    const double left = std::clamp(4.0, nw[0] + 4, std::max(nw[0] + 4, se[0] - 20));
    for (const auto& n : g.northings) {
        const double y = p.project({p.centre()[0], n.lat})[1];
        if (y < 28 || y > p.height() - 10) continue;
        haloText(painter, QPointF(left, y + 4), QString::fromStdString(n.label), f, colour, 3, Qt::AlignLeft);
    }
    painter.restore();
}

void MapView::paintDraft(QPainter& painter, const Projection& p) {
    const bool brief = host_.briefMode && host_.briefMode();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!brief)
        if (MapTool* tool = activeTool()) {
            DraftContext ctx{&p, pointer_, this};
            if (auto d = tool->draft(ctx)) graphics::paintDisplayList(painter, *d);
        }
    if (pin_) {
        const geo::Point at = p.project(*pin_);
        QPainterPath pin;
        pin.moveTo(at[0], at[1]);
        pin.cubicTo(at[0] - 3, at[1] - 9, at[0] - 10, at[1] - 14, at[0] - 10, at[1] - 22);
        pin.arcTo(QRectF(at[0] - 10, at[1] - 32, 20, 20), 180, -180);
        pin.cubicTo(at[0] + 10, at[1] - 14, at[0] + 3, at[1] - 9, at[0], at[1]);
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(QColor(0x2f, 0x62, 0xd9));
        painter.drawPath(pin);
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(at[0], at[1] - 22), 4, 4);
    }
    painter.restore();
}

void MapView::paintScaleBar(QPainter& painter, const Projection& p) {
    const geo::ScaleBar bar = geo::scaleBar(p.metresPerPixel(), 110);
    if (!std::isfinite(bar.pixels) || bar.pixels <= 0) return;
    // Above the read-out, clear of the phase bar that floats along the foot of the board.
    const QRect r = readout_->geometry();
    const double x = r.left() + 2, y = r.top() - 6;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(16, 16, 18), 1.5));
    painter.drawLine(QPointF(x, y), QPointF(x + bar.pixels, y));
    painter.drawLine(QPointF(x, y - 4), QPointF(x, y));
    painter.drawLine(QPointF(x + bar.pixels, y - 4), QPointF(x + bar.pixels, y));
    QFont f(QStringLiteral("Geist"));
    f.setPixelSize(11);
    f.setWeight(QFont::Medium);
    haloText(painter, QPointF(x + bar.pixels / 2, y - 6), QString::fromStdString(bar.label), f, QColor(16, 16, 18), 3,
             Qt::AlignHCenter);
    painter.restore();
}

namespace {
QFont hintFont() {
    QFont f(QStringLiteral("Geist"));
    f.setPixelSize(12);
    f.setWeight(QFont::Medium);
    return f;
}
// The hint's line as shown and its strip, centred along the top of the `clear` pixels from the
// left that no panel covers.
// Centred across the uncovered width `clear`; where that would reach the controls at the top
// right (starting at `controlsLeft`) it moves left to end 8 pixels short of them, and is cut
// shorter when even that does not leave it 8 pixels from the left edge.
std::pair<QString, QRectF> hintLayout(const QString& hint, int clear, int controlsLeft) {
    if (hint.isEmpty()) return {};
    constexpr double kGap = 8, kPad = 24;
    const QFontMetricsF m(hintFont());
    const double end = std::min<double>(clear, controlsLeft - kGap);
    const double most = std::max(80.0, std::min<double>(clear - 200, end - kGap - kPad));
    const QString text = m.elidedText(hint, Qt::ElideRight, most);
    const double w = m.horizontalAdvance(text) + kPad, h = m.height() + 10;
    const double left = std::max(kGap, std::min((clear - w) / 2, end - w));
    return {text, QRectF(left, 12, w, h)};
}
}  // namespace

QRectF MapView::hintRect() const { return hintLayout(hintText(), std::max(0, width() - coveredRight_), controlsLeft_).second; }

// The tool hint strip: the active tool's one line along the top of the map.
void MapView::paintHint(QPainter& painter) {
    const auto [text, box] = hintLayout(hintText(), std::max(0, width() - coveredRight_), controlsLeft_);
    if (text.isEmpty()) return;
    const double h = box.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(16, 16, 18, 215));
    painter.drawRoundedRect(box, h / 2, h / 2);
    painter.setPen(Qt::white);
    painter.setFont(hintFont());
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

void MapView::showTooltipAt(const geo::Point& at) {
    const auto hit = hitAt(at, HitOptions{});
    showTooltip(hit ? std::optional<std::string>(hit->itemId) : std::nullopt, at);
}

void MapView::showTooltip(const std::optional<std::string>& itemId, const geo::Point& at) {
    tooltipAsked_ = true;
    QString title, detail;
    if (itemId) {
        if (const json::Value* item = board::findItem(board_, *itemId)) {
            const graphics::MarkKind* kind = markKindRegistry().find(board::ItemView(*item).kind());
            const json::Value* darv = board::findDarv(board_, board::ItemView(*item).darv());
            if (kind) {
                const graphics::Description d = kind->describe(*item, darv ? board::DarvView(*darv).name() : std::string_view());
                title = QString::fromStdString(d.title);
                detail = QString::fromStdString(d.detail);
            }
        }
    }
    if (title.isEmpty()) return hideTooltip();
    if (title != tooltipTitle_ || detail != tooltipDetail_ || QPointF(at[0], at[1]) != tooltipAt_) {
        tooltipTitle_ = title;
        tooltipDetail_ = detail;
        tooltipAt_ = QPointF(at[0], at[1]);
        update();
    }
}

void MapView::hideTooltip() {
    if (tooltipTitle_.isEmpty() && tooltipDetail_.isEmpty()) return;
    tooltipTitle_.clear();
    tooltipDetail_.clear();
    update();
}

namespace {
struct TipLayout {
    QFont titleFont{QStringLiteral("Geist")}, detailFont{QStringLiteral("Geist")};
    QString title, detail;
    QRectF box;
};
// Board text is drawn as text, never read as markup; each line is cut at 320 pixels.
TipLayout tipLayout(const QString& title, const QString& detail, QPointF pointer, QSizeF area) {
    TipLayout t;
    t.titleFont.setPixelSize(12);
    t.titleFont.setWeight(QFont::DemiBold);
    t.detailFont.setPixelSize(11);
    const QFontMetricsF tm(t.titleFont), dm(t.detailFont);
    t.title = tm.elidedText(title, Qt::ElideRight, 320);
    t.detail = dm.elidedText(detail, Qt::ElideRight, 320);
    const double w = std::max(tm.horizontalAdvance(t.title), t.detail.isEmpty() ? 0.0 : dm.horizontalAdvance(t.detail)) + 16;
    const double h = tm.height() + (t.detail.isEmpty() ? 0 : dm.height() + 2) + 10;
    t.box = QRectF(board::ui::placeHoverTip(pointer, QSizeF(w, h), area), QSizeF(w, h));
    return t;
}
}  // namespace

QRectF MapView::tooltipRect() const {
    if (tooltipTitle_.isEmpty()) return {};
    // Clear of the panel that covers the view's right.
    return tipLayout(tooltipTitle_, tooltipDetail_, tooltipAt_, QSizeF(std::max(0, width() - coveredRight_), height())).box;
}

void MapView::paintTooltip(QPainter& painter) {
    if (tooltipTitle_.isEmpty()) return;
    const TipLayout t =
        tipLayout(tooltipTitle_, tooltipDetail_, tooltipAt_, QSizeF(std::max(0, width() - coveredRight_), height()));
    const QFontMetricsF tm(t.titleFont), dm(t.detailFont);
    const double x = t.box.x(), y = t.box.y();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(16, 16, 18, 40), 1));
    painter.setBrush(QColor(255, 255, 255, 245));
    painter.drawRoundedRect(t.box, 6, 6);
    painter.setPen(QColor(16, 16, 18));
    painter.setFont(t.titleFont);
    painter.drawText(QPointF(x + 8, y + 5 + tm.ascent()), t.title);
    if (!t.detail.isEmpty()) {
        painter.setPen(QColor(90, 92, 100));
        painter.setFont(t.detailFont);
        painter.drawText(QPointF(x + 8, y + 7 + tm.height() + dm.ascent()), t.detail);
    }
    painter.restore();
}

QImage MapView::grabFrame() {
    // The frame at rest: marks laid out for the camera and painted before it is drawn.
    settleMarks(true);
    if (engine_) engine_->waitForIdle(5000);
    QImage img(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(devicePixelRatioF());
    render(&img);
    return img;
}

// --- controls --------------------------------------------------------------------------------------

void MapView::setCoveredRight(int pixels) {
    pixels = std::max(0, pixels);
    if (pixels == coveredRight_) return;
    coveredRight_ = pixels;
    layoutControls();
    update();
}

int MapView::footControlsTop() const {
    int top = height();
    for (QWidget* c : {static_cast<QWidget*>(readout_), static_cast<QWidget*>(zoomBar_)})
        if (c->isVisibleTo(this)) top = std::min(top, c->y());
    return top;
}

void MapView::layoutControls() {
    // The controls on the right stand left of a panel covering the view's right edge.
    const int right = width() - coveredRight_;
    readout_->adjustSize();
    readout_->move(12, height() - readout_->height() - 12);
    zoomBar_->adjustSize();
    zoomBar_->move(right - zoomBar_->width() - 12, height() - zoomBar_->height() - 12);
    options_->adjustSize();
    options_->move(right - options_->width() - 12, 12);
    int left = options_->x() - 6;
    for (const auto& c : extraControls_) {
        if (!c || c->isHidden()) continue;
        c->adjustSize();
        c->move(left - c->width(), 12);
        left = c->x() - 6;
        c->raise();
    }
    const std::pair<int, int> foot{readout_->isVisibleTo(this) ? readout_->geometry().right() + 1 : 0,
                                   zoomBar_->isVisibleTo(this) ? zoomBar_->x() : width()};
    if (left + 6 != controlsLeft_ || foot != footControls_) {
        controlsLeft_ = left + 6;
        footControls_ = foot;
        emit controlsMoved();
    }
    readout_->raise();
    zoomBar_->raise();
    options_->raise();
}

QString MapView::readoutText() const { return readout_->text(); }

void MapView::updateReadout() {
    const auto p = projection();
    if (!p || !basemap_) return;
    const geo::Position at = pointer_.value_or(p->centre());
    const std::string chosen = host_.coordinates ? host_.coordinates() : std::string("mgrs");
    const Readout r = readout(basemap_->formatter, chosen, at);
    readout_->setText(QString::fromStdString(r.text));
    readout_->setAccessibleName(QStringLiteral("Grid reference · ") + QString::fromStdString(r.text));
    readout_->setToolTip(basemap_->formatter == "latlon" ? QStringLiteral("Grid reference and grid lines") : QString());
    const bool relative = !basemap_->flavour;
    zoomBar_->setText(
        QString::fromStdString(relative ? relativeZoomLabel(p->zoom() - camera_->fitZoom()) : absoluteZoomLabel(p->zoom())));
    layoutControls();
}

void MapView::openReadoutMenu() {
    if (const auto menu = readoutMenu()) menu->exec(readout_->mapToGlobal(QPoint(0, 0)) - QPoint(0, menu->sizeHint().height()));
}

std::unique_ptr<QMenu> MapView::readoutMenu() {
    const auto p = projection();
    if (!p || !basemap_) return nullptr;
    auto owned = std::make_unique<QMenu>(this);
    QMenu& menu = *owned;
    // The captions close the menu; a menu hides trailing sections unless told not to.
    menu.setSeparatorsCollapsible(false);
    const geo::Position at = pointer_.value_or(p->centre());
    const std::string chosen = host_.coordinates ? host_.coordinates() : std::string("mgrs");
    const Readout r = readout(basemap_->formatter, chosen, at);
    // The clipboard gets the reference alone, without the prefix, so that it pastes into the
    // search box (and any other reader of the format) as it stands.
    if (!r.reference.empty()) {
        QAction* copy = menu.addAction(QStringLiteral("Copy ") + QString::fromStdString(r.text));
        connect(copy, &QAction::triggered, this, [this, text = QString::fromStdString(r.reference)] {
            QApplication::clipboard()->setText(text);
            if (host_.notice) host_.notice(QStringLiteral("Grid reference copied"));
        });
    }
    if (basemap_->formatter == "latlon") {
        menu.addSection(QStringLiteral("Grid reference"));
        const std::pair<const char*, const char*> choices[] = {
            {"mgrs", "MGRS"}, {"bng", "British grid"}, {"latlon", "Latitude and longitude"}};
        for (const auto& [id, label] : choices) {
            QAction* a = menu.addAction(QString::fromUtf8(label));
            a->setCheckable(true);
            a->setChecked(chosen == id);
            connect(a, &QAction::triggered, this, [this, id = std::string(id)] {
                if (host_.setCoordinates) host_.setCoordinates(id);
                updateReadout();
                update();
            });
        }
        menu.addSeparator();
        const bool on = !host_.gridLines || host_.gridLines();
        QAction* toggle = menu.addAction(on ? QStringLiteral("Hide grid lines") : QStringLiteral("Show grid lines"));
        connect(toggle, &QAction::triggered, this, [this] {
            if (host_.runCommand) host_.runCommand("map.grid.toggle");
            update();
        });
        if (on) menu.addSection(QString::fromStdString(gridCaption(p->metresPerPixel(), p->tilted())));
        if (r.fallbackCaption) menu.addSection(QString::fromStdString(*r.fallbackCaption));
    }
    if (menu.isEmpty()) return nullptr;  // an uncalibrated picture: nothing to copy or choose
    return owned;
}

void MapView::openZoomMenu() {
    if (!camera()) return;
    QMenu menu(this);
    const bool relative = !basemap_->flavour;
    menu.addSection(relative ? QStringLiteral("Zoom relative to Fit") : QStringLiteral("Map zoom level"));
    for (const ZoomLevel& level : zoomLevels(relative, camera_->fitZoom(), camera_->limits())) {
        QAction* a = menu.addAction(QString::fromStdString(level.label));
        connect(a, &QAction::triggered, this, [this, z = level.zoom] {
            if (auto* c = camera()) c->jumpTo({c->view().centre, z});
        });
    }
    menu.exec(zoomBar_->mapToGlobal(QPoint(0, 0)) - QPoint(0, menu.sizeHint().height()));
}

void MapView::setOptionsExtras(MapOptionsExtras extras) {
    extras_ = std::move(extras);
    showControls();
}

void MapView::addControl(QWidget* control) {
    control->setParent(this);
    extraControls_.push_back(control);
    showControls();
}

void MapView::setControlsSuppressed(bool suppressed) {
    controlsSuppressed_ = suppressed;
    showControls();
}

// The control group is hidden in brief mode and while something else owns the map; a control
// added by a base map kind may keep itself hidden (it is only shown when it wants to be).
void MapView::showControls() {
    const bool show = mapControlsShown();
    const bool changed = options_->isVisibleTo(this) != show;
    const QString label = extras_.label ? extras_.label() : QString();
    options_->setText(label.isEmpty() ? QStringLiteral("Map") : label);
    options_->setVisible(show);
    for (const auto& c : extraControls_) {
        if (c) c->setVisible(show && c->property("wanted").toBool());
    }
    layoutControls();
    // The place buttons of real maps follow the group.
    if (changed) emit mapControlsChanged();
}

void MapView::setPitch(double degrees) {
    const double pitch = std::isfinite(degrees) ? std::clamp(degrees, 0.0, 60.0) : 0;
    if (pitch == pitch_) return;
    pitch_ = pitch;
    camera_->setTiltedMapping(pitch_ > 0 && engine_ ? std::make_shared<EngineTilt>(engine_.get()) : nullptr);
    marksDirty_ = true;
    cameraChanged();
}

void MapView::openOptionsMenu() {
    QMenu menu(this);
    if (extras_.before) extras_.before(menu);
    QAction* change = menu.addAction(QStringLiteral("Change map…"));
    connect(change, &QAction::triggered, this, [this] {
        if (host_.changeMap) host_.changeMap();
    });
    if (extras_.afterChange) extras_.afterChange(menu);
    QAction* offline = menu.addAction(QStringLiteral("Offline maps"));
    connect(offline, &QAction::triggered, this, [this] {
        if (host_.runCommand) host_.runCommand("maps.offline");
    });
    menu.exec(options_->mapToGlobal(QPoint(0, options_->height())));
}

void MapView::updateCursor() {
    if (router_->panning()) {
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    const bool brief = host_.briefMode && host_.briefMode();
    MapTool* tool = brief ? nullptr : activeTool();
    setCursor(cursorShape(tool ? tool->cursor() : std::string()));
}

// --- input -----------------------------------------------------------------------------------------

namespace {

PointerEvent mouseEvent(const QMouseEvent* e, bool main) {
    PointerEvent p;
    p.id = kMouseId;
    p.type = PointerType::Mouse;
    p.point = pt(e->position());
    p.mainButton = main;
    p.buttons = e->buttons() != Qt::NoButton;
    p.shiftKey = e->modifiers() & Qt::ShiftModifier;
    p.altKey = e->modifiers() & Qt::AltModifier;
    p.timeMs = static_cast<std::int64_t>(e->timestamp());
    return p;
}

bool synthesized(const QMouseEvent* e) { return e->source() != Qt::MouseEventNotSynthesized; }

}  // namespace

void MapView::mousePressEvent(QMouseEvent* e) {
    if (synthesized(e)) return;
    router_->pressed(mouseEvent(e, e->button() == Qt::LeftButton));
    updateCursor();
}

void MapView::mouseMoveEvent(QMouseEvent* e) {
    if (synthesized(e)) return;
    router_->moved(mouseEvent(e, (e->buttons() & Qt::LeftButton) != 0));
}

void MapView::mouseReleaseEvent(QMouseEvent* e) {
    if (synthesized(e) || e->button() != Qt::LeftButton) return;
    router_->released(mouseEvent(e, true));
    updateCursor();
}

void MapView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (synthesized(e)) return;
    // The second press of a double click comes only as this event: press, then double click.
    const PointerEvent p = mouseEvent(e, e->button() == Qt::LeftButton);
    router_->pressed(p);
    router_->doubleClicked(p);
}

void MapView::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    router_->left();
}

void MapView::tabletEvent(QTabletEvent* e) {
    PointerEvent p;
    p.id = kPenId;
    p.type = PointerType::Pen;
    p.point = pt(e->position());
    p.pressure = e->pressure();
    p.shiftKey = e->modifiers() & Qt::ShiftModifier;
    p.altKey = e->modifiers() & Qt::AltModifier;
    p.timeMs = static_cast<std::int64_t>(e->timestamp());
    switch (e->type()) {
        case QEvent::TabletPress: router_->pressed(p); break;
        case QEvent::TabletMove: router_->moved(p); break;
        case QEvent::TabletRelease: router_->released(p); break;
        default: break;
    }
    e->accept();  // no mouse event is made from it
}

void MapView::wheelEvent(QWheelEvent* e) {
    e->accept();
    WheelEvent w;
    w.point = pt(e->position());
    w.timeMs = static_cast<std::int64_t>(e->timestamp());
#ifdef Q_OS_MACOS
    w.control = e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
#else
    w.control = e->modifiers() & Qt::ControlModifier;
#endif
    if (!e->pixelDelta().isNull()) {
        w.pixelDelta = true;
        w.deltaX = -e->pixelDelta().x();
        w.deltaY = -e->pixelDelta().y();
    } else {
        // Wheel notches as a page sees them: 100 per notch.
        w.deltaX = -e->angleDelta().x() / 120.0 * 100;
        w.deltaY = -e->angleDelta().y() / 120.0 * 100;
    }
    const WheelAction a = wheel_.read(w);
    if (a.kind == WheelAction::Kind::Pan) handler_->panBy(a.dx, a.dy);
    else if (a.kind == WheelAction::Kind::Zoom) handler_->zoomBy(a.factor, a.point);
}

void MapView::keyPressEvent(QKeyEvent* e) { QWidget::keyPressEvent(e); }

void MapView::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

bool MapView::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel: {
            auto* t = static_cast<QTouchEvent*>(e);
            const bool cancel = e->type() == QEvent::TouchCancel;
            for (const QEventPoint& point : t->points()) {
                PointerEvent p;
                p.id = kTouchBase + point.id();
                p.type = t->device() && t->device()->type() == QInputDevice::DeviceType::TouchPad ? PointerType::Mouse
                                                                                                  : PointerType::Touch;
                if (p.type == PointerType::Mouse) continue;  // a touchpad's fingers come as wheel events
                p.point = pt(point.position());
                p.pressure = point.pressure();
                p.timeMs = static_cast<std::int64_t>(t->timestamp());
                if (cancel) router_->released(p, true);
                else if (point.state() == QEventPoint::Pressed) router_->pressed(p);
                else if (point.state() == QEventPoint::Released) router_->released(p);
                else if (point.state() == QEventPoint::Updated) router_->moved(p);
            }
            e->accept();
            return true;
        }
        case QEvent::NativeGesture: {
            auto* g = static_cast<QNativeGestureEvent*>(e);
            const geo::Point at = pt(g->position());
            if (g->gestureType() == Qt::BeginNativeGesture) {
                wheel_.pinchStarted(at);
                nativeScale_ = 1;
            } else if (g->gestureType() == Qt::ZoomNativeGesture) {
                nativeScale_ *= 1 + g->value();
                const WheelAction a = wheel_.pinchChanged(nativeScale_, at);
                if (a.kind == WheelAction::Kind::Zoom) handler_->zoomBy(a.factor, a.point);
            } else if (g->gestureType() == Qt::EndNativeGesture) {
                wheel_.pinchEnded();
            }
            return true;
        }
        default: break;
    }
    return QWidget::event(e);
}

}  // namespace corvane::map::ui
