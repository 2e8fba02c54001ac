/*
 * Puts the place and measuring features on a map view and wires them to the command registry, the
 * dialog stack and the search sources. PlaceTools builds the set and hands its parts one getter of
 * its view, which gives null once the view or PlaceTools has gone. A changed measurement, a tool
 * switch or a new base map runs one shared refresh, which updates the profile button, redraws the
 * draft and lays the controls out. A search holds its own reference to the open map, while a
 * chosen result asks the getter again and goes to the view it gives then.
 */
#include "map/ui/place_tools.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

#include "board/commands.h"
#include "map/coordinate_format.h"
#include "map/ui/map_view.h"
#include "map/ui/place_dialog.h"
#include "map/ui/profile_dialog.h"
#include "map/view/camera.h"
#include "widgets/icons.h"
#include "widgets/overlay_stack.h"
#include "widgets/tips.h"
#include "widgets/theme.h"

namespace corvane::map::ui {

namespace theme = corvane::board::ui;

// The pin is set first and needs no camera, so a view whose camera() is null still marks the place
// and stays where it is.
void goToPlace(MapView& view, const PlaceResult& place) {
    view.setPin(place.at);
    if (CameraController* camera = view.camera()) camera->flyTo(place.at, place.zoomOr());
}

// The tool goes to both registries under the id "measure": the map's registry gets the pointer
// side, the command registry the record with its callbacks. The test that PlaceTools gives the
// profile button compares the current tool with the same id, so a rename has to reach that place
// too.
void registerMeasureTool(board::CommandRegistry& commands, MapToolRegistry& tools, std::shared_ptr<MeasureTool> tool,
                         std::function<void()> switched) {
    tools.registerTool("measure", tool);
    board::Tool record;
    record.id = "measure";
    record.label = "Measure";
    record.icon = "measure";
    record.shortcut = "M";
    record.order = 70;
    // The callbacks hold the tool weakly, so the record does not keep it alive. Once it is gone,
    // leaving the tool skips clear() but still runs `switched`, and a key press is answered with
    // false.
    std::weak_ptr<MeasureTool> weak = tool;
    record.activated = switched;
    record.deactivated = [weak, switched] {
        if (auto t = weak.lock()) t->clear();
        if (switched) switched();
    };
    record.key = [weak](const board::KeyPress& key) {
        auto t = weak.lock();
        return t && t->onKey(key);
    };
    commands.registerTool(std::move(record));
}

ProfileButton::ProfileButton(std::shared_ptr<MeasureTool> tool, MapViewGetter view, board::ui::OverlayStack* dialogs,
                             std::function<bool()> toolActive, QWidget* parent)
    : QToolButton(parent), tool_(std::move(tool)), view_(std::move(view)), dialogs_(dialogs), toolActive_(std::move(toolActive)) {
    setObjectName(QStringLiteral("terrainProfileButton"));
    setText(QStringLiteral("Terrain profile"));
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(this, &QToolButton::clicked, this, [this] {
        MapView* v = view_ ? view_() : nullptr;
        const auto& m = tool_->measurement();
        // Tests again what refresh() tested, because the map may have changed since the button was
        // last shown. The lines below also dereference the measurement and its second end `b`, and
        // either can be absent.
        if (!v || !dialogs_ || !m || !m->b || !tool_->profileAvailable(v->basemap())) return;
        // The dialog keeps the line it was opened for; a new measurement does not change it.
        auto service = v->basemapPtr()->elevation;
        // The line is a copy and the elevation service a shared reference, so the dialog's worker
        // can go on after the map was closed or the measurement cleared.
        const std::vector<Position> line{m->a, *m->b};
        dialogs_->pushDialog(profileDialog(service, line), QStringLiteral("Terrain profile"), true);
    });
    refresh();
}

// An absent toolActive_ counts as active. Nothing here watches for changes: the owner has to call
// this whenever the tool, the measurement or the base map may have changed.
void ProfileButton::refresh() {
    MapView* v = view_ ? view_() : nullptr;
    setVisible((!toolActive_ || toolActive_()) && v && tool_->profileAvailable(v->basemap()));
}

PlaceControls::PlaceControls(MapViewGetter view, board::ui::OverlayStack* dialogs, LocateHooks locate, QWidget* parent)
    : QWidget(parent), view_(std::move(view)), dialogs_(dialogs) {
    setObjectName(QStringLiteral("placeControls"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    find_ = new QToolButton(this);
    find_->setObjectName(QStringLiteral("findPlaceButton"));
    find_->setIcon(theme::icon(QStringLiteral("search"), theme::colour::ink, 16));
    find_->setAccessibleName(QStringLiteral("Find a place"));
    theme::setTip(find_, QStringLiteral("Place or coordinates"));
    locate_ = new QToolButton(this);
    locate_->setObjectName(QStringLiteral("myLocationButton"));
    locate_->setIcon(theme::icon(QStringLiteral("locate"), theme::colour::ink, 16));
    locate_->setAccessibleName(QStringLiteral("My location"));
    theme::setTip(locate_, QStringLiteral("Locate me once"));
    row->addWidget(find_);
    row->addWidget(locate_);
    row->addStretch(1);
    col->addLayout(row);
    statusRow_ = new QWidget(this);
    auto* statusLayout = new QHBoxLayout(statusRow_);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    status_ = new QLabel(statusRow_);
    status_->setObjectName(QStringLiteral("locationStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setMaximumWidth(260);
    auto* dismiss = new QToolButton(statusRow_);
    dismiss->setObjectName(QStringLiteral("dismissLocationError"));
    dismiss->setIcon(theme::icon(QStringLiteral("close"), theme::colour::muted, 14));
    dismiss->setAccessibleName(QStringLiteral("Dismiss location error"));
    statusLayout->addWidget(status_, 1);
    statusLayout->addWidget(dismiss);
    col->addWidget(statusRow_);

    // The map that was open when asking decides whether an answer still counts.
    if (!locate.basemap)
        locate.basemap = [this]() -> const void* {
            MapView* v = view_ ? view_() : nullptr;
            return v ? static_cast<const void*>(v->basemap()) : nullptr;
        };
    // Hooks given by the caller are kept. The missing ones use the view the getter returns when
    // the hook runs, not the one open at construction. They have to be filled in before the struct
    // is moved into the locator below.
    if (!locate.pin)
        locate.pin = [this](const geo::Position& at) {
            if (MapView* v = view_ ? view_() : nullptr) v->setPin(at);
        };
    if (!locate.flyTo)
        locate.flyTo = [this](const geo::Position& at, double zoom) {
            MapView* v = view_ ? view_() : nullptr;
            if (CameraController* c = v ? v->camera() : nullptr) c->flyTo(at, zoom);
        };
    locator_ = new LocateController(std::move(locate), this);
    connect(locator_, &LocateController::changed, this, [this] { update(); });
    connect(locate_, &QToolButton::clicked, locator_, &LocateController::locate);
    connect(dismiss, &QToolButton::clicked, locator_, &LocateController::dismiss);
    connect(find_, &QToolButton::clicked, this, [this] {
        if (dialogs_) dialogs_->openDialog(QStringLiteral("places"));
    });
    // Reads the locator's state, so the first call has to wait until locator_ is set.
    update();
    refresh();
}

void PlaceControls::refresh() {
    MapView* v = view_ ? view_() : nullptr;
    setVisible(v && v->basemap() && v->basemap()->flavour.has_value());
}

// Inside this class the name hides QWidget::update(): a bare update() here sets texts, visibility
// and position and does not ask for a repaint.
void PlaceControls::update() {
    const bool busy = locator_->busy();
    locate_->setEnabled(!busy);
    locate_->setText(busy ? QStringLiteral("\u2026") : QString());
    locate_->setToolButtonStyle(busy ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    status_->setText(locator_->status());
    statusRow_->setVisible(!locator_->status().isEmpty());
    // The dismiss button is found by the object name set in the constructor; if the two names
    // differ, findChild returns null here. The button shows for a finished request that left an
    // error, not beside progress text.
    statusRow_->findChild<QToolButton*>(QStringLiteral("dismissLocationError"))
        ->setVisible(!busy && !locator_->error().isEmpty());
    // The status line comes and goes: grow or shrink leftwards from the same right edge, so the
    // text is never squeezed into the size the buttons alone needed.
    const int right = x() + width();
    // The right edge has to be read before this changes the width. With x 500 and width 80 it is
    // 580; if the status line widens the group to 300, the move below puts it at x 280 and it
    // still ends at 580.
    adjustSize();
    move(right - width(), y());
}

// The factory runs when the dialog is opened, so the search belongs to the map shown at that time;
// without a map or a map search, actions.search stays empty. A choice goes through the getter
// again and does nothing if the view has gone.
void registerPlaceDialog(board::ui::OverlayStack& dialogs, MapViewGetter view) {
    dialogs.registerDialog(
        QStringLiteral("places"), QStringLiteral("Find a place"), [view](const QVariant&, auto close) -> QWidget* {
            PlaceDialogActions actions;
            MapView* v = view ? view() : nullptr;
            if (v && v->basemapPtr() && v->basemapPtr()->search) {
                // The map's search keeps its own map alive while a worker runs it.
                BaseMapPtr map = v->basemapPtr();
                actions.search = [map](std::string_view text) { return PlaceOutcome{map->search(text), std::nullopt}; };
            }
            actions.close = close;
            actions.choose = [view](const PlaceResult& place) {
                if (MapView* v = view ? view() : nullptr) goToPlace(*v, place);
            };
            return placeDialog(std::move(actions));
        });
}

PlaceSource placeSource(MapViewGetter view) {
    PlaceSource places;
    places.id = QStringLiteral("places");
    places.order = 20;
    places.search = [view](const QString& query, auto done) {
        MapView* v = view ? view() : nullptr;
        const BaseMapPtr map = v ? v->basemapPtr() : nullptr;
        // A blank query or a map without search is answered at once with an empty list and failed
        // = false, so it reads as no matches and not as an error.
        if (!map || !map->search || query.trimmed().isEmpty()) {
            done({}, false);
            return;
        }
        const std::string text = query.trimmed().toStdString();
        auto answer = [view](std::vector<PlaceResult> found) {
            std::vector<PlaceSourceResult> out;
            for (const PlaceResult& place : found) {
                PlaceSourceResult r;
                r.label = QString::fromStdString(place.name);
                r.detail = QString::fromStdString(place.detail.empty() ? std::string("Place") : place.detail);
                r.icon = QStringLiteral("globe");
                r.run = [view, place] {
                    if (MapView* v = view ? view() : nullptr) goToPlace(*v, place);
                };
                out.push_back(std::move(r));
            }
            return out;
        };
        if (!map->flavour) {
            // The training area's and pictures' own lists are small: answered at once.
            done(answer(map->search(text)), false);
            return;
        }
        // Off the interface thread: the first search of a real map loads the place index.
        QThreadPool::globalInstance()->start([map, text, done, answer] {
            // The worker holds its own reference to the map, so closing the map does not destroy
            // it under a running search. An exception becomes failed = true with an empty list.
            // Building the results waits for the queued call, because `done` has to run on the
            // interface thread.
            std::vector<PlaceResult> found;
            bool failed = false;
            try {
                found = map->search(text);
            } catch (const std::exception&) {
                failed = true;
            }
            QMetaObject::invokeMethod(
                qApp, [found = std::move(found), failed, done, answer] { done(answer(found), failed); }, Qt::QueuedConnection);
        });
    };
    return places;
}

PlaceTools::PlaceTools(board::CommandRegistry& commands, board::ui::OverlayStack& dialogs, MapToolRegistry& tools, MapView* view,
                       LocateHooks locate)
    : QObject(view), view_(view), measure_(std::make_shared<MeasureTool>()) {
    // Copies of this getter go into the dialog registration, which can outlive this object; the
    // QPointer then makes it answer null.
    const MapViewGetter getter = [self = QPointer<PlaceTools>(this)]() -> MapView* {
        return self ? self->view_.data() : nullptr;
    };
    registerPlaceDialog(dialogs, getter);
    controls_ = new PlaceControls(getter, &dialogs, std::move(locate), view);
    profile_ = new ProfileButton(
        measure_, getter, &dialogs, [&commands] { return commands.currentToolId() == "measure"; }, view);
    auto refresh = [self = QPointer<PlaceTools>(this)] {
        if (!self) return;
        // The button is shown or hidden first, because place() sizes and centres it afterwards.
        self->profile_->refresh();
        if (self->view_) self->view_->redrawDraft();
        self->place();
    };
    measure_->changed = refresh;
    registerMeasureTool(commands, tools, measure_, refresh);
    connect(view, &MapView::basemapChanged, this, [this, refresh] {
        // The measurement is dropped with the map it was drawn on. The explicit refresh() below
        // tests the profile button against the new map whatever clear() reports.
        measure_->clear();
        controls_->refresh();
        refresh();
    });
    view->installEventFilter(this);
    connect(view, &MapView::controlsMoved, this, [this] { place(); });
    place();
}

bool PlaceTools::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) place();
    return QObject::eventFilter(watched, event);
}

void PlaceTools::place() {
    if (!view_) return;
    // Beside the map options at the top right; the profile button centred at the foot.
    controls_->adjustSize();
    // Without a positive controlsLeft() the controls keep 90 pixels from the right edge. In a view
    // 1000 wide that gives 910, so controls 70 wide start at 834, with a gap of 6.
    const int left = view_->controlsLeft() > 0 ? view_->controlsLeft() : view_->width() - 90;
    controls_->move(left - controls_->width() - 6, 12);
    controls_->raise();
    profile_->adjustSize();
    profile_->move((view_->width() - profile_->width()) / 2, view_->height() - profile_->height() - 72);
    profile_->raise();
}

}  // namespace corvane::map::ui
