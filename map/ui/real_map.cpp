/*
 * Opens real maps from installed packs or the tile chain and runs the screens around them: framing
 * and downloading an area, pack coverage, 3D terrain, hints, credits and the pack list.
 * openWorldMap turns a board's basemap value into a BaseMap whose search, status and elevation
 * closures go on using the process-wide services. RealMapScreens registers settings, map choices
 * and commands and then reacts to events; reports from the downloader and the library are queued
 * to the interface thread. Much of the upkeep hangs on the view's basemapChanged signal, which
 * reloadTiles() and checkCentre() also emit themselves, so handlers must bear being run again for
 * the same map.
 */
#include "map/ui/real_map.h"
#include "widgets/qt_text.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLocale>
#include <QPainterPath>
#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QMouseEvent>
#include <QNetworkInformation>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <set>
#include <stdexcept>
#include <thread>

#include "board/board.h"
#include "core/number_cast.h"
#include "board/commands.h"
#include "board/library_db.h"
#include "map/gazetteer.h"
#include "map/pack_places.h"
#include "map/place_search.h"
#include "map/tile_elevation.h"
#include "board/settings_registry.h"
#include "board/store.h"
#include "map/engine/map_instance.h"
#include "map/engine/style.h"
#include "map/offline_estimate.h"
#include "map/ui/map_dialogs.h"
#include "map/ui/map_screens.h"
#include "map/ui/map_view.h"
#include "map/view/base_map_kinds.h"
#include "map/view/picture_map.h"
#include "core/json_parse.h"
#include "map/protomaps_style.h"
#include "map/world_style.h"
#include "widgets/overlay_stack.h"

namespace corvane::map::ui {

namespace {

using widgets::qs;

QLabel* plainLabel(const QString& text, QWidget* parent = nullptr) {
    auto* l = new QLabel(text, parent);
    // Pack names, credits and place names come from outside.
    l->setTextFormat(Qt::PlainText);
    return l;
}

const char* kDialogId = "offline-maps";
const char* kHintSeenKey = "maps/hint-seen";
const char* kTerrainTiltKey = "map.terrainTilt";

// The look of the map controls' buttons (the view's own).
const char* kControlStyle =
    "QToolButton{background:rgba(255,255,255,0.86);border:1px solid rgba(16,16,18,0.12);border-radius:6px;"
    "padding:2px 8px;color:#101012;font-size:12px;}";

// A board without a style gives an empty string, which callers pass on to world::variant() to pick
// the look.
std::string lookOf(const board::Board& b) { return std::string(b.value().get("basemap").get("style").stringOr("")); }

// Runs work off the interface thread and hands its result back to `context`'s thread.
template <typename Work, typename Done>
void inBackground(QObject* context, Work work, Done done) {
    // The thread is detached and nobody waits for it. The guard is tested again inside the queued
    // call, because the context can be deleted between the end of work() and the delivery; the
    // result is then dropped. If the context has already gone when work() ends, the application
    // object receives the call instead, so there is still a thread to deliver to.
    QPointer<QObject> guard(context);
    std::thread([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            guard.data() ? guard.data() : QCoreApplication::instance(),
            [guard, done = std::move(done), result = std::move(result)]() mutable {
                if (guard) done(std::move(result));
            },
            Qt::QueuedConnection);
    }).detach();
}

std::string dateText(const std::string& iso) {
    const QDateTime t = QDateTime::fromString(QString::fromStdString(iso), Qt::ISODateWithMs);
    // Text that is no ISO time is shown by its first ten characters, the length of an ISO date.
    // For valid times the UTC day is taken, so a stamp that carries its zone reads the same
    // whatever zone the computer is in.
    if (!t.isValid()) return iso.substr(0, 10);
    return QLocale(QLocale::English, QLocale::UnitedKingdom)
        .toString(t.toUTC().date(), QStringLiteral("d MMM yyyy"))
        .toStdString();
}

std::string packSummary(const packs::Pack& p, const packs::MapFileStore& store) {
    const packs::Manifest& m = p.manifest;
    std::vector<std::string> parts;
    // The zoom range comes from the basemap layer and falls back to the elevation layer for a pack
    // without one. The tile count adds both: 600 map tiles and 200 elevation tiles are summed up
    // as 800.
    const auto& layer = m.basemap ? m.basemap : m.dem;
    if (layer) parts.push_back("Zoom " + std::to_string(layer->minZoom) + "–" + std::to_string(layer->maxZoom));
    parts.push_back(offline::countText((m.basemap ? m.basemap->tiles : 0) + (m.dem ? m.dem->tiles : 0)) + " tiles");
    std::uint64_t bytes = 0;
    for (const char* n : {packs::kManifestFile, packs::kBasemapFile, packs::kDemFile, packs::kPlacesFile})
        bytes += store.size(m.id, n);
    parts.push_back(offline::sizeText(static_cast<std::int64_t>(bytes)));
    parts.push_back(dateText(m.created));
    std::string out;
    for (const auto& s : parts) out += (out.empty() ? "" : " · ") + s;
    return out;
}

// Bounds are west, south, east, north and positions longitude first. Edges count as inside, and
// west must not exceed east.
bool containsPoint(const geo::Bounds& b, const geo::Position& p) {
    return p[0] >= b[0] && p[0] <= b[2] && p[1] >= b[1] && p[1] <= b[3];
}

}  // namespace

OfflineServices& offlineServices() {
    // Lives for the whole process: tile requests may still be in flight while windows close.
    static auto* services = new OfflineServices();
    return *services;
}

void registerWorldKind(map::BaseMapKindRegistry& registry, OfflineServices& services,
                       std::function<std::optional<geo::Position>()> centre) {
    // The registry keeps this pointer in the kind's open function, so the services have to outlive
    // it. The open function answers through `done` before it returns.
    OfflineServices* s = &services;
    registry.registerKind({"world", "Real map", [s, centre](const json::Value& basemap, const board::Board& b, OpenDone done) {
                               done(OpenResult{openWorldMap(*s, basemap, b, centre), {}});
                           }});
}

