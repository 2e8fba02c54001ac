/*
 * Connects the map view to the rest of the board program. The constructor fills the view's hooks
 * from the store, the settings and the mount, keeps the view in step through effects, and adds
 * search sources and commands. Typed text passes through goToResult() into a search row, and
 * running that row calls goTo(). Dialog answers end either in a commit on the open board or in the
 * mount's newBoard and openNewBoard hooks. The view is created before the place tools and effects
 * that use it.
 */
#include "map/ui/map_screens.h"
#include "widgets/qt_text.h"
#include "map/ui/place_tools.h"

#include "map/ui/real_map.h"

#include "board/commands.h"
#include "board/search_source.h"
#include "board/settings_registry.h"
#include "board/store.h"
#include "map/coordinate_format.h"
#include "map/geodesy.h"
#include "map/map_settings.h"
#include "map/ui/picture_check.h"
#include "map/view/picture_map.h"
#include "widgets/overlay_stack.h"

namespace corvane::map::ui {

namespace {

using widgets::qs;

}  // namespace

// Blank text, or text that no format reads, gives nothing and so adds no search row. A position
// without a format is refused too, because label and detail are taken from the format. The label
// repeats the trimmed text as typed and lower-cases only the prefix.
std::optional<GoToResult> goToResult(const QString& text, std::string_view mapFormat) {
    const QString typed = text.trimmed();
    if (typed.isEmpty()) return std::nullopt;
    const auto parsed = parseAnyPosition(typed.toStdString(), mapFormat);
    if (!parsed || !parsed->format) return std::nullopt;
    GoToResult r;
    r.label = QStringLiteral("Go to ") + qs(parsed->format->prefix).toLower() + QLatin1Char(' ') + typed;
    r.detail = qs(parsed->format->name);
    r.at = parsed->at;
    // A pixel covers 2 m at that latitude.
    r.zoom = geo::zoomForMetresPerPixel(parsed->at[1], 2);
    return r;
}

MapScreens::MapScreens(board::ScreenHost& host, MapMount mount) : host_(host), mount_(std::move(mount)) {
    // MGRS and the British grid on the read-out and in search.
    if (!geodesy()) installStandardGeodesy();
    // Comes before the view is given a board, since that board may already use a picture map.
    registerPictureKind(baseMapKinds());
    MapViewHost h;
    board::BoardStore& store = host_.store();
    board::SettingsRegistry& settings = host_.settings();
    h.currentTool = mount_.currentTool;
    h.briefMode = mount_.briefMode;
    h.transition = mount_.transition;
    h.reducedMotion = mount_.reducedMotion;
    h.selection = [&store] { return store.selection.peek(); };
    h.select = [&store](std::vector<std::string> ids) { store.selection.set(std::move(ids)); };
    h.phase = [&store] { return store.currentPhase.peek(); };
    h.symbols = mount_.symbols;
    h.symbolsRevision = mount_.symbolsRevision;
    h.coordinates = [&settings] { return settings.textValue(qs(CoordinatesSetting::key)).toStdString(); };
    h.setCoordinates = [&settings](std::string id) { settings.set(qs(CoordinatesSetting::key), json::Value(id)); };
    h.gridLines = [&settings] { return settings.boolValue(qs(GridSetting::key)); };
    // Goes through replaceQuietly() and not commit(), which the dialogs below use for edits such
    // as another base map.
    h.storeView = [&store](const geo::View& v) {
        store.replaceQuietly([v](const board::Board& b) { return withSavedView(b, v); });
    };
    h.log = mount_.log;
    h.notice = [this](const QString& m) { host_.showNotice(m); };
    h.changeMap = [this] { openMapDialog(); };
    // The grid toggle is answered here by flipping the setting, and the settings handler below
    // then refreshes the marks for that key. Other ids go to the command registry.
    h.runCommand = [this, &settings](const std::string& id) {
        if (id == "map.grid.toggle") {
            settings.set(qs(GridSetting::key), json::Value(!settings.boolValue(qs(GridSetting::key))));
            return;
        }
        host_.commands().run(id);
    };
    // The view and placeTools_ share the one tools_ object. The hooks moved in here refer to the
    // host's store and settings, so those have to outlive the view.
    view_ = new MapView(std::move(h), &tools_, mount_.parent);
    if (mount_.setMapLayer) mount_.setMapLayer(view_);
    // Measuring, terrain profiles, place search and "My location" on this view.
    LocateHooks locate;
    // Without a platform locator the request is answered at once with a message, so whoever asked
    // does not stay busy waiting.
    locate.locate = mount_.locate ? mount_.locate : [](auto done) {
        done(std::nullopt, QStringLiteral("Location is unavailable here. Search for a place instead."));
    };
    locate.notice = [this](const QString& m) { host_.showNotice(m); };
    placeTools_ = new PlaceTools(host_.commands(), host_.dialogs(), tools_, view_, std::move(locate));

    // The view follows the shown board; marks follow the phase, the selection, brief mode and
    // the tool.
    effects_.emplace_back([this, &store] {
        // Both values are read before the early return, so a run outside the editor still depends
        // on them and the board is set once the editor is shown.
        const board::Screen screen = store.screen.get();
        const board::Board b = store.displayed();
        if (screen != board::Screen::Editor || !view_) return;
        view_->setBoard(b);
    });
    // The values are thrown away on purpose: reading them ties this effect to their changes.
    // refreshMarks() then gets the current state through the hooks set above, which read the
    // selection and phase with peek(). The two mount calls are made for the same reason and may be
    // absent.
    effects_.emplace_back([this, &store] {
        store.currentPhase.get();
        store.selection.get();
        store.transition.get();
        if (mount_.briefMode) mount_.briefMode();
        if (mount_.toolVersion) mount_.toolVersion();
        if (view_) view_->refreshMarks();
    });
    // Coordinates and grid live in the settings, not in the store, so the effects above do not
    // cover them.
    connect(&settings, &board::SettingsRegistry::changed, this, [this](const QString& key) {
        if (!view_) return;
        if (key == qs(CoordinatesSetting::key) || key == qs(GridSetting::key)) view_->refreshMarks();
    });
    registerCommands();

    // Typed positions in any format the open map reads: "Go to mgrs 30U XC 1234 5678".
    board::SearchSource coordinates;
    coordinates.id = QStringLiteral("coordinates");
    coordinates.order = 10;
    coordinates.search = [this](const QString& query) {
        std::vector<board::SearchResult> out;
        if (auto r = this->coordinates(query)) {
            board::SearchResult row;
            row.title = r->label;
            row.detail = r->detail;
            row.icon = QStringLiteral("map");
            // Captured by value, because r ends with this if block while the row is run later,
            // when the user picks it.
            row.run = [this, go = *r] { goTo(go); };
            out.push_back(std::move(row));
        }
        return out;
    };
    host_.addSearchSource(std::move(coordinates));

    // Places on the open map (its own search: packs and the place index, or the training area's).
    const PlaceSource places = placeSource([this] { return view(); });
    board::SearchSource placeSearch;
    placeSearch.id = places.id;
    placeSearch.order = places.order;
    // Unlike the coordinates source, this one answers through done, possibly after this function
    // has returned, so places and done are captured by value. The failed flag is passed on
    // together with whatever rows were found.
    placeSearch.searchLater = [places](const QString& query, board::SearchDone done) {
        places.search(query, [done](std::vector<PlaceSourceResult> found, bool failed) {
            std::vector<board::SearchResult> out;
            for (auto& r : found) {
                board::SearchResult row;
                row.title = r.label;
                row.detail = r.detail;
                row.icon = r.icon;
                row.run = std::move(r.run);
                out.push_back(std::move(row));
            }
            done(std::move(out), failed);
        });
    };
    host_.addSearchSource(std::move(placeSearch));
    // The real map, offline packs and downloads live beside the view, owned by these screens.
    new RealMapScreens(host_, *this, this);
}

MapScreens::~MapScreens() = default;

// Offers nothing until a map is open, because that map's formatter takes part in reading the text.
std::optional<GoToResult> MapScreens::coordinates(const QString& text) const {
    if (!view_ || !view_->basemap()) return std::nullopt;
    return goToResult(text, view_->basemap()->formatter);
}

// The pin is set even when the view has no camera; only the flight is skipped then.
void MapScreens::goTo(const GoToResult& r) {
    if (!view_) return;
    view_->setPin(r.at);
    if (auto* c = view_->camera()) c->flyTo(r.at, r.zoom);
}

// The view commands look up the camera when they run, not when they are registered, and do nothing
// without one. The two zoom factors are reciprocal, 1.5 and 1 / 1.5, so one of each multiplies to
// 1.
void MapScreens::registerCommands() {
    board::CommandRegistry& r = host_.commands();
    auto inEditor = [this] { return host_.inEditor(); };
    auto editing = [this] { return host_.editorEditing(); };
    auto camera = [this]() -> CameraController* { return view_ ? view_->camera() : nullptr; };
    r.registerCommand({"view.zoom-in", "Zoom in", "View", "plus", {"Plus", "Equals"}, false, true, inEditor, [camera] {
                           if (auto* c = camera()) c->zoomBy(1.5);
                       }});
    r.registerCommand({"view.zoom-out", "Zoom out", "View", "minus", {"Minus"}, false, true, inEditor, [camera] {
                           if (auto* c = camera()) c->zoomBy(1 / 1.5);
                       }});
    r.registerCommand({"view.fit", "Fit the whole area", "View", "fit", {"F"}, false, true, inEditor, [camera] {
                           if (auto* c = camera()) c->fit();
                       }});
    r.registerCommand({"board.new", "New board", "Board", "plus", {"Mod+N"}, false, true, {}, [this] { openNewBoardDialog(); }});
    // Builds the action for one base map, which is copied into it. The mount's hooks and the
    // preset are read when the command runs. Both hooks are required, since the result of newBoard
    // goes straight into openNewBoard.
    auto newOn = [this](json::Value basemap) {
        return [this, basemap] {
            if (!mount_.newBoard || !mount_.openNewBoard) return;
            mount_.openNewBoard(mount_.newBoard(mount_.darvPreset ? mount_.darvPreset() : QString(), basemap, {}));
        };
    };
    r.registerCommand({"board.new-training-area",
                       "New board on the Training Area",
                       "Board",
                       "plus",
                       {},
                       false,
                       true,
                       {},
                       newOn(json::Value::object({{"kind", "training-area"}}))});
    r.registerCommand({"board.new-world",
                       "New board on a real map",
                       "Board",
                       "map",
                       {},
                       false,
                       true,
                       {},
                       newOn(json::Value::object({{"kind", "world"}}))});
    r.registerCommand(
        {"board.change-map", "Change the map", "Board", "map", {}, false, true, editing, [this] { openMapDialog(); }});
}

// On the window's dialog stack, which owns the contents from here on.
void MapScreens::showDialog(MapDialogContents* dialog) { dialog->setClose(host_.dialogs().pushDialog(dialog, dialog->title())); }

// Training and real maps create the board inside the callback, while the dialog is still open to
// show an error. A picture map needs a file first, so that path only stores the preset and moves
// on to the picture dialog.
void MapScreens::openNewBoardDialog() {
    auto* dialog = new NewBoardDialog(
        mount_.darvPreset ? mount_.darvPreset() : QString(),
        [this](NewBoardDialog::Map map, const QString& preset) -> std::optional<QString> {
            if (!mount_.newBoard || !mount_.openNewBoard) return QStringLiteral("Could not create a board");
            if (map == NewBoardDialog::Map::Picture) {
                // The callback runs inside the new board dialog, which closes itself after the
                // empty answer below; the zero timer opens the picture dialog after that. Setting
                // pendingPreset_ on the next line is early enough, because the timer cannot fire
                // before control returns to the event loop.
                QTimer::singleShot(0, this, [this] { openPictureDialog(true); });
                pendingPreset_ = preset;
                return std::nullopt;
            }
            const json::Value basemap = map == NewBoardDialog::Map::Training ? json::Value::object({{"kind", "training-area"}})
                                                                             : json::Value::object({{"kind", "world"}});
            // An exception from either hook becomes the text shown in the dialog, which then stays
            // open for another try.
            try {
                mount_.openNewBoard(mount_.newBoard(preset, basemap, {}));
            } catch (const std::exception& e) {
                return QString::fromStdString(e.what());
            }
            return std::nullopt;
        },
        nullptr);
    showDialog(dialog);
}

void MapScreens::openMapDialog() {
    // Checked here as well as for the command, because the view's changeMap hook calls this method
    // directly.
    if (!host_.editorEditing()) return;
    board::BoardStore& store = host_.store();
    const json::Value current = store.present().value().get("basemap");
    auto* dialog = new MapChoiceDialog(
        current,
        [this, &store](const json::Value& basemap) {
            // Taken when the choice is made, not when the dialog opens, and handed to
            // withBasemap() with the new map. It stays empty without a view or projection.
            std::optional<geo::View> now;
            if (view_)
                if (auto p = view_->projection()) now = p->view();
            store.commit([basemap, now](const board::Board& b) { return withBasemap(b, basemap, now); });
        },
        [this] { QTimer::singleShot(0, this, [this] { openPictureDialog(false); }); }, nullptr);
    showDialog(dialog);
}

// Serves two callers. For a new board it uses the preset kept by openNewBoardDialog() and passes
// the picture's title along; otherwise it changes the open board's base map.
void MapScreens::openPictureDialog(bool forNewBoard) {
    board::BoardStore& store = host_.store();
    auto* dialog = new PictureMapDialog(
        mount_.pickPicture,
        [this, forNewBoard, &store](const PictureChoice& choice) -> std::optional<QString> {
            if (forNewBoard) {
                if (!mount_.newBoard || !mount_.openNewBoard) return QStringLiteral("Could not create a board");
                mount_.openNewBoard(mount_.newBoard(pendingPreset_, choice.basemap, choice.title));
                return std::nullopt;
            }
            // No current view is passed, unlike in openMapDialog(): a picture brings its own
            // corners, which need not lie where the map was looking.
            store.commit([basemap = choice.basemap](const board::Board& b) { return withBasemap(b, basemap, std::nullopt); });
            return std::nullopt;
        },
        nullptr);
    showDialog(dialog);
}

// The caller owns the result. The host has to outlive it, because the hooks and effects keep
// referring to the host's store and settings.
std::unique_ptr<MapScreens> mountMapScreens(board::ScreenHost& host, MapMount mount) {
    return std::make_unique<MapScreens>(host, std::move(mount));
}

}  // namespace corvane::map::ui