// Builds the map in two variants. A style of the form "pack:<id>" draws that pack in a style made
// for its schema; another value, or a pack that cannot be used, gives the topographic map in the
// look of that name. A board that names a removed pack therefore still opens. The closures set
// further down are shared by both variants and read the services again on each call, so they
// follow later changes of packs and settings.
BaseMapPtr openWorldMap(OfflineServices& s, const json::Value& basemap, const board::Board& board,
                        std::function<std::optional<geo::Position>()> centre) {
    auto list = s.library.list();
    auto m = std::make_shared<BaseMap>();
    const std::string style(basemap.get("style").stringOr(""));
    std::shared_ptr<const packs::Pack> pack;
    if (style.rfind("pack:", 0) == 0) {
        const std::string id = style.substr(5);
        // The id comes from board data and is checked before the library is asked: "pack:abc" asks
        // for "abc".
        if (packs::isValidPackId(id)) pack = s.library.pack(id);
        // An OpenMapTiles pack is not opened as a map of its own. Dropping it here leads to the
        // topographic branch below, whose tiles have that schema. A pack without a basemap layer
        // goes the same way.
        if (pack && (!pack->manifest.basemap || pack->manifest.basemap->schema == "openmaptiles")) pack.reset();
    }
    const geo::Bounds marks = markBounds(board);
    // This exact box around 0, 0 is taken as the answer of markBounds() for a board without marks.
    // If that default changes, this comparison has to change with it, or empty boards would be
    // framed there.
    const bool hasMarks = !(marks == geo::Bounds{-0.05, -0.05, 0.05, 0.05});
    std::optional<geo::Bounds> home;
    if (pack) {
        const packs::LayerInfo& b = *pack->manifest.basemap;
        const bool raster = b.schema == "raster";
        if (raster) {
            // Used unless the pack's metadata carries a numeric tileSize. That number comes from a
            // file and is converted with clamping, since a plain cast of a double too large for
            // int is undefined.
            int tileSize = 256;
            if (pack->basemap) {
                if (auto meta = json::parse(pack->basemap->metadata()); meta && meta->get("tileSize").isNumber())
                    tileSize = clampedInteger<int>(meta->get("tileSize").asNumber());
            }
            m->style = world::rasterPackStyle(pack->id(), b.minZoom, b.maxZoom, tileSize);
        } else {
            std::vector<std::string> layers;
            if (pack->basemap) {
                // The layer names are needed just for a pack of unknown schema, where the style
                // has to be made from whatever layers the metadata lists. Without readable
                // metadata the list stays empty.
                if (auto meta = json::parse(pack->basemap->metadata())) layers = packs::vectorLayerIds(*meta);
            }
            if (b.schema == "protomaps") {
                // Parsed once per run and shared by later openings; text that does not parse
                // leaves a null value.
                static const json::Value kLayers = json::parse(world::protomapsLightLayers()).value_or(json::Value());
                m->style = world::protomapsPackStyle(kLayers, pack->id(), b.minZoom, b.maxZoom);
            } else {
                m->style = world::unknownPackStyle(pack->id(), b.minZoom, b.maxZoom, layers);
            }
        }
        m->name = pack->manifest.name;
        m->attribution = b.attribution;
        // Lets the user zoom past the pack's last level, less far for pictures than for vector
        // tiles, and not beyond 19. A raster pack ending at 14 allows 16 and a vector one 19; a
        // raster pack ending at 18 also stops at 19.
        m->maxZoom = std::min(19, b.maxZoom + (raster ? 2 : 5));
        home = pack->manifest.bounds;
        // The flavour marks the map as real for the screens. Its kind decides what they offer:
        // downloads, looks and 3D terrain need "topo", so a map opened from a pack does without
        // them.
        m->flavour = RealMapFlavour{"pack", pack->id(), pack->manifest.name};
    } else {
        const tiles::ElevationSource elevation = s.chain.elevation();
        // Zoom limit and tile size are taken from the chain's current source, so that the style
        // asks for elevation tiles as that source delivers them.
        world::TopoSources src;
        src.demMaxZoom = elevation.maxZoom;
        src.demTileSize = elevation.tileSize;
        m->style = world::applyVariant(world::topoStyle(src), world::variant(style).key);
        m->name = "Real map";
        const tiles::TileSettings settings = s.chain.settings();
        // The credits depend on whether the vector address is the default service, and include
        // those of the elevation source.
        m->attribution = world::attribution(tiles::onDefaultVectorService(settings.vectorAddress()), elevation.attribution);
        m->maxZoom = 19;
        m->flavour = RealMapFlavour{"topo", {}, {}};
    }
    // Exports draw the map again in an engine of their own, which needs the same tiles.
    m->installSchemes = [&s](engine::MapInstance& e) { s.scheme.install(e); };
    // The home area: the marks framed, else the pack's area, else the newest downloaded area.
    std::optional<geo::Bounds> region;
    // The first region pack in the list wins, so the choice of the newest one rests on the
    // library's order.
    for (const auto& p : *list) {
        if (p->manifest.kind == "region") {
            region = p->manifest.bounds;
            break;
        }
    }
    // With marks on the board their frame wins even when a pack is opened. A board without marks
    // or packs gets the built-in default home.
    const geo::Bounds fallback = hasMarks ? world::frameBounds(marks) : home ? *home : region ? *region : world::kDefaultHome;
    m->bounds = fallback;
    m->extent = world::kWorldExtent;
    m->formatter = "latlon";
    // Plain copies for the status closure, so that it does not keep the pack itself open.
    const bool packStyle = pack != nullptr;
    const std::string packName = pack ? pack->manifest.name : std::string();
    OfflineServices* services = &s;
    // Heights for profiles: the same elevation tiles the relief is drawn from (packs first, then
    // the network when allowed), through a small cache of decoded tiles. Asked off the
    // interface thread by the profile.
    {
        const tiles::ElevationSource dem = s.chain.elevation();
        auto cache = std::make_shared<DemTileCache>([services](int z, int x, int y) -> engine::TileResponse {
            const tiles::TileAnswer a = services->chain.tile(tiles::Layer::Dem, z, x, y);
            // An aborted request is reported as a failure and not as a tile that does not exist,
            // so the two stay distinct for the cache. A tile found without bytes counts as absent.
            if (a.outcome == tiles::TileAnswer::Outcome::Aborted) return engine::TileResponse::failed(a.error);
            if (a.outcome != tiles::TileAnswer::Outcome::Found || !a.bytes) return engine::TileResponse::notFound();
            return engine::TileResponse::ok(*a.bytes);
        });
        // The lookup closure shares ownership of the cache, so decoded tiles last as long as this
        // map's elevation object, including the time a profile worker still holds it.
        m->elevation = std::make_shared<TileElevation>(
            TileElevationSource{dem.name.empty() ? std::string("Elevation") : dem.name, dem.maxZoom, dem.tileSize},
            [cache](int z, int x, int y) { return cache->get(z, x, y); });
    }
    // "Find a place": the places of every installed pack first, then the shipped place index.
    // Asked off the interface thread (the first search loads the index); the pack library
    // guards itself.
    m->search = [services](std::string_view text) -> std::vector<PlaceResult> {
        // Works on copies of the place lists, gathered anew for each search, so packs installed or
        // removed since the map was opened are taken into account.
        std::vector<std::vector<PackPlace>> lists;
        for (const auto& p : *services->library.list()) {
            if (!p->manifest.hasPlaces) continue;
            std::vector<PackPlace> list;
            for (const packs::Place& place : services->library.places(p->id()))
                list.push_back({place.n, place.c, place.p, place.a, place.e});
            lists.push_back(std::move(list));
        }
        // The pointers are taken in a second pass, once `lists` has stopped growing: a push_back
        // could move its elements and leave earlier pointers dangling.
        std::vector<const std::vector<PackPlace>*> packs;
        for (const auto& l : lists) packs.push_back(&l);
        PlaceOutcome found = realMapSearch(text, packs, Gazetteer::shipped());
        // Nothing found because the index could not be read is a failure the box reports.
        if (found.results.empty() && found.error) throw std::runtime_error(*found.error);
        return std::move(found.results);
    };
    m->status = [services, packStyle, packName, centre]() -> std::string {
        world::StatusInput in;
        if (packStyle) in.packStyleName = packName;
        const auto c = centre ? centre() : std::nullopt;
        // Without a centre, for example before the view has a projection, the line leaves out the
        // pack under it and still reports connection and provider.
        if (c) {
            std::shared_ptr<const packs::Pack> found;
            for (const auto& p : *services->library.list()) {
                if (p->manifest.kind != "region" || !p->manifest.basemap || p->manifest.basemap->schema != "openmaptiles")
                    continue;
                if (!containsPoint(p->manifest.bounds, *c)) continue;
                // A complete pack replaces a partial one, and otherwise the first match stays. A
                // partial pack followed by a complete one names the complete one; of two complete
                // packs the earlier in the list is named.
                if (!found || (p->manifest.complete && !found->manifest.complete)) found = p;
            }
            if (found) in.packUnderCentre = found->manifest.name;
        }
        const tiles::TileSettings settings = services->chain.settings();
        in.offlineOnly = settings.offlineOnly;
        in.online = services->chain.online();
        in.provider = tiles::providerName(settings.vectorAddress());
        return world::statusText(in);
    };
    return m;
}

// ---- framing the area to download ------------------------------------------------------------------

class DownloadFrame : public QWidget {
public:
    DownloadFrame(RealMapScreens& owner, MapView* view) : QWidget(view), owner_(owner), view_(view) {
        // The frame is a child that covers the whole view. It paints the dimmed surroundings
        // itself and lets presses outside the corner handles through to the map.
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        frame_ = offline::defaultFrame(view->width());
        panel_ = new QFrame(this);
        panel_->setObjectName("downloadPanel");
        panel_->setStyleSheet("#downloadPanel{background:#ffffff;border:1px solid #d9d5cc;border-radius:10px}");
        auto* v = new QVBoxLayout(panel_);
        auto* title = new QLabel(QStringLiteral("Download for offline use"));
        title->setStyleSheet("font-weight:600;font-size:14px");
        v->addWidget(title);
        auto* areaRow = new QHBoxLayout;
        whole_ = new QRadioButton(QStringLiteral("Whole view"));
        box_ = new QRadioButton(QStringLiteral("Resize box"));
        box_->setChecked(true);
        areaRow->addWidget(plainLabel(QStringLiteral("Area")));
        areaRow->addWidget(box_);
        areaRow->addWidget(whole_);
        v->addLayout(areaRow);
        areaNote_ = plainLabel({});
        areaNote_->setStyleSheet("color:#5f666d");
        v->addWidget(areaNote_);
        v->addWidget(plainLabel(QStringLiteral("Name")));
        name_ = new QLineEdit;
        name_->setMaxLength(packs::kMaxNameLength);
        name_->setPlaceholderText(QStringLiteral("Offline map"));
        v->addWidget(name_);
        auto* detailRow = new QHBoxLayout;
        full_ = new QRadioButton(QStringLiteral("Full detail"));
        lighter_ = new QRadioButton(QStringLiteral("Lighter"));
        full_->setChecked(true);
        detailRow->addWidget(plainLabel(QStringLiteral("Detail")));
        detailRow->addWidget(full_);
        detailRow->addWidget(lighter_);
        v->addLayout(detailRow);
        terrain_ = new QCheckBox(QStringLiteral("Include terrain for 3D and profiles"));
        terrain_->setChecked(true);
        v->addWidget(terrain_);
        size_ = plainLabel({});
        size_->setStyleSheet("font-weight:600");
        v->addWidget(size_);
        mapRow_ = plainLabel({});
        terrainRow_ = plainLabel({});
        v->addWidget(mapRow_);
        v->addWidget(terrainRow_);
        footer_ = plainLabel({});
        footer_->setStyleSheet("color:#5f666d");
        v->addWidget(footer_);
        auto* buttons = new QHBoxLayout;
        auto* reset = new QPushButton(QStringLiteral("Reset"));
        auto* cancel = new QPushButton(QStringLiteral("Cancel"));
        submit_ = new QPushButton(QStringLiteral("Download"));
        submit_->setDefault(true);
        buttons->addWidget(reset);
        buttons->addStretch();
        buttons->addWidget(cancel);
        buttons->addWidget(submit_);
        v->addLayout(buttons);
        for (QAbstractButton* b :
             {static_cast<QAbstractButton*>(whole_), static_cast<QAbstractButton*>(box_), static_cast<QAbstractButton*>(full_),
              static_cast<QAbstractButton*>(lighter_), static_cast<QAbstractButton*>(terrain_)}) {
            connect(b, &QAbstractButton::toggled, this, [this] { refresh(); });
        }
        connect(reset, &QPushButton::clicked, this, [this] {
            frame_ = offline::defaultFrame(view_->width());
            refresh();
        });
        connect(cancel, &QPushButton::clicked, this, [this] { owner_.endFraming(); });
        connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
        // textEdited is sent for typing but not for setText(), so a name filled in from the map's
        // labels does not count as typed and can still be replaced.
        connect(name_, &QLineEdit::textEdited, this, [this] { typed_ = true; });
        // refresh() restarts this timer on each change, so the label query runs once, 350 ms after
        // the map or the box came to rest.
        settle_.setSingleShot(true);
        settle_.setInterval(350);
        connect(&settle_, &QTimer::timeout, this, [this] { nameFromLabels(); });
        connect(view_, &MapView::cameraMoved, this, [this] { refresh(); });
        view_->installEventFilter(this);
        // The size has to be set before refresh(), which turns the frame's fractions into pixels
        // of this widget.
        setGeometry(view_->rect());
        show();
        raise();
        refresh();
        setFocus();
    }

    // The frame is kept as left, top, right and bottom fractions of the view. "Whole view" answers
    // with the full range and leaves frame_ alone, so switching back brings the former box back.
    std::array<double, 4> fractions() const { return whole_->isChecked() ? offline::Frame{0, 0, 1, 1} : frame_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == view_ && e->type() == QEvent::Resize) {
            setGeometry(view_->rect());
            // A resized view starts again from the default box for its new width; a box dragged
            // before is given up. The filter returns false, so the view still handles the event.
            frame_ = offline::defaultFrame(view_->width());
            refresh();
        }
        return false;
    }
    // Also called directly by refresh() with a null event, so the argument must stay unused. The
    // panel keeps 16 pixels to the edges: in a view 900 wide it starts at x 554. It takes its
    // preferred height unless the view is too low for that.
    void resizeEvent(QResizeEvent*) override {
        const int w = 330;
        panel_->setGeometry(width() - w - 16, 16, w, std::min(height() - 32, panel_->sizeHint().height()));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = frameRect();
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        QPainterPath inside;
        inside.addRect(r);
        // Subtracting the box from the full rectangle dims the surroundings and leaves the map in
        // the box at its normal brightness.
        p.fillPath(outside.subtracted(inside), QColor(20, 24, 28, 70));
        p.setPen(QPen(QColor(0x23, 0x57, 0x8f), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        if (!whole_->isChecked()) {
            p.setBrush(Qt::white);
            for (const QPointF& c : corners()) p.drawEllipse(c, 7, 7);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        dragging_ = -1;
        if (!whole_->isChecked()) {
            const auto cs = corners();
            for (int i = 0; i < 4; ++i) {
                // The grip reaches 12 pixels although the handle is drawn with radius 7. Where
                // grips overlap in a small box, the later corner in the order of corners() wins.
                // That order, clockwise from the top left, is also how moveCorner() numbers them.
                if (QLineF(cs[i], e->position()).length() <= 12) dragging_ = i;
            }
        }
        // Every other press goes to the map underneath, which pans.
        if (dragging_ < 0) e->ignore();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (dragging_ < 0) {
            e->ignore();
            return;
        }
        // Pixels become fractions of the view: x 300 in a width of 1000 is 0.3. A pointer outside
        // the view gives values below 0 or above 1, which are handed on as they are.
        frame_ = offline::moveCorner(frame_, dragging_, e->position().x() / width(), e->position().y() / height());
        refresh();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A press passed to the map needs its release there too, or the map would go on panning.
        if (dragging_ < 0) e->ignore();
        dragging_ = -1;
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) {
            owner_.endFraming();
            return;
        }
        const double step = 0.02;
        double dx = 0, dy = 0;
        if (e->key() == Qt::Key_Left) dx = -step;
        else if (e->key() == Qt::Key_Right) dx = step;
        else if (e->key() == Qt::Key_Up) dy = -step;
        else if (e->key() == Qt::Key_Down) dy = step;
        else {
            e->ignore();
            return;
        }
        // Arrows move the bottom-right corner; with Shift, the top-left.
        const int corner = e->modifiers() & Qt::ShiftModifier ? 0 : 2;
        // The new position is the corner's present one plus a step of 0.02, which is 20 pixels in
        // a view 1000 wide.
        const double x = (corner == 0 ? frame_[0] : frame_[2]) + dx, y = (corner == 0 ? frame_[1] : frame_[3]) + dy;
        frame_ = offline::moveCorner(frame_, corner, x, y);
        refresh();
    }

private:
    RealMapScreens& owner_;
    MapView* view_;
    offline::Frame frame_;
    QFrame* panel_;
    QRadioButton *whole_, *box_, *full_, *lighter_;
    QCheckBox* terrain_;
    QLineEdit* name_;
    QLabel *areaNote_, *size_, *mapRow_, *terrainRow_, *footer_;
    QPushButton* submit_;
    QTimer settle_;
    bool typed_ = false;
    int dragging_ = -1;
    geo::Bounds bounds_{};
    bool tooLarge_ = false;

    QRectF frameRect() const {
        const auto f = fractions();
        return QRectF(QPointF(f[0] * width(), f[1] * height()), QPointF(f[2] * width(), f[3] * height()));
    }
    std::array<QPointF, 4> corners() const {
        const QRectF r = frameRect();
        return {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    }
    // Depends on bounds_ as refresh() last computed it, so a change of the box or the camera has
    // to go through refresh() before a plan is taken.
    download::Plan plan() const {
        download::Plan p;
        p.bounds = bounds_;
        p.basemapMaxZoom = full_->isChecked() ? 14 : 13;
        p.demMaxZoom = download::demMaxZoomFor(offlineServices().chain.elevation(), terrain_->isChecked());
        return p;
    }
    void refresh() {
        // The one place that derives everything shown from the frame, the camera and the options.
        // It updates bounds_ and tooLarge_, which plan() and submit() read later. While the view
        // has no projection, the figures and bounds_ keep their last values.
        areaNote_->setText(whole_->isChecked() ? QStringLiteral("Includes the area behind this panel.")
                                               : QStringLiteral("Drag corners to resize. Pan or zoom the map."));
        const auto proj = view_->projection();
        if (!proj) return;
        const QRectF r = frameRect();
        // Two opposite corners are enough because the map is held flat and north-up logic applies:
        // the first gives west and north, the second east and south. The flat view comes from
        // applyTerrain(), which runs when framing starts.
        const geo::Position nw = proj->unproject({r.left(), r.top()});
        const geo::Position se = proj->unproject({r.right(), r.bottom()});
        // Zoomed far out, the box can reach past the edge of the world. Longitudes are held to 180
        // degrees and latitudes to 85.0511, where the square web map ends.
        bounds_ = {std::max(-180.0, nw[0]), std::max(-85.0511, se[1]), std::min(180.0, se[0]), std::min(85.0511, nw[1])};
        const download::Plan p = plan();
        const offline::Estimate e = offline::estimate(bounds_, p.basemapMaxZoom, p.demMaxZoom);
        tooLarge_ = e.tooLarge();
        // Degrees of longitude get shorter towards the poles, so the width is measured halfway
        // between the top and bottom edges.
        const double midLat = (bounds_[1] + bounds_[3]) / 2;
        const double across = geo::distance({bounds_[0], midLat}, {bounds_[2], midLat});
        const double down = geo::distance({bounds_[0], bounds_[1]}, {bounds_[0], bounds_[3]});
        const auto km = [](double m) {
            // One decimal below 10 km and none from there on: 950 reads "950 m", 4200 "4.2 km" and
            // 12600 "13 km".
            return m >= 1000 ? QString::number(m / 1000, 'f', m >= 10000 ? 0 : 1) + QStringLiteral(" km")
                             : QString::number(std::round(m)) + QStringLiteral(" m");
        };
        const QString sizeText = km(across) + QStringLiteral(" × ") + km(down);
        size_->setText(tooLarge_ ? QStringLiteral("Zoom in for a smaller area")
                                 : sizeText + QStringLiteral(" · ≈ ") + qs(offline::sizeText(e.bytes())));
        mapRow_->setText(QStringLiteral("Map    ") + qs(offline::countText(e.basemapTiles)) + QStringLiteral(" tiles, about ") +
                         qs(offline::sizeText(e.basemapBytes)));
        terrainRow_->setVisible(terrain_->isChecked());
        terrainRow_->setText(QStringLiteral("Terrain    ") + qs(offline::countText(e.demTiles)) +
                             QStringLiteral(" tiles, about ") + qs(offline::sizeText(e.demBytes)));
        // A large area is fetched in parts, each started by a press. Three parts give "3
        // downloads, one press each" in the footer and "Download part 1" on the button.
        const int presses = offline::downloadsNeeded(e.tiles(), e.bytes());
        footer_->setText(tooLarge_     ? QStringLiteral("Area too large")
                         : presses > 1 ? QString::number(presses) + QStringLiteral(" downloads, one press each")
                                       : QString());
        submit_->setText(presses > 1 ? QStringLiteral("Download part 1") : QStringLiteral("Download"));
        submit_->setEnabled(!tooLarge_);
        if (!typed_) settle_.start();
        update();
        // Rows have come or gone and texts changed length, so the panel is fitted to its new
        // preferred height.
        resizeEvent(nullptr);
    }
    // The most prominent place label drawn inside the frame names the area until the user types.
    void nameFromLabels() {
        // Asks the engine for the place labels drawn within the box, so the proposed name is one
        // the user can see there.
        if (typed_ || !view_->map()) return;
        const auto features =
            view_->map()->queryRenderedFeatures(frameRect(), {"place-city", "place-town", "place-village", "place-small"});
        double best = 1e18;
        std::string name;
        for (const auto& f : features) {
            const std::string cls(f.properties.get("class").stringOr(""));
            const double classRank = cls == "city" ? 0 : cls == "town" ? 1 : cls == "village" ? 2 : 9;
            const double rank = f.properties.get("rank").isNumber() ? f.properties.get("rank").asNumber() : 50;
            // The lowest score wins. A city of rank 12 scores 12, a town of rank 3 scores 103 and
            // a village without a rank 250, so for ranks below 100 the class decides first and the
            // rank breaks ties within it. Other classes start at 900.
            const double score = classRank * 100 + rank;
            // The Latin form of the name is preferred, and the local one is the fallback. A label
            // with neither is passed over.
            std::string n(f.properties.get("name:latin").stringOr(""));
            if (n.empty()) n = std::string(f.properties.get("name").stringOr(""));
            if (!n.empty() && score < best) {
                best = score;
                name = n;
            }
        }
        if (!name.empty()) name_->setText(qs(packs::cleanName(name)));
    }
    void submit() {
        if (tooLarge_) return;
        const QString name = name_->text().trimmed().isEmpty() ? QStringLiteral("Offline map") : name_->text().trimmed();
        // Plan and name are taken before endFraming(), which gives this widget up for deletion.
        // The deletion is deferred, so the rest of this function can still use the owner.
        const download::Plan p = plan();
        owner_.endFraming();
        owner_.startDownload(name, p);
    }
};

// ---- coverage ---------------------------------------------------------------------------------------

// Each pack's area as a rectangle over the map, drawn while coverage is on, while framing or while
// a download shows. Takes no input: the map underneath gets every press.
class CoverageLayer : public QWidget {
public:
    CoverageLayer(RealMapScreens& owner, MapView* view) : QWidget(view), owner_(owner), view_(view) {
        // Lets presses fall through to the map, so the layer can cover the whole view without
        // getting in the way of panning.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(view->rect());
        view->installEventFilter(this);
        connect(view, &MapView::cameraMoved, this, [this] { update(); });
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == view_ && e->type() == QEvent::Resize) setGeometry(view_->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        const auto proj = view_->projection();
        if (!proj) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        for (const auto& pack : *owner_.services_.library.list()) {
            const geo::Bounds& b = pack->manifest.bounds;
            // The north-west and south-east corners are projected, as screen y grows downwards
            // while latitude grows upwards.
            const geo::Point a = proj->project({b[0], b[3]}), z = proj->project({b[2], b[1]});
            const QRectF r(QPointF(a[0], a[1]), QPointF(z[0], z[1]));
            // Areas under 6 pixels in either direction and areas outside the view are left out.
            if (r.width() < 6 || r.height() < 6 || !r.intersects(QRectF(rect()))) continue;
            const bool partial = !pack->manifest.complete;
            QPen pen(QColor(0x23, 0x57, 0x8f), 1.5, partial ? Qt::DashLine : Qt::SolidLine);
            p.setPen(pen);
            p.setBrush(QColor(0x23, 0x57, 0x8f, 18));
            p.drawRect(r);
            if (r.width() > 90) {
                const QString label = qs(pack->manifest.name) + (partial ? QStringLiteral(" (partial)") : QString());
                p.setPen(QColor(0x23, 0x57, 0x8f));
                // The text is inset by 6 pixels on both sides, which is why it is shortened to the
                // width less 12. Narrow rectangles get no label.
                p.drawText(r.adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                           p.fontMetrics().elidedText(label, Qt::ElideRight, static_cast<int>(r.width() - 12)));
            }
        }
    }

private:
    RealMapScreens& owner_;
    MapView* view_;
};

// ---- the screens ---------------------------------------------------------------------------------

RealMapScreens::RealMapScreens(board::ScreenHost& host, MapScreens& screens, QObject* parent)
    : QObject(parent), host_(host), screens_(screens), services_(offlineServices()) {
    // The three tile settings have to be registered before applySettings() below reads them, so
    // that their defaults are in place.
    board::SettingsRegistry& settings = host_.settings();
    board::Setting offlineOnly{tiles::kOfflineOnlyKey,
                               QStringLiteral("Offline maps only"),
                               QStringLiteral("Draw real maps from installed packs and never fetch tiles."),
                               json::Value(false),
                               {}};
    offlineOnly.ui.kind = board::SettingUi::Kind::Toggle;
    settings.registerSetting(offlineOnly);
    board::Setting vector{tiles::kVectorTileJsonKey,
                          QStringLiteral("Map tiles (TileJSON address)"),
                          QStringLiteral("OpenMapTiles schema. Used for real maps while online and for downloads."),
                          json::Value(std::string(tiles::kDefaultVectorTileJson)),
                          {}};
    vector.ui.kind = board::SettingUi::Kind::Text;
    vector.ui.placeholder = QString::fromLatin1(tiles::kDefaultVectorTileJson);
    settings.registerSetting(vector);
    board::Setting dem{tiles::kDemUrlKey,
                       QStringLiteral("Elevation tiles (address with {z}/{x}/{y})"),
                       QStringLiteral("Terrarium encoding. Contours and heights are in metres."),
                       json::Value(std::string(tiles::kDefaultDemUrl)),
                       {}};
    dem.ui.kind = board::SettingUi::Kind::Text;
    dem.ui.placeholder = QString::fromLatin1(tiles::kDefaultDemUrl);
    settings.registerSetting(dem);
    applySettings();
    connect(&settings, &board::SettingsRegistry::changed, this, [this](const QString& key) {
        if (key == tiles::kOfflineOnlyKey || key == tiles::kVectorTileJsonKey || key == tiles::kDemUrlKey) {
            // The chain gets the new settings first; tiles asked for again before that would still
            // come by the old ones.
            applySettings();
            reloadTiles();
        }
    });

    services_.chain.setOnline(tiles::deviceOnline());
    if (auto* info = QNetworkInformation::instance()) {
        connect(info, &QNetworkInformation::reachabilityChanged, this, [this](QNetworkInformation::Reachability r) {
            // Any state other than Disconnected counts as online, including an unknown one. If Qt
            // offers no network information object, the value set just above stays.
            services_.chain.setOnline(r != QNetworkInformation::Reachability::Disconnected);
            reloadTiles();
        });
    }

    // The callbacks below are handed to objects that live as long as the process, while these
    // screens can be closed earlier. The guarded pointer lets a late call find out and do nothing.
    QPointer<RealMapScreens> self(this);
    registerWorldKind(baseMapKinds(), offlineServices(), [self]() -> std::optional<geo::Position> {
        if (!self || !self->view()) return std::nullopt;
        const auto p = self->view()->projection();
        if (!p) return std::nullopt;
        return p->view().centre;
    });
    addMapChoices([] {
        std::vector<MapChoice> out;
        for (const auto& v : world::variants()) {
            // The plain look is left out because it is the registered "Real map" kind itself,
            // which is stored without a style.
            if (std::string_view(v.key) == "world") continue;
            out.push_back({QStringLiteral("Real map · ") + QString::fromLatin1(v.label), QString::fromLatin1(v.note),
                           json::Value::object({{"kind", "world"}, {"style", v.key}})});
        }
        for (const auto& p : *offlineServices().library.list()) {
            // OpenMapTiles packs are not offered as maps of their own, in line with openWorldMap,
            // which would open the topographic map for them.
            if (!p->manifest.basemap || p->manifest.basemap->schema == "openmaptiles") continue;
            out.push_back({qs(p->manifest.name), QStringLiteral("Offline map"),
                           json::Value::object({{"kind", "world"}, {"style", "pack:" + p->id()}})});
        }
        return out;
    });

    // Connected ahead of the second basemapChanged handler below. Qt runs direct connections in
    // the order they were made, so the tile scheme and terrain are in place before overlays,
    // credits and hints are brought up to date.
    if (MapView* v = view()) connect(v, &MapView::basemapChanged, this, [this] { installScheme(); });
    services_.downloader.onState([self](const download::State& s) {
        // The state is copied into the queued call, so the interface thread works on its own
        // snapshot while the download goes on.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, s] {
                if (self) self->showState(s);
            },
            Qt::QueuedConnection);
    });
    services_.downloader.onFinished([self](const download::State&) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                // Offline, new pack tiles replace the blank ones the map drew before.
                if (self && !self->services_.chain.mayFetch()) self->reloadTiles();
            },
            Qt::QueuedConnection);
    });
    registerCommands();
    setUpMapOptions();
    creditsTimer_ = new QTimer(this);
    creditsTimer_->setSingleShot(true);
    creditsTimer_->setInterval(5000);
    connect(creditsTimer_, &QTimer::timeout, this, [this] {
        if (credits_) credits_->hide();
    });
    centreCheck_ = new QTimer(this);
    centreCheck_->setSingleShot(true);
    // Restarted by each camera move, so the pack list is searched once, 400 ms after the map came
    // to rest, and not throughout a pan.
    centreCheck_->setInterval(400);
    connect(centreCheck_, &QTimer::timeout, this, [this] { checkCentre(); });
    if (MapView* v = view()) {
        connect(v, &MapView::basemapChanged, this, [this] {
            updateOverlays();
            showCredits();
            checkHint();
            centreCheck_->start();
        });
        connect(&host_.settings(), &board::SettingsRegistry::changed, this, [this](const QString& key) {
            // The prefix covers the per-board 3D switches, whose keys end in the board's id. The
            // tilt key is shared by all boards.
            if (key == QLatin1String(kTerrainTiltKey) || key.startsWith(QStringLiteral("map.terrain."))) applyTerrain();
        });
        connect(v, &MapView::cameraMoved, this, [this] { centreCheck_->start(); });
    }
    services_.library.onChange([self](bool) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                // Packs decide both whether coverage has something to draw and whether the
                // starting hint is still wanted.
                if (!self) return;
                self->updateOverlays();
                self->checkHint();
            },
            Qt::QueuedConnection);
    });
}

void RealMapScreens::setCoverage(bool on) {
    coverage_ = on;
    updateOverlays();
}

void RealMapScreens::updateOverlays() {
    MapView* v = view();
    const bool realMap = v && v->basemap() && v->basemap()->flavour;
    const bool downloadShowing = card_ && card_->isVisible();
    // The rectangles need a real map and at least one pack, and then one of three occasions: the
    // user's switch, framing or a visible download card. The user's choice in coverage_ is not
    // altered by the other two.
    const bool show = realMap && !services_.library.list()->empty() && (coverage_ || framing() || downloadShowing);
    if (show && !coverageLayer_) coverageLayer_ = new CoverageLayer(*this, v);
    if (coverageLayer_) {
        coverageLayer_->setVisible(show);
        coverageLayer_->update();
        // Under the map's controls, the framing panel and the card.
        coverageLayer_->lower();
    }
    if (!v) return;
    // topoShown() comes first because it also proves that the view has a base map, which the
    // second half dereferences.
    const bool dem = topoShown() && v->basemap()->style.get("sources").has("dem");
    const bool on = dem && terrainOn();
    if (terrainButton_) {
        // The buttons are not shown or hidden here. They carry their wish in the "wanted"
        // property, which has to be current before setControlsSuppressed() is called at the end.
        terrainButton_->setProperty("wanted", dem);
        // The label names what a press will do, not the present state: "2D" while terrain is on.
        terrainButton_->setText(on ? QStringLiteral("2D") : QStringLiteral("3D"));
        terrainButton_->setToolTip(on ? QStringLiteral("Back to 2D") : QStringLiteral("3D terrain"));
        terrainButton_->setAccessibleName(terrainButton_->toolTip());
    }
    if (tiltButton_) tiltButton_->setProperty("wanted", on);
    // The map controls step aside while an area is framed or a download is shown.
    v->setControlsSuppressed(framing() || downloadShowing);
}

bool RealMapScreens::topoShown() const {
    MapView* v = view();
    return v && v->basemap() && v->basemap()->flavour && v->basemap()->flavour->kind == "topo";
}

void RealMapScreens::setUpMapOptions() {
    MapView* v = view();
    if (!v) return;
    MapOptionsExtras extras;
    extras.label = [this]() -> QString {
        // The three callbacks give nothing for maps other than the topographic one, so the options
        // menu gets no look or download entries there.
        if (!topoShown()) return {};
        return QString::fromLatin1(world::variant(lookOf(view()->board())).shortLabel);
    };
    extras.before = [this](QMenu& menu) {
        if (!topoShown()) return;
        menu.addSection(QStringLiteral("Map style"));
        const std::string current = world::variant(lookOf(view()->board())).key;
        for (const auto& look : world::variants()) {
            QAction* a = menu.addAction(QString::fromLatin1(look.label));
            a->setCheckable(true);
            a->setChecked(current == look.key);
            a->setToolTip(QString::fromLatin1(look.note));
            connect(a, &QAction::triggered, this, [this, key = std::string(look.key)] {
                // The plain look is stored without a style key, which lookOf() reads back as an
                // empty string. Others are stored by their key.
                const json::Value value = key == "world" ? json::Value::object({{"kind", "world"}})
                                                         : json::Value::object({{"kind", "world"}, {"style", key}});
                // The view shown now is passed along with the change of look, unlike the "Use"
                // button of a pack, which passes none.
                std::optional<geo::View> current;
                if (MapView* mv = view(); mv && mv->projection()) current = mv->projection()->view();
                host_.store().commit([value, current](const board::Board& b) { return withBasemap(b, value, current); });
            });
        }
        menu.addSeparator();
    };
    extras.afterChange = [this](QMenu& menu) {
        if (!topoShown()) return;
        QAction* a = menu.addAction(QStringLiteral("Download this area…"));
        a->setEnabled(host_.editorEditing());
        connect(a, &QAction::triggered, this, [this] { startFraming(); });
    };
    v->setOptionsExtras(std::move(extras));

    auto* terrain = new QToolButton;
    terrain->setObjectName(QStringLiteral("terrainToggle"));
    terrain->setStyleSheet(QString::fromLatin1(kControlStyle));
    terrain->setText(QStringLiteral("3D"));
    connect(terrain, &QToolButton::clicked, this, [this] { setTerrainOn(!terrainOn()); });
    terrainButton_ = terrain;
    v->addControl(terrain);
    auto* tilt = new QToolButton;
    tilt->setObjectName(QStringLiteral("terrainTilt"));
    tilt->setStyleSheet(QString::fromLatin1(kControlStyle));
    tilt->setText(QStringLiteral("Terrain tilt"));
    connect(tilt, &QToolButton::clicked, this, [this, tilt] {
        QMenu menu(tilt);
        const double current = tiltPreset();
        for (const auto& preset : world::tiltPresets()) {
            QAction* a = menu.addAction(QString::fromLatin1(preset.label));
            a->setCheckable(true);
            // The comparison is exact, so an entry is checked just when its pitch is the very
            // number that tiltPitch() returned for the stored value.
            a->setChecked(preset.pitch == current);
            connect(a, &QAction::triggered, this, [this, pitch = preset.pitch] { setTiltPreset(pitch); });
        }
        menu.exec(tilt->mapToGlobal(QPoint(0, tilt->height())));
    });
    tiltButton_ = tilt;
    v->addControl(tilt);
}

// The switch is stored per board under its id. A board without an id has no key to store it under
// and counts as off.
bool RealMapScreens::terrainOn() const {
    MapView* v = view();
    if (!v) return false;
    const std::string id(board::BoardView(v->board()).id());
    return !id.empty() && host_.settings().boolValue(QStringLiteral("map.terrain.") + qs(id));
}

void RealMapScreens::setTerrainOn(bool on) {
    MapView* v = view();
    if (!v) return;
    const std::string id(board::BoardView(v->board()).id());
    if (id.empty()) return;
    host_.settings().set(QStringLiteral("map.terrain.") + qs(id), json::Value(on));
    applyTerrain();
}

double RealMapScreens::tiltPreset() const {
    const json::Value stored = host_.settings().value(QLatin1String(kTerrainTiltKey));
    // A missing or non-numeric setting is passed as no value, and tiltPitch() supplies the
    // default.
    return world::tiltPitch(stored.isNumber() ? std::optional<double>(stored.asNumber()) : std::nullopt);
}

void RealMapScreens::setTiltPreset(double pitch) {
    host_.settings().set(QLatin1String(kTerrainTiltKey), json::Value(world::tiltPitch(pitch)));
    applyTerrain();
}

// After every style load and whenever the board's switch, the preset or framing changes.
void RealMapScreens::applyTerrain() {
    if (MapView* v = view(); v && v->map()) {
        // Looks for the elevation source in the style the engine has loaded, since setTerrain()
        // refers to it by name. The buttons in updateOverlays() go by the base map's own style
        // instead.
        const bool dem = topoShown() && v->map()->style() && v->map()->style()->source("dem");
        const double pitch = world::wantedPitch(terrainOn(), framing(), dem, tiltPreset());
        // Terrain is switched just when the wanted state differs from the present one, so repeated
        // calls with the same settings set the pitch and leave the terrain alone. Framing makes
        // the wanted pitch 0.
        if (pitch > 0 && !v->map()->terrain()) v->map()->setTerrain(std::string("dem"), 1);
        else if (pitch == 0 && v->map()->terrain()) v->map()->setTerrain(std::nullopt);
        v->setPitch(pitch);
    }
    updateOverlays();
}

// On a topographic real map with no packs and no marks, once ever (unless the "No offline map
// here." notice speaks instead): where to start.
void RealMapScreens::checkHint() {
    MapView* v = view();
    // The conditions are tested again on each call and the hint is hidden when one no longer
    // holds, for example after the first mark is placed or a pack is installed.
    const bool want = topoShown() && !hintSeen_ && !noPackShown_ && host_.editorEditing() && services_.library.list()->empty() &&
                      board::BoardView(v->board()).items().empty();
    if (!want) {
        if (hint_) hint_->hide();
        return;
    }
    board::BoardStorage* storage = host_.localStorage();
    if (!hintChecked_ && storage) {
        // Set before the request, because the answer calls checkHint() again and would otherwise
        // ask the storage anew each time. The first call thus shows nothing; the hint can appear
        // once the stored answer is known. Without storage the hint shows straight away.
        hintChecked_ = true;
        QPointer<RealMapScreens> self(this);
        storage->get(kHintSeenKey, [self](std::optional<json::Value> value, board::StoreError) {
            if (!self) return;
            self->hintSeen_ = value && value->asBool();
            self->checkHint();
        });
        return;
    }
    if (!hint_) {
        auto* hint = new QFrame(v);
        hint->setObjectName("mapHint");
        hint->setStyleSheet("#mapHint{background:#ffffff;border:1px solid #d9d5cc;border-radius:10px}");
        auto* row = new QHBoxLayout(hint);
        auto* search = new QPushButton(QStringLiteral("Search for a place"), hint);
        auto* download = new QPushButton(QStringLiteral("Download this area"), hint);
        auto* dismiss = new QToolButton(hint);
        dismiss->setText(QStringLiteral("×"));
        dismiss->setToolTip(QStringLiteral("Dismiss"));
        dismiss->setAccessibleName(QStringLiteral("Dismiss"));
        dismiss->setAutoRaise(true);
        row->addWidget(search);
        row->addWidget(download);
        row->addWidget(dismiss);
        connect(search, &QPushButton::clicked, this, [this] {
            // Searching just hides the hint, so it can come back while the board is still empty.
            // The other two buttons go through dismissHint(), which remembers the choice.
            if (hint_) hint_->hide();
            host_.dialogs().openDialog(QStringLiteral("places"));
        });
        connect(download, &QPushButton::clicked, this, [this] {
            dismissHint();
            startFraming();
        });
        connect(dismiss, &QToolButton::clicked, this, [this] { dismissHint(); });
        hint_ = hint;
    }
    hint_->adjustSize();
    // Centred, but at least 8 pixels from the left edge: a hint 300 wide in a view of 800 starts
    // at 250.
    hint_->move(std::max(8, (v->width() - hint_->width()) / 2), 16);
    hint_->show();
    hint_->raise();
}

void RealMapScreens::dismissHint() {
    // The flag in memory is set first, so the hint stays away for this session even where there is
    // no storage to remember it.
    hintSeen_ = true;
    if (hint_) hint_->hide();
    if (board::BoardStorage* storage = host_.localStorage()) storage->set(kHintSeenKey, json::Value(true));
}

// The credits show for 5 seconds the first time each distinct text is met in a run.
void RealMapScreens::showCredits() {
    static std::set<std::string> seen;
    MapView* v = view();
    if (!v || !v->basemap() || !v->basemap()->flavour) return;
    const std::string text = v->basemap()->attribution;
    // insert() reports whether the text is new, so test and record are one step. The set is static
    // and therefore shared by all windows of the run.
    if (text.empty() || !seen.insert(text).second) return;
    if (!credits_) {
        credits_ = plainLabel({}, v);
        credits_->setStyleSheet("background:rgba(255,255,255,220);color:#5f666d;padding:2px 6px;border-radius:4px");
    }
    credits_->setText(qs(text));
    credits_->adjustSize();
    // Placed once the view has its size (at start-up the map opens before the window is laid out).
    QTimer::singleShot(0, credits_, [label = credits_, v] {
        // The label is a child of the view and the context of this timer call, so deleting the
        // view takes the label along and cancels the call.
        if (!label || !v) return;
        // The width is limited before the label is measured again, because its position is counted
        // from the bottom right corner by its own size.
        label->setMaximumWidth(std::max(120, v->width() - 24));
        label->adjustSize();
        label->move(std::max(8, v->width() - label->width() - 12), std::max(8, v->height() - label->height() - 48));
        label->show();
        label->raise();
    });
    creditsTimer_->start();
}

// Offline on the topographic map with no pack under the centre: say so, once each time it happens.
void RealMapScreens::checkCentre() {
    MapView* v = view();
    bool noPack = false;
    if (v && v->basemap() && v->basemap()->flavour && v->basemap()->flavour->kind == "topo" && !services_.chain.mayFetch()) {
        if (const auto p = v->projection()) {
            const geo::Position c = p->view().centre;
            // Assumes no pack and takes that back for an OpenMapTiles pack whose area contains the
            // centre. Partly downloaded packs count too.
            noPack = true;
            for (const auto& pack : *services_.library.list()) {
                if (pack->manifest.basemap && pack->manifest.basemap->schema == "openmaptiles" &&
                    containsPoint(pack->manifest.bounds, c))
                    noPack = false;
            }
        }
    }
    // The status line names the pack under the centre: whoever shows it hears of a change.
    if (v && v->basemap() && v->basemap()->flavour) {
        const std::string status = v->basemap()->statusLine();
        // This comparison ends a loop: the signal below restarts the centre check through its
        // handler, and the next round finds the same text and stays silent.
        if (status != lastStatus_) {
            lastStatus_ = status;
            emit v->basemapChanged();
        }
    }
    // Speaks just on the change from covered to uncovered. Panning about within an empty region
    // stays quiet, and coming back from a covered one brings the notice again.
    if (noPack && !noPackShown_) {
        host_.showNotice(QStringLiteral("No offline map here."), QStringLiteral("Offline maps"), [this] { openOfflineMaps(); });
    }
    // Stored before checkHint(), which holds the hint back while this notice applies.
    noPackShown_ = noPack;
    checkHint();
}

RealMapScreens::~RealMapScreens() {
    // The framing widget is a child of the view, not of this object, and holds a reference to it.
    // It has to go now, or it would call into screens that no longer exist.
    if (frame_) delete frame_.data();
}

MapView* RealMapScreens::view() const { return screens_.view(); }

void RealMapScreens::applySettings() {
    board::SettingsRegistry& settings = host_.settings();
    tiles::TileSettings t;
    t.offlineOnly = settings.boolValue(tiles::kOfflineOnlyKey);
    t.vectorTileJson = settings.textValue(tiles::kVectorTileJsonKey).toStdString();
    t.demUrl = settings.textValue(tiles::kDemUrlKey).toStdString();
    services_.chain.setSettings(t);
}

void RealMapScreens::installScheme() {
    MapView* v = view();
    if (!v || !v->map() || !v->basemap() || !v->basemap()->flavour) return;
    // Installs into the engine of the map now open; maps without a flavour have returned above and
    // keep their own way of loading.
    services_.scheme.install(*v->map());
    // The engine started on the style before the scheme was there: the style is set again so its
    // sprite and tiles are asked for through the scheme.
    std::string error;
    if (!v->map()->setStyle(v->basemap()->style, &error))
        qWarning().noquote() << "Could not open the world basemap" << QString::fromStdString(error);
    applyTerrain();
}

void RealMapScreens::reloadTiles() {
    // Both caches are emptied before the sources are set again, or the new requests could be
    // answered with the old tiles.
    services_.chain.dropCaches();
    services_.scheme.dropCaches();
    MapView* v = view();
    if (!v || !v->map() || !v->map()->style()) return;
    for (const auto& source : v->map()->style()->sources) {
        // Setting a source's tiles to the list it already has makes the engine ask for them again.
        // Sources whose first tile address has another prefix are left alone.
        if (!source.tiles.empty() && source.tiles.front().rfind("darv", 0) == 0)
            v->map()->setSourceTiles(source.id, source.tiles);
    }
    // Tells whoever shows the status line. installScheme() hears the signal as well and sets the
    // style again.
    emit v->basemapChanged();
}

bool RealMapScreens::framing() const { return frame_ != nullptr; }

void RealMapScreens::startFraming() {
    MapView* v = view();
    if (!v || !v->basemap() || !v->basemap()->flavour || v->basemap()->flavour->kind != "topo") return;
    // A new area cannot be framed while a download runs; the user is told here and not after
    // drawing the box.
    if (services_.downloader.running()) {
        host_.showNotice(QStringLiteral("Couldn’t download: A download is already running."));
        return;
    }
    if (card_) card_->hide();
    if (hint_) hint_->hide();
    // Framing that is already under way keeps its box and its name.
    if (!frame_) frame_ = new DownloadFrame(*this, v);
    // The box is drawn on the flat map.
    applyTerrain();
}

void RealMapScreens::endFraming() {
    // Deferred, because this is often called from the frame's own buttons and keys, whose handlers
    // are still on the stack. Clearing the pointer at once makes framing() false for the
    // applyTerrain() below, which then restores the tilt.
    if (frame_) frame_->deleteLater();
    frame_ = nullptr;
    applyTerrain();
}

void RealMapScreens::startDownload(const QString& name, const download::Plan& plan) {
    // Coverage is switched on first, so the growing area is drawn on the map. A refusal to start
    // is reported here; later failures arrive through showState().
    setCoverage(true);
    std::string error;
    if (!services_.downloader.start(name.toStdString(), plan, &error))
        host_.showNotice(QStringLiteral("Couldn’t download: ") + qs(error));
}

void RealMapScreens::continueDownload(const std::string& packId) {
    std::string error;
    if (!services_.downloader.resume(packId, &error)) host_.showNotice(QStringLiteral("Couldn’t download: ") + qs(error));
}

void RealMapScreens::ensureCard() {
    // The card is built at the first report and then reused. Without a view it stays null, and
    // showState() gives up.
    if (card_ || !view()) return;
    auto* card = new QFrame(view());
    card->setObjectName("downloadCard");
    card->setStyleSheet("#downloadCard{background:#ffffff;border:1px solid #d9d5cc;border-radius:10px}");
    auto* v = new QVBoxLayout(card);
    cardTitle_ = plainLabel({}, card);
    cardTitle_->setStyleSheet("font-weight:600");
    cardBar_ = new QProgressBar(card);
    cardBar_->setTextVisible(false);
    cardBar_->setMaximumHeight(8);
    cardLine_ = plainLabel({}, card);
    cardLine_->setWordWrap(true);
    v->addWidget(cardTitle_);
    v->addWidget(cardBar_);
    v->addWidget(cardLine_);
    auto* row = new QHBoxLayout;
    cardStop_ = new QPushButton(QStringLiteral("Stop"), card);
    cardLater_ = new QPushButton(QStringLiteral("Later"), card);
    cardNext_ = new QPushButton(QStringLiteral("Download next part"), card);
    cardClose_ = new QPushButton(QStringLiteral("Done"), card);
    row->addStretch();
    for (QPushButton* b : {cardStop_, cardLater_, cardNext_, cardClose_}) row->addWidget(b);
    v->addLayout(row);
    connect(cardStop_, &QPushButton::clicked, this, [this] { services_.downloader.stop(); });
    connect(cardLater_, &QPushButton::clicked, this, [this] {
        // "Later" hides the card and leaves the coverage as it is; the waiting pack can be taken
        // up again from the pack list.
        card_->hide();
        updateOverlays();
    });
    // A further part continues the same pack, whose id is taken from the downloader's state at the
    // time of the press.
    connect(cardNext_, &QPushButton::clicked, this, [this] { continueDownload(services_.downloader.state().packId); });
    connect(cardClose_, &QPushButton::clicked, this, [this] {
        // startDownload() had switched coverage on; it goes off again once the download is
        // complete. After a failure it stays, so the partial area can still be seen.
        if (services_.downloader.state().phase == "done") coverage_ = false;
        card_->hide();
        updateOverlays();
    });
    card->setFixedWidth(340);
    // Clear of the tool strip at the left edge.
    card->move(72, 16);
    card_ = card;
}

void RealMapScreens::showState(const download::State& s) {
    ensureCard();
    if (!card_) return;
    // A report can arrive while a new area is being framed, and the card and the framing panel
    // would then compete for the view.
    endFraming();
    const bool active = s.phase == "running" || s.phase == "saving";
    cardTitle_->setText(active ? QStringLiteral("Downloading ") + qs(s.name) : qs(s.name));
    // A maximum of at least 1 is kept because Qt draws a bar with the range 0 to 0 as a moving
    // busy sign.
    cardBar_->setRange(0, static_cast<int>(std::max<std::int64_t>(1, s.total)));
    cardBar_->setValue(static_cast<int>(s.have));
    cardLine_->setText(qs(download::progressLine(s)));
    // The buttons follow the phase: "running" offers Stop, "waiting" offers Later and the next
    // part, and "done" or "failed" the closing button. While "saving" there is none, as the work
    // can no longer be stopped from here.
    cardStop_->setVisible(s.phase == "running");
    cardLater_->setVisible(s.phase == "waiting");
    cardNext_->setVisible(s.phase == "waiting");
    cardClose_->setVisible(s.phase == "done" || s.phase == "failed");
    cardClose_->setText(s.phase == "done" ? QStringLiteral("Done") : QStringLiteral("Close"));
    card_->adjustSize();
    card_->show();
    card_->raise();
    // Comes after show(), because updateOverlays() asks whether the card is visible.
    updateOverlays();
}

// The file is named by the platform's dialog and streamed from there: packs run to gigabytes.
void RealMapScreens::importPack(std::function<void()> refresh) {
    host_.pickOpenPath(QStringLiteral("Offline map"), QStringLiteral("application/zip"),
                       {QStringLiteral(".corvane"), QStringLiteral(".pmtiles"), QStringLiteral(".zip")},
                       [this, refresh](std::optional<QString> path, QString error) {
                           // No path and no error text means the user cancelled, which needs no
                           // message.
                           if (!path) {
                               if (!error.isEmpty()) host_.showNotice(QStringLiteral("Couldn’t import: ") + error);
                               return;
                           }
                           inBackground(
                               this,
                               [this, p = *path] {
                                   std::string why;
                                   // Result and reason are returned together as one value, since
                                   // the notice can be shown only back on the interface thread.
                                   auto r =
                                       services_.library.importFile(p.toStdString(), QFileInfo(p).fileName().toStdString(), &why);
                                   return std::make_pair(r, why);
                               },
                               [this, refresh](std::pair<std::optional<packs::PackLibrary::ImportResult>, std::string> r) {
                                   host_.showNotice(r.first ? QStringLiteral("Imported ") + qs(r.first->name)
                                                            : QStringLiteral("Couldn’t import: ") + qs(r.second));
                                   // A new pack may cover the present view, so the map asks for
                                   // its tiles again. This also runs after a failed import.
                                   reloadTiles();
                                   if (refresh) refresh();
                               });
                       });
}

void RealMapScreens::exportPack(const std::string& id, const QString& packName) {
    host_.pickSavePath(qs(packs::exportFileName(packName.toStdString())), QStringLiteral("Corvane offline map"),
                       QStringLiteral("application/zip"), QStringLiteral(".corvane"),
                       [this, id](std::optional<QString> path, QString error) {
                           if (!path) {
                               if (!error.isEmpty()) host_.showNotice(QStringLiteral("Couldn’t export: ") + error);
                               return;
                           }
                           // Writing runs in the background like the import. The id and the path
                           // are copied, so the dialog that asked may be closed meanwhile.
                           inBackground(
                               this,
                               [this, id, p = *path] {
                                   std::string why;
                                   const bool ok = services_.library.exportPack(id, p.toStdString(), &why);
                                   return std::make_pair(ok, why);
                               },
                               [this, p = *path](std::pair<bool, std::string> r) {
                                   host_.showNotice(r.first ? QStringLiteral("Saved ") + QFileInfo(p).fileName()
                                                            : QStringLiteral("Couldn’t export: ") + qs(r.second));
                               });
                       });
}

void RealMapScreens::openOfflineMaps() { host_.dialogs().openDialog(QString::fromLatin1(kDialogId)); }

void RealMapScreens::registerCommands() {
    board::CommandRegistry& r = host_.commands();
    // Decides whether the download command is offered. It asks for an editable board as well,
    // which startFraming() itself does not test.
    auto topo = [this] {
        MapView* v = view();
        return host_.editorEditing() && v && v->basemap() && v->basemap()->flavour && v->basemap()->flavour->kind == "topo";
    };
    r.registerCommand({"maps.offline", "Offline maps", "App", "map", {}, false, true, {}, [this] { openOfflineMaps(); }});
    r.placeInMenu({"board", "maps.offline", 65, "app"});
    r.registerCommand({"maps.download", "Download this area for offline use", "Map", "download", {}, false, true, topo, [this] {
                           startFraming();
                       }});
    r.registerCommand({"maps.coverage",
                       "Show or hide offline coverage",
                       "Map",
                       "map",
                       {},
                       false,
                       true,
                       [this] { return view() && view()->basemap() && view()->basemap()->flavour.has_value(); },
                       [this] { setCoverage(!coverage_); }});

    host_.dialogs().registerDialog(
        QString::fromLatin1(kDialogId), QStringLiteral("Offline maps"),
        [this](const QVariant&, board::ui::OverlayStack::Close close) -> QWidget* {
            auto* root = new QWidget;
            auto* v = new QVBoxLayout(root);
            auto* listHolder = new QWidget;
            auto* list = new QVBoxLayout(listHolder);
            list->setContentsMargins(0, 0, 0, 0);
            auto* scroll = new QScrollArea;
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidget(listHolder);
            scroll->setMinimumHeight(220);
            v->addWidget(scroll, 1);
            auto* footer = new QHBoxLayout;
            auto* storage = plainLabel({});
            storage->setStyleSheet("color:#5f666d");
            auto* importButton = new QPushButton(QStringLiteral("Import…"));
            auto* downloadButton = new QPushButton(QStringLiteral("Download an area"));
            footer->addWidget(storage);
            footer->addStretch();
            footer->addWidget(importButton);
            footer->addWidget(downloadButton);
            v->addLayout(footer);
            // Read once when the dialog is built, and then used for the rows of each later refill.
            const bool realMap = view() && view()->basemap() && view()->basemap()->flavour.has_value();
            const bool topoMap = realMap && view()->basemap()->flavour->kind == "topo";
            downloadButton->setVisible(topoMap);
            connect(downloadButton, &QPushButton::clicked, root, [this, close] {
                // The dialog closes first, since the framing box is drawn on the map beneath it.
                close();
                startFraming();
            });

            // Held by a shared pointer because the delete and import handlers run it again later.
            // It takes the widgets it fills as plain pointers, so a caller that may come after the
            // dialog was closed has to check that first, as the import does.
            auto fill = std::make_shared<std::function<void()>>();
            *fill = [this, list, storage, realMap, close, fill, root] {
                // Items are taken out until the layout is empty. Row widgets are deleted later
                // because one of their buttons may still be handling a click; the stretch at the
                // end has no widget, so just the item goes.
                while (QLayoutItem* item = list->takeAt(0)) {
                    if (item->widget()) item->widget()->deleteLater();
                    delete item;
                }
                // The rows are made from this one snapshot, so the library may change while they
                // are built.
                auto packsNow = services_.library.list();
                storage->setText(
                    qs(offline::sizeText(static_cast<std::int64_t>(services_.store.usedBytes()))) + QStringLiteral(" used · ") +
                    qs(offline::sizeText(static_cast<std::int64_t>(services_.store.freeBytes()))) + QStringLiteral(" free"));
                if (packsNow->empty()) {
                    auto* none = plainLabel(
                        QStringLiteral("None yet. On a real-map board, choose Download an area and frame the ground you need."));
                    none->setWordWrap(true);
                    list->addWidget(none);
                }
                for (const auto& pack : *packsNow) {
                    const std::string id = pack->id();
                    const QString packName = qs(pack->manifest.name);
                    auto* row = new QFrame;
                    row->setObjectName("packRow");
                    row->setStyleSheet("#packRow{border-bottom:1px solid #d9d5cc}");
                    auto* rv = new QVBoxLayout(row);
                    auto* top = new QHBoxLayout;
                    auto* name = new QLineEdit(packName);
                    name->setMaxLength(packs::kMaxNameLength);
                    top->addWidget(name, 1);
                    const std::string tag = packs::packTag(pack->manifest);
                    if (!tag.empty()) {
                        auto* t = plainLabel(qs(tag));
                        t->setStyleSheet("background:#dde7f3;border-radius:6px;padding:1px 6px");
                        top->addWidget(t);
                    }
                    rv->addLayout(top);
                    auto* summary = plainLabel(qs(packSummary(*pack, services_.store)));
                    summary->setStyleSheet("color:#5f666d");
                    rv->addWidget(summary);
                    auto* buttons = new QHBoxLayout;
                    buttons->addStretch();
                    if (!pack->manifest.complete) {
                        auto* cont = new QPushButton(QStringLiteral("Continue"));
                        // Decided when the row is built, and not updated if a download starts or
                        // ends while the dialog is open.
                        cont->setEnabled(!services_.downloader.running());
                        connect(cont, &QPushButton::clicked, row, [this, id, close] {
                            close();
                            continueDownload(id);
                        });
                        buttons->addWidget(cont);
                    }
                    // Offered for packs that openWorldMap can draw on their own, and just on
                    // boards that already show a real map.
                    if (realMap && pack->manifest.basemap && pack->manifest.basemap->schema != "openmaptiles") {
                        auto* use = new QPushButton(QStringLiteral("Use"));
                        connect(use, &QPushButton::clicked, row, [this, id, close] {
                            host_.store().commit([id](const board::Board& b) {
                                return withBasemap(b, json::Value::object({{"kind", "world"}, {"style", "pack:" + id}}),
                                                   std::nullopt);
                            });
                            close();
                        });
                        buttons->addWidget(use);
                    }
                    if (realMap) {
                        auto* show = new QPushButton(QStringLiteral("Zoom to area"));
                        show->setAccessibleName(QStringLiteral("Show ") + packName + QStringLiteral(" on the map"));
                        const geo::Bounds b = pack->manifest.bounds;
                        connect(show, &QPushButton::clicked, row, [this, b, close] {
                            // Switches coverage on so that the outline can be seen where the map
                            // lands. The jump is made before the dialog closes.
                            setCoverage(true);
                            if (MapView* mv = view()) {
                                if (auto* c = mv->camera()) c->jumpTo(fitView(b, mv->width(), mv->height(), 1.25));
                            }
                            close();
                        });
                        buttons->addWidget(show);
                    }
                    auto* exportButton = new QPushButton(QStringLiteral("Export as one file"));
                    exportButton->setAccessibleName(QStringLiteral("Export ") + packName);
                    connect(exportButton, &QPushButton::clicked, row, [this, id, packName] { exportPack(id, packName); });
                    buttons->addWidget(exportButton);
                    auto* remove = new QPushButton(QStringLiteral("Remove download"));
                    remove->setAccessibleName(QStringLiteral("Delete ") + packName);
                    remove->setProperty("armed", false);
                    connect(remove, &QPushButton::clicked, row, [this, remove, id, fill] {
                        // Deleting takes two presses: the first arms the button and changes its
                        // text and colour, the second deletes. The state lives on the button, so a
                        // rebuilt list starts unarmed.
                        if (!remove->property("armed").toBool()) {
                            remove->setProperty("armed", true);
                            remove->setText(QStringLiteral("Delete?"));
                            remove->setStyleSheet("color:#b42b22");
                            return;
                        }
                        services_.library.remove(id);
                        reloadTiles();
                        // Rebuilding removes the row this button sits in, so it waits until the
                        // click handler has returned.
                        QTimer::singleShot(0, [fill] { (*fill)(); });
                    });
                    buttons->addWidget(remove);
                    rv->addLayout(buttons);
                    // Qt sends this on Enter and on leaving an edited field, so a new name is
                    // saved without a separate button. If the library refuses it, the field keeps
                    // the typed text and a notice gives the reason.
                    connect(name, &QLineEdit::editingFinished, row, [this, name, id] {
                        std::string error;
                        if (!services_.library.rename(id, name->text().toStdString(), &error))
                            host_.showNotice(QStringLiteral("Couldn’t rename: ") + qs(error));
                    });
                    list->addWidget(row);
                }
                list->addStretch();
            };
            connect(importButton, &QPushButton::clicked, root, [this, root, fill] {
                // An import can take longer than the dialog stays open, and refilling would then
                // touch deleted widgets.
                QPointer<QWidget> alive(root);
                importPack([alive, fill] {
                    if (alive) (*fill)();
                });
            });
            (*fill)();
            root->setMinimumWidth(560);
            return root;
        },
        true);
}

}  // namespace corvane::map::ui
