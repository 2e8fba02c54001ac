/*
 * Builds the board application's interface inside a host widget and joins the store, the command
 * registry, the board library, the autosaver and the subsystems' screens. The constructor makes
 * the widgets, screens, commands and dialogs and shows the loading screen; start() then opens the
 * storage, makes the library and the autosaver and chooses what is shown first. What the user does
 * reaches the store as commands or commits, and the effects set up in watch() read the store and
 * push the result back into the widgets. Boards from files, links, examples and the library end in
 * openBoard(), which swaps the store's content in one batch. Until start() has run, library_ and
 * autosaver_ are null, so the methods that open, leave or export a board test ready() first.
 */
#include "workspace/board_ui.h"
#include "widgets/qt_text.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtDebug>

#include "board/autosaver.h"
#include "brief/exchange_reader.h"
#include "brief/exchange_text.h"
#include "board/board_link.h"
#include "board/public_address.h"
#include "board/share_link.h"
#include "board/copy_text.h"
#include "board/zlib_codec.h"
#include "board/board_file.h"
#include "board/board_library.h"
#include "board/commands.h"
#include "board/darv_ops.h"
#include "brief/ui/brief_screens.h"
#include "board/example_boards.h"
#include "board/palette.h"
#include "board/qt_keys.h"
#include "board/qt_timers.h"
#include "board/settings_registry.h"
#include "core/signals.h"
#include "board/store.h"
#include "workspace/app_settings.h"
#include "workspace/board_lists.h"
#include "widgets/command_host.h"
#include "workspace/dialogs.h"
#include "workspace/home_screen.h"
#include "widgets/icons.h"
#include "symbols/ui/learn_mode.h"
#include "symbols/ui/symbols_screens.h"
#include "symbols/ui/unit_screens.h"
#include "graphics/ui/graphics_screens.h"
#include "graphics/ui/graphics_tools.h"
#include "map/grid_lines.h"
#include "map/map_settings.h"
#include "map/protomaps_style.h"
#include "map/world_style.h"
#include "map/ui/map_screens.h"
#include "map/view/camera.h"
#include "map/view/mark_overlay_model.h"
#include "map/ui/map_view.h"
#include "brief/export_builtin.h"
#include "brief/thumbnails.h"
#include "brief/ui/export_screens.h"
#include "graphics/point_symbols.h"
#include "board/screen_host.h"
#include "workspace/map_board.h"
#include "widgets/menu_list.h"
#include "widgets/notice.h"
#include "widgets/overlay_stack.h"
#include "workspace/screens.h"
#include "workspace/search_box.h"
#include "workspace/sidebar.h"
#include "widgets/theme.h"
#include "widgets/tips.h"
#include "workspace/top_bar.h"
#include "workspace/workspace.h"
#include "symbols/catalogue.h"
#include "symbols/catalogue_loader.h"
#include "symbols/explain.h"
#include "symbols/script_symbol_renderer.h"
#include "symbols/search.h"
#include "symbols/symbol_pictures.h"
#include "graphics/marks.h"

namespace corvane::board::ui {

namespace {

using widgets::qs;
QString titleOf(const Board& b) { return qs(BoardView(b).title()); }

// Looks at the end of the name without regard to case, so "Plan.DARV" matches ".darv". A type that
// lists no extensions matches no name.
bool endsWithExtension(const QString& name, const FileTypeSpec& type) {
    for (const std::string& ext : type.extensions)
        if (name.endsWith(qs(ext), Qt::CaseInsensitive)) return true;
    return false;
}

// A read-only line or text edit does not count, because nothing can be typed there. Null, meaning
// that nothing has the focus, gives false. The spin box needs its own test, since it does not
// derive from QLineEdit and the first cast misses it.
bool isTextField(QWidget* w) {
    if (!w) return false;
    if (auto* e = qobject_cast<QLineEdit*>(w)) return !e->isReadOnly();
    if (auto* t = qobject_cast<QTextEdit*>(w)) return !t->isReadOnly();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return !p->isReadOnly();
    return qobject_cast<QAbstractSpinBox*>(w) != nullptr;
}

// The command registry seen by the widgets.
class RegistryHost final : public CommandHost {
public:
    // Keeps a reference, so the registry has to outlive this host; BoardUi makes registry_ before
    // host_.
    explicit RegistryHost(CommandRegistry& r) : registry_(r) {}
    // Gives a snapshot: the shortcut text and the availability are worked out during the call, so
    // a widget that keeps a face has to ask again after changed(). An unknown id gives nullopt.
    std::optional<CommandFace> face(const QString& id) const override {
        const Command* c = registry_.find(id.toStdString());
        if (!c) return std::nullopt;
        return faceOf(*c);
    }
    // Keeps the registry's order and includes commands that are unavailable now or kept out of the
    // palette; the caller filters by the face's flags.
    std::vector<CommandFace> all() const override {
        std::vector<CommandFace> out;
        for (const Command* c : registry_.commands()) out.push_back(faceOf(*c));
        return out;
    }
    bool run(const QString& id) override { return registry_.run(id.toStdString()); }
    void announce() {
        // Coalesced: many availability changes in one turn rebuild the buttons once.
        if (pending_) return;
        pending_ = true;
        // The timer is bound to this object, so a call still waiting when the host is destroyed is
        // dropped.
        QTimer::singleShot(0, this, [this] {
            // Cleared before the signal goes out: a listener that changes a command's availability
            // can then queue another round, which would be lost if the flag were still set.
            pending_ = false;
            emit changed();
        });
    }

private:
    CommandRegistry& registry_;
    bool pending_ = false;
    static CommandFace faceOf(const Command& c) {
        CommandFace f;
        f.id = qs(c.id);
        f.title = qs(c.title);
        f.group = qs(c.group);
        f.icon = qs(c.icon);
        f.shortcut = qs(commandShortcutDisplay(c, currentPlatform()));
        f.available = CommandRegistry::isAvailable(c);
        f.inPalette = c.palette;
        return f;
    }
};

// Passes on ids alone, in the order paletteMatches() gives them; the widgets look up title, icon
// and shortcut by id through the host.
std::vector<QString> paletteIds(const CommandRegistry& r, const QString& query) {
    std::vector<QString> out;
    for (const Command* c : paletteMatches(r, query.toStdString())) out.push_back(qs(c->id));
    return out;
}

// Returns a string literal, so the pointer stays valid and needs no owner. A tool that is not in
// the table gives null, and rebuildToolBar() then shows the tool's label instead.
const char* toolTip(const std::string& tool) {
    static const std::pair<const char*, const char*> kTips[] = {
        {"select", "Move or select marks"},
        {"unit", "Place a unit symbol"},
        {"line", "Trace a phase line"},
        {"axis", "Draw an advance arrow"},
        {"area", "Outline an objective"},
        {"graphics", "Browse shapes and symbols"},
        {"text", "Add a label"},
        {"ink", "Sketch freehand"},
        {"measure", "Check distance and bearing"},
    };
    for (auto& [id, tip] : kTips)
        if (tool == id) return tip;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Importing

// Open dialogs take ".darv" and ".json"; a save dialog offers only the first.
FileTypeSpec boardFileType() { return {"Corvane board", "application/json", {".darv", ".json"}}; }

// Tries to read the bytes as a board whatever the file's name is. Bytes that are not JSON get one
// fixed phrase, while any other refusal carries the parser's own message. The run function
// captures nothing, so the importer can be copied and kept.
Importer boardFileImporter() {
    Importer i;
    i.id = "darv";
    i.label = "Corvane board";
    i.types = {boardFileType()};
    i.run = [](const QString&, const QByteArray& bytes, std::string* error) -> std::optional<Board> {
        // The view borrows the bytes instead of copying them and carries their length, so a zero
        // byte inside the file does not cut it short.
        auto parsed = tryParseBoard(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (!parsed.ok()) {
            // The caller puts this after "Couldn’t open that file: ".
            if (error)
                *error =
                    parsed.error->code() == BoardParseError::Code::NotJson ? "it is not a board file" : parsed.error->message();
            return std::nullopt;
        }
        return parsed.board;
    };
    return i;
}

Importer overlayImporter() {
    Importer i;
    i.id = "exchange";
    i.label = "Map overlay";
    // Makes one file type for each extension, where the board importer puts two extensions in a
    // single type; importTypes() therefore lists the overlay formats one by one.
    for (const auto& t : exchange::overlayFileTypes())
        i.types.push_back({std::string(t.description), std::string(t.mime), {std::string(t.extension)}});
    // Turns both kinds of failure into a message and an empty result. The words of an
    // ExchangeError go to the user as they are; other exceptions are logged and replaced by a
    // fixed sentence.
    i.run = [](const QString& name, const QByteArray& bytes, std::string* error) -> std::optional<Board> {
        try {
            exchange::BuildOptions options;
            options.catalogue = symbols::currentCatalogue().get();
            return exchange::importOverlay(name.toStdString(),
                                           std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), options);
        } catch (const exchange::ExchangeError& e) {
            if (error) *error = e.what();
            return std::nullopt;
        } catch (const std::exception& e) {
            // Not a refusal the reader words (memory ran out): logged, and the file is not opened.
            qWarning().noquote() << "Could not read the overlay" << e.what();
            if (error) *error = "The overlay could not be read.";
            return std::nullopt;
        }
    };
    return i;
}

// Tries the importers whose extensions fit the name first and the others after them, so a file
// with the wrong ending can still open. If none succeeds, the first matching importer's reason is
// told. With "plan.json" refused by both built-in importers, for example, the user reads why it is
// not a board, since ".json" belongs to the board type, even if the overlay importer was the last
// to fail.
std::optional<Board> importFile(const std::vector<Importer>& importers, const QString& name, const QByteArray& bytes,
                                std::string* error) {
    // Both lists point into the caller's vector, which must not change while this runs. The order
    // within each list is the order of registration.
    std::vector<const Importer*> matching, others;
    for (const Importer& i : importers) {
        bool match = false;
        for (const FileTypeSpec& t : i.types) match = match || endsWithExtension(name, t);
        (match ? matching : others).push_back(&i);
    }
    // Optional strings tell "no importer of this kind was tried" apart from "one was tried and
    // gave no reason".
    std::optional<std::string> firstMatchingError, lastError;
    auto attempt = [&](const Importer* i, bool isMatching) -> std::optional<Board> {
        std::string e;
        std::optional<Board> b;
        try {
            b = i->run(name, bytes, &e);
        } catch (const std::exception& ex) {
            // An importer that throws counts as one that refused, so the next one still gets its
            // turn.
            e = ex.what();
        }
        if (b) return b;
        // Kept from the first matching importer and not overwritten by later ones, so the order of
        // importers_ decides whose reason is shown.
        if (isMatching && !firstMatchingError) firstMatchingError = e;
        lastError = e;
        return std::nullopt;
    };
    for (const Importer* i : matching)
        if (auto b = attempt(i, true)) return b;
    for (const Importer* i : others)
        if (auto b = attempt(i, false)) return b;
    if (error) {
        if (firstMatchingError) *error = *firstMatchingError;
        else if (lastError && !lastError->empty()) *error = *lastError;
        else *error = "No importer can read that file.";
        // A matching importer may refuse without giving a reason. The general sentence then stands
        // in, so the notice does not end after the colon.
        if (error->empty()) *error = "No importer can read that file.";
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The keyboard handler of the window.

class BoardUi::Keys final : public QObject, public KeyboardContext {
public:
    // Installed on the application, so it sees events before the widgets do, those of other
    // windows included; eventFilter() has to sort these out. QObject takes the filter off again
    // when this object is destroyed, and ui_ has to outlive it.
    explicit Keys(BoardUi& ui) : ui_(ui) { qApp->installEventFilter(this); }

    bool popupOpen() const override { return !ui_.root_->overlays()->empty(); }
    void closeTopmostPopup() override { ui_.root_->overlays()->closeTopmost(); }
    // Asks the application for the focus widget at the moment of the call; no focus at all counts
    // as not typing.
    bool focusInTextField() const override { return isTextField(QApplication::focusWidget()); }
    void leaveTextField() override {
        if (QWidget* w = QApplication::focusWidget()) w->clearFocus();
    }
    // The cast of a null focus widget gives null, so without a focus this is false.
    bool focusOnControl() const override { return qobject_cast<QAbstractButton*>(QApplication::focusWidget()) != nullptr; }
    void cancelPreview() override { ui_.store_->cancelPreview(); }
    bool hasSelection() const override { return !ui_.store_->selection.peek().empty(); }
    void clearSelection() override { ui_.store_->selection.set({}); }
    bool briefMode() const override { return ui_.briefMode(); }
    void leaveBrief() override { ui_.setBriefMode(false); }
    bool drawerOpen() const override { return ui_.workspace_->drawerOpen(); }
    void closeDrawer() override { ui_.workspace_->closeDrawer(); }
    // Does nothing outside the editor, where the workspace and its search box are not the screen
    // in use. The old query is selected so that typing replaces it.
    void focusSearch() override {
        if (ui_.store_->screen.peek() != Screen::Editor) return;
        ui_.workspace_->searchBox()->setFocus(Qt::ShortcutFocusReason);
        ui_.workspace_->searchBox()->selectAll();
    }

protected:
    // Returning true keeps the event from its receiver. Qt sends ShortcutOverride ahead of the
    // KeyPress: in the first, this filter just claims keys that a text field would take, and in
    // the second it acts. The order of the steps matters: fields that own Escape and controls that
    // own the arrows come first, then Enter on a button, then a pasted link, and handleKey() gets
    // what is left.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
        // The application's filter also sees the key pass through the native window object, which
        // is not a widget. The cast drops that delivery, so the key is not handled twice.
        auto* w = qobject_cast<QWidget*>(watched);
        // Keys typed in another top-level window, such as a separate dialog window, are left to
        // it.
        if (!w || !ui_.root_ || w->window() != ui_.root_->window()) return false;
        // Key events travel up the parents when ignored; handle each press once, where Qt first
        // delivers it (the focus widget, or the window when nothing has the focus).
        QWidget* focus = QApplication::focusWidget();
        if (focus ? w != focus : !w->isWindow()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const KeyPress press = keyPressFromEvent(*key);
        if (event->type() == QEvent::ShortcutOverride) {
            // A text field would swallow Ctrl+K and the like: take what a command wants.
            if (focusInTextField() && shortcutOverridesField(press, *ui_.registry_)) {
                // Claiming the override lets the same key come back as an ordinary KeyPress, which
                // then reaches handleKey() below; the command itself is not run here.
                event->accept();
                return true;
            }
            return false;
        }
        // Widgets that own Escape (the search box, inline rename fields) see it first.
        if (key->key() == Qt::Key_Escape && focus && focus->property("corvaneOwnEscape").toBool()) {
            OverlayStack* o = ui_.root_->overlays();
            QWidget* top = o->topmost();
            // The field gets Escape when no popup is open, when the topmost popup contains the
            // field, or while a menu is open. In the remaining case a popup that does not hold the
            // field lies on top, and Escape goes on to handleKey(), which can close it.
            if (!top || top->isAncestorOf(focus) || o->hasMenu()) return false;
        }
        // Controls that move with the arrow keys (the divider, the bars' grips) keep them.
        if (focus && focus->property("corvaneOwnKeys").toBool()) {
            switch (key->key()) {
                case Qt::Key_Left:
                case Qt::Key_Right:
                case Qt::Key_Up:
                case Qt::Key_Down:
                case Qt::Key_Home:
                case Qt::Key_End:
                case Qt::Key_Return:
                case Qt::Key_Enter: return false;
                default: break;
            }
        }
        // Enter on a focused button presses it, as Space does (Qt leaves Enter to dialog buttons).
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            // A disabled button does not take the key, which then runs on to the tests below. The
            // modifier test above leaves combinations such as Ctrl+Enter to the commands.
            if (auto* button = qobject_cast<QAbstractButton*>(focus); button && button->isEnabled()) {
                button->click();
                return true;
            }
        }
        // A board link pasted while not typing opens that board.
        if (press.hasMod() && !press.shift && !press.alt && press.key == "v" && !focusInTextField() && !popupOpen() &&
            ui_.pasteLink(QGuiApplication::clipboard()->text()))
            return true;
        // A key that no command wanted gives false, so Qt delivers it to the focus widget as
        // usual; returning true here in that case would stop ordinary typing.
        return handleKey(press, *ui_.registry_, *this) == KeyOutcome::Handled;
    }

private:
    BoardUi& ui_;
};

// Effects that keep the widgets in step with the store.
struct BoardUi::Reactive {
    // Written in one place, the setBriefLayout callback in the constructor, and read by the
    // effects, the command predicates and the map.
    Signal<bool> brief{false};
    Signal<bool> playing{false};
    // Declared after the signals, so the effects are destroyed before the signals they read. The
    // destructor of BoardUi clears the list even earlier.
    std::vector<Effect> effects;
};

// What the subsystems' screens see of the workspace.
class BoardUi::Host final : public ScreenHost {
public:
    // Holds the interface by reference and looks up its parts at each call, so it can be made
    // before the map, the brief screens and the storage exist.
    explicit Host(BoardUi& ui) : ui_(ui) {}
    CommandRegistry& commands() override { return *ui_.registry_; }
    SettingsRegistry& settings() override { return *ui_.settings_; }
    BoardStore& store() override { return *ui_.store_; }
    OverlayStack& dialogs() override { return *ui_.root_->overlays(); }
    // Reads with get(), where the key handler uses peek(): an effect or an availability test that
    // asks through here is then run again when the screen changes.
    bool inEditor() const override { return ui_.store_->screen.get() == Screen::Editor; }
    bool editorEditing() const override { return inEditor() && !ui_.reactive_->brief.get(); }
    void addSearchSource(SearchSource source) override { ui_.workspace_->searchBox()->addSource(std::move(source)); }
    void showNotice(const QString& message, const QString& actionLabel, std::function<void()> action) override {
        ui_.showNotice(message, actionLabel, std::move(action));
    }
    void addBoardOverlay(const QString& id, int order, QWidget* overlay) override {
        ui_.workspace_->board()->addOverlay(id, order, overlay);
    }
    // Null until start() has opened the storage. A screen mounted by the constructor must not keep
    // the answer it gets while mounting.
    symbols::SymbolLists* symbolLists() override { return ui_.symbolLists_.get(); }
    // Gives nullopt until there is a map view with a base map, because the formatter belongs to
    // the base map. The coordinate style is read from the settings at each call, so a changed
    // setting shows the next time.
    std::optional<QString> formatPosition(const geo::Position& at) const override {
        if (!ui_.mapScreens_ || !ui_.mapScreens_->view() || !ui_.mapScreens_->view()->basemapPtr()) return std::nullopt;
        const std::string chosen = ui_.settings_->textValue(QString::fromUtf8(map::CoordinatesSetting::key.data())).toStdString();
        return QString::fromStdString(map::readout(ui_.mapScreens_->view()->basemapPtr()->formatter, chosen, at).text);
    }
    // Gives nullopt while there is no map view or the view has no projection yet; a caller needs
    // its own fallback place.
    std::optional<geo::Position> mapCentre() const override {
        if (!ui_.mapScreens_ || !ui_.mapScreens_->view()) return std::nullopt;
        const auto p = ui_.mapScreens_->view()->projection();
        if (!p) return std::nullopt;
        return p->centre();
    }
    void pickOpenPath(const QString& typeName, const QString& mime, const QStringList& extensions, PathDone done) override {
        // Without a picker from the platform, done is called before this method returns, so a
        // caller has to have its own state in order before it calls. The same holds for
        // pickSavePath() and saveFile().
        if (!ui_.platform_.pickOpenPath) return done(std::nullopt, QStringLiteral("Opening files is not available here."));
        FileTypeSpec type{typeName.toStdString(), mime.toStdString(), {}};
        for (const QString& e : extensions) type.extensions.push_back(e.toStdString());
        ui_.platform_.pickOpenPath({type}, std::move(done));
    }
    void pickSavePath(const QString& name, const QString& typeName, const QString& mime, const QString& extension,
                      PathDone done) override {
        if (!ui_.platform_.pickSavePath) return done(std::nullopt, QStringLiteral("Saving is not available here."));
        ui_.platform_.pickSavePath(name, FileTypeSpec{typeName.toStdString(), mime.toStdString(), {extension.toStdString()}},
                                   std::move(done));
    }
    // Null until start() has run, as storage_ is opened there and not in the constructor.
    BoardStorage* localStorage() override { return ui_.storage_.get(); }
    void saveFile(const QString& name, const QString& typeName, const QString& mime, const QString& extension,
                  const QByteArray& bytes, std::function<void(bool, QString)> done) override {
        if (!ui_.platform_.saveAs) return done(false, QStringLiteral("Saving is not available here."));
        ui_.platform_.saveAs(name, FileTypeSpec{typeName.toStdString(), mime.toStdString(), {extension.toStdString()}}, bytes,
                             std::move(done));
    }

private:
    BoardUi& ui_;
};

// Saves for the autosaver go to the library.
namespace {
// Adapts the library to the interface the autosaver saves through. It keeps a reference, so the
// library has to outlive it.
class LibrarySaves final : public BoardLibrary {
public:
    explicit LibrarySaves(LocalBoardLibrary& l) : library_(l) {}
    void save(const Board& board, bool preview, std::function<void(bool, const std::string&)> done) override {
        // The autosaver needs a plain yes or no: a summary coming back means the board was stored,
        // and the error text is passed along in either case.
        library_.save(board, preview, [done](std::optional<BoardSummary> s, std::string e) { done(s.has_value(), e); });
    }

private:
    LocalBoardLibrary& library_;
};
// Made on first use and kept to the end of the program, so the autosaver can hold on to the
// reference for as long as it lives.
QtTimerFactory& qtTimers() {
    static QtTimerFactory f;
    return f;
}
}  // namespace

// ---------------------------------------------------------------------------------------------

BoardUi::BoardUi(QWidget* host, BoardUiPlatform platform) : QObject(host), host_widget_(host), platform_(std::move(platform)) {
    loadFonts();
    TipManager::install();
    // The store, the signals, the registry and the settings are made before the widgets, because
    // buildWidgets() hands some of them to the widgets' constructors.
    store_ = std::make_unique<BoardStore>();
    reactive_ = std::make_unique<Reactive>();
    RegistryHooks hooks;
    hooks.editingAllowed = [this] { return !reactive_->brief.get(); };
    hooks.clearSelection = [this] { store_->selection.set({}); };
    // The map is mounted later in this constructor, so the hook tests for it at the time of the
    // call; before that there is no marker to take away.
    hooks.removeSearchMarker = [this] {
        if (mapScreens_ && mapScreens_->view()) mapScreens_->view()->setPin(std::nullopt);
    };
    hooks.log = [](const std::string& line, const std::string& error) {
        qCritical().noquote() << QString::fromStdString(line) << QString::fromStdString(error);
    };
    registry_ = std::make_unique<CommandRegistry>(hooks);
    host_ = std::make_unique<RegistryHost>(*registry_);
    settings_ = std::make_unique<SettingsRegistry>();
    registerWorkspaceSettings(*settings_);
    // The order of this list counts twice: importFile() tries equally fitting importers in this
    // order, and importTypes() lists the file types in it.
    importers_.push_back(boardFileImporter());
    importers_.push_back(overlayImporter());
    // Has to come before the mounts below, which reach the overlays, the search box and the board
    // through widgets made here.
    buildWidgets();
    // Each subsystem's screens add their own settings, dialogs and commands.
    screenHost_ = std::make_unique<Host>(*this);
    // Comes before mountMap(), which takes the map's symbol source from the unit screens.
    unitScreens_ = &symbols::ui::mountSymbolScreens(*screenHost_);
    graphics::ui::mountGraphicsScreens(*screenHost_);
    screenHost_->addSearchSource(itemsSearchSource());
    mountMap();
    brief::ui::BriefMount briefMount;
    // The one place that writes the brief signal. BoardUi::setBriefMode() asks the brief screens
    // instead of setting it, so their own state and the layout do not drift apart.
    briefMount.setBriefLayout = [this](bool on) {
        reactive_->brief.set(on);
        workspace_->setBriefMode(on);
    };
    briefMount.changed = [this] {
        // briefScreens_ is still null while mountBriefScreens() runs, so a call made during the
        // mount is passed over.
        if (!briefScreens_) return;
        reactive_->playing.set(briefScreens_->playing());
        // The map asks for the running transition through a callback, not a signal, so it has to
        // be told to draw the marks again as the transition moves on.
        if (mapScreens_ && mapScreens_->view()) mapScreens_->view()->refreshMarks();
    };
    briefScreens_ = brief::ui::mountBriefScreens(*screenHost_, std::move(briefMount));
    // The tools belong to the map screens, so this and the graphics tools below have to wait until
    // mountMap() has run.
    unitScreens_->registerMapTools(mapScreens_->tools());
    mountExports();
    graphics::ui::mountGraphicsTools(*screenHost_, mapScreens_->tools(), *unitScreens_,
                                     [this] { return mapScreens_ ? mapScreens_->view() : nullptr; });
    // Both signals have the same type and need the same answer, so one loop connects them: marks
    // already on the map are drawn again with the new symbols.
    for (auto signal : {&symbols::ui::UnitScreens::symbolsChanged, &symbols::ui::UnitScreens::mapSymbolsArrived})
        connect(unitScreens_, signal, this, [this] {
            if (mapScreens_ && mapScreens_->view()) mapScreens_->view()->refreshMarks();
        });
    registerAppSettings(*settings_);
    registerCommands();
    registerDialogs();
    // The key handler begins to see events as soon as it is made, so it comes after the widgets
    // and commands it works with.
    keys_ = std::make_unique<Keys>(*this);
    // Shown directly, because watch(), which ties the screen to the store, runs later in start().
    // The loading screen stays until a board or the list of boards is opened.
    root_->show(Screen::Loading);
}

// The callbacks look up the map view when they are called, so an export uses the map as it stands
// then, not as it stood at start-up. Without a view they give nullopt or null.
void BoardUi::mountExports() {
    brief::registerBuiltInExporters();
    brief::ui::ExportMount m;
    m.projection = [this]() -> std::optional<map::Projection> {
        if (!mapScreens_ || !mapScreens_->view()) return std::nullopt;
        return mapScreens_->view()->projection();
    };
    m.basemap = [this]() -> map::BaseMapPtr {
        return mapScreens_ && mapScreens_->view() ? mapScreens_->view()->basemapPtr() : nullptr;
    };
    m.standard = [this] { return symbols::ui::symbolStandard(*settings_); };
    brief::ui::mountExportScreens(*screenHost_, std::move(m));
}

// Fills in the callbacks through which the map reaches the rest of the interface, then mounts it.
// setMapLayer works on the view it is handed and does not use mapView(), since mapScreens_ is
// assigned after mountMapScreens() has returned.
void BoardUi::mountMap() {
    map::ui::MapMount m;
    m.parent = workspace_->board();
    m.setMapLayer = [this](QWidget* view) {
        MapBoard* board = workspace_->board();
        board->setMapLayer(view);
        // The map's own floating controls stand on the same glass as the board's bars; their
        // style sheet gives the translucent white laid over the blur.
        static const std::pair<const char*, const char*> kControls[] = {
            {"zoomBar", "zoom control"}, {"readout", "read-out"}, {"mapOptions", "map switch"}};
        // A control that is not found under its name is skipped, so a view without one of them
        // still works, just without glass behind that control.
        for (const auto& [name, group] : kControls)
            if (auto* control = view->findChild<QWidget*>(QString::fromLatin1(name)))
                board->addGlassControl(control, QString::fromLatin1(group), QColor(255, 255, 255, 219));
        // The open inspector covers the map's right: its hint, controls and tooltips keep clear.
        if (auto* map = qobject_cast<map::ui::MapView*>(view)) {
            connect(board, &MapBoard::freeAreaChanged, map, [board, map] { map->setCoveredRight(board->inspectorWidth()); });
            // Set once by hand, because the signal reports later changes and says nothing about an
            // inspector that is open already.
            map->setCoveredRight(board->inspectorWidth());
            // Turns the map's own coordinates into the board's by adding the map's offset; the
            // height is counted up from the board's lower edge. With a board 800 high, the map at
            // y 0 and the controls' top at 760, the last value is 40.
            auto foot = [board, map] {
                const auto [leftEnd, rightStart] = map->footControls();
                board->setFootControls(map->x() + leftEnd, map->x() + rightStart,
                                       board->height() - (map->y() + map->footControlsTop()));
            };
            connect(map, &map::ui::MapView::controlsMoved, board, foot);
            foot();
        }
    };
    m.openNewBoard = [this](const Board& board) { addAndOpen(board); };
    m.darvPreset = [this] { return settings_->textValue(QStringLiteral("layout.darvs")); };
    // An empty title is not passed on, so the options keep their own default instead of naming the
    // board with an empty string.
    m.newBoard = [](const QString& presetName, const json::Value& basemap, const QString& title) {
        NewBoardOptions o;
        o.basemap = basemap;
        if (!title.isEmpty()) o.title = title.toStdString();
        return newBoardFromPreset(defaultDarvPreset(presetName.toStdString()), o);
    };
    // Calls done on each path: at once with a reason if the platform has no picker, and otherwise
    // when the pick ends. The platform's error text is passed on unchanged, even if it is empty.
    m.pickPicture = [this](auto done) {
        if (!platform_.pickOpen) {
            done(std::nullopt, QStringLiteral("Could not read the picture."));
            return;
        }
        platform_.pickOpen({{"Pictures", "image/png", {".png", ".jpg", ".jpeg", ".webp"}}},
                           [done](std::optional<PickedFile> file, QString error) {
                               if (!file) {
                                   done(std::nullopt, error);
                                   return;
                               }
                               done(map::ui::PickedPicture{file->name, file->bytes}, QString());
                           });
    };
    m.briefMode = [this] { return reactive_->brief.get(); };
    // Gives copies of the start phase and the progress, so the map holds no reference into the
    // playback, whose transition may end at any time. Nullopt means that no transition is running.
    m.transition = [this]() -> std::optional<std::pair<std::string, double>> {
        if (!briefScreens_) return std::nullopt;
        const auto& t = briefScreens_->playback().transition();
        if (!t) return std::nullopt;
        return std::make_pair(t->from, t->t);
    };
    m.reducedMotion = [this] { return briefScreens_ && briefScreens_->reducedMotion(); };
    m.currentTool = [this] { return registry_->currentToolId(); };
    // Uses a hash of the tool's id as its version, so no counter is needed. The numbers have no
    // order: they can be compared for equality, but a larger one is not a later one.
    m.toolVersion = [this] { return static_cast<std::uint64_t>(std::hash<std::string>{}(registry_->currentToolId())); };
    m.symbols = unitScreens_->mapSymbols();
    m.symbolsRevision = [this] { return unitScreens_->symbolsRevision(); };
    m.log = [](const std::string& line, const std::string& error) {
        qCritical().noquote() << QString::fromStdString(error.empty() ? line : line + ": " + error);
    };
    m.locate = platform_.locate;
    mapScreens_ = map::ui::mountMapScreens(*screenHost_, std::move(m));
    // A mark chosen in the search results: the map flies to where it stands in this phase, close
    // enough to see it (at least the zoom of 4 metres a pixel there).
    setRevealMark([this](const std::string& itemId) {
        map::ui::MapView* view = mapScreens_ ? mapScreens_->view() : nullptr;
        const Board board = store_->displayed();
        const json::Value* item = findItem(board, itemId);
        // Gives up quietly if the map is not ready or the mark has been removed since the search
        // results were listed.
        if (!view || !view->camera() || !item) return;
        const graphics::MarkKind* kind = map::markKindRegistry().find(ItemView(*item).kind());
        // Asks for the mark's place in the current phase, as a mark can stand elsewhere in another
        // one. Without a place in this phase the map stays where it is.
        const auto at = kind ? kind->anchorInPhase(*item, board.value(), store_->currentPhase.peek()) : std::nullopt;
        if (!at) return;
        // The second coordinate is passed because on a web map the metres covered by a pixel at a
        // given zoom change with latitude.
        const double close = geo::zoomForMetresPerPixel((*at)[1], 4);
        // Taking the larger zoom means the flight does not zoom out. If close is 14, a map at zoom
        // 9 goes to 14, and one at zoom 16 stays at 16.
        view->camera()->flyTo(*at, std::max(view->camera()->view().zoom, close));
    });
    // The sidebar's map status line follows the open base map.
    connect(mapScreens_->view(), &map::ui::MapView::basemapChanged, this, [this] {
        const map::BaseMap* base = mapScreens_->view()->basemap();
        // With no base map the line is set to an empty text, so the status of the previous map
        // does not stay behind.
        workspace_->sidebar()->setMapStatus(base ? QString::fromStdString(base->statusLine()) : QString());
    });
}

BoardUi::~BoardUi() {
    // What hangs on the interface (the desktop's part, answers still awaited) watches its store
    // and registry: it goes first, while they still exist.
    while (!children().isEmpty()) delete children().constFirst();
    // The effects go before the screens, so nothing that changes during the teardown sets off an
    // update of widgets that are on their way out.
    reactive_->effects.clear();
    briefScreens_.reset();
    mapScreens_.reset();
    // The autosaver is null if start() was not called. It is stopped and released here, in the
    // destructor's body, while the store, the saver and the library it was built on still exist.
    if (autosaver_) autosaver_->stop();
    autosaver_.reset();
}

bool BoardUi::briefMode() const { return reactive_->brief.peek(); }

symbols::Standard BoardUi::symbolStandard() const { return symbols::ui::symbolStandard(*settings_); }

void BoardUi::setBriefMode(bool on) { briefScreens_->setBriefMode(on); }

// An importer with a known id takes over the old one's place and so keeps its turn in
// importFile(); a new id goes to the end of the list.
void BoardUi::addImporter(Importer importer) {
    for (auto& i : importers_)
        if (i.id == importer.id) {
            i = std::move(importer);
            return;
        }
    importers_.push_back(std::move(importer));
}

void BoardUi::showNotice(const QString& message, const QString& actionLabel, std::function<void()> action) {
    root_->notices()->show(message, actionLabel, std::move(action));
}

void BoardUi::setTitle(const QString& title) {
    if (platform_.setWindowTitle) platform_.setWindowTitle(title);
}

// Drops the store's answer. Callers that show a notice or open a dialog after a change use
// store_->commit() directly and test its result.
void BoardUi::commit(const std::function<Board(const Board&)>& op) { store_->commit(op); }

map::ui::MapView* BoardUi::mapView() const { return mapScreens_ ? mapScreens_->view() : nullptr; }

// False until start() has made both the library and the autosaver. The methods that test it then
// return at once, without calling the callbacks they were given.
bool BoardUi::ready() const {
    if (library_ && autosaver_) return true;
    qCritical().noquote() << "The app has not started yet.";
    return false;
}

// ---------------------------------------------------------------------------------------------
// Widgets

void BoardUi::buildWidgets() {
    // The host widget is the parent of root_, and root_ is the parent of the workspace and the
    // home screen, so Qt's ownership frees them along with the host.
    root_ = new ScreenRoot(host_widget_);
    workspace_ = new Workspace(root_->overlays(), settings_.get(), host_.get(), root_);
    HomeActions home;
    // Goes through safeSwitch(), because openById() does not write pending changes by itself.
    home.open = [this](const std::string& id) { safeSwitch([this, id] { openById(id); }); };
    home.rename = [this](const std::string& id, const QString& title) {
        library_->rename(id, title.toStdString(), [](std::optional<Board>, std::string) {});
    };
    home.duplicate = [this](const std::string& id) {
        library_->duplicate(id, [this](std::optional<Board> b, std::string e) {
            if (!b) showNotice(QStringLiteral("Couldn’t duplicate: %1").arg(qs(e)));
        });
    };
    home.exportFile = [this](const std::string& id) { exportBoardFile(id); };
    home.remove = [this](const std::string& id) { deleteFromHome(id); };
    home.openFile = [this] { registry_->run("board.open-file"); };
    home.newBoard = [this] { registry_->run("board.new"); };
    home.examples = [this] { registry_->run("planning.examples"); };
    home_ = new HomeScreen(root_->overlays(), home, root_);
    root_->setHome(home_);
    // In the editor the notice stands above the selection bar and the phase bar, wherever they are.
    {
        MapBoard* board = workspace_->board();
        // The notices ask for these rectangles through a callback, in the coordinates of root_, so
        // each bar is moved over from the board's coordinates.
        root_->notices()->setKeepClearOf([this, board] {
            QList<QRect> bars;
            // Outside the editor the list is empty: the board's bars are not on the screen then
            // and must not push a notice up.
            if (root_->screen() != Screen::Editor) return bars;
            for (const QRect& r : board->footBars()) bars.push_back(QRect(board->mapTo(root_, r.topLeft()), r.size()));
            return bars;
        });
        connect(board, &MapBoard::footBarsChanged, root_->notices(), &NoticeArea::replace);
    }
    root_->setEditor(workspace_);

    DarvActions darv;
    darv.toggleShown = [this](const std::string& id) { commit([id](const Board& b) { return setDarvShown(b, id); }); };
    darv.setActive = [this](const std::string& id) { commit([id](const Board& b) { return setActiveDarv(b, id); }); };
    darv.rename = [this](const std::string& id, const std::string& name) {
        commit([id, name](const Board& b) { return updateDarv(b, id, Patch{}.set("name", json::Value(name))); });
    };
    darv.setLocked = [this](const std::string& id, bool locked) {
        commit([id, locked](const Board& b) {
            // Unlocking removes the key instead of storing false, so a darv that was locked and
            // unlocked again has no "locked" entry left.
            return updateDarv(b, id, locked ? Patch{}.set("locked", true) : Patch{}.remove("locked"));
        });
    };
    darv.showOnly = [this](const std::string& id) { commit([id](const Board& b) { return showOnlyDarv(b, id); }); };
    darv.showAll = [this] { commit([](const Board& b) { return showAllDarvs(b); }); };
    darv.move = [this](const std::string& id, int index) {
        commit([id, index](const Board& b) { return moveDarv(b, id, index); });
    };
    darv.remove = [this](const std::string& id) {
        // The name is read before the commit, because afterwards the darv is no longer in the
        // board. An id that is not found leaves the name empty.
        const json::Value* d = findDarv(store_->present(), id);
        const QString name = d ? qs(DarvView(*d).name()) : QString();
        // The notice with its Undo appears when the commit reports a change; without one there
        // would be nothing of this step to undo.
        if (store_->commit([id](const Board& b) { return deleteDarv(b, id); }))
            showNotice(QStringLiteral("Deleted %1").arg(name), QStringLiteral("Undo"), [this] { store_->undo(); });
    };
    darvList_ = new DarvList(root_->overlays(), darv);
    auto* darvActions = new QWidget;
    {
        auto* row = new QHBoxLayout(darvActions);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* presets = new QToolButton(darvActions);
        presets->setProperty("kind", "ghost");
        presets->setIcon(icon(QStringLiteral("layers"), colour::muted, 16));
        presets->setAccessibleName(QStringLiteral("Presets"));
        presets->setFixedSize(26, 26);
        setTip(presets, QStringLiteral("Add or remove layer sets"));
        connect(presets, &QToolButton::clicked, this, [this, presets] { openDarvPresets(presets); });
        auto* add = new QToolButton(darvActions);
        add->setProperty("kind", "ghost");
        add->setIcon(icon(QStringLiteral("plus"), colour::muted, 16));
        add->setAccessibleName(QStringLiteral("New darv"));
        add->setFixedSize(26, 26);
        setTip(add, QStringLiteral("Add an empty layer"));
        connect(add, &QToolButton::clicked, this, [this] { registry_->run("darv.add"); });
        row->addWidget(presets);
        row->addWidget(add);
    }
    workspace_->sidebar()->setSection({QStringLiteral("darvs"), QStringLiteral("Darvs"), 10, darvList_, darvActions});

    PhaseActions phase;
    // This list stands in the sidebar, so choosing a phase here also closes the drawer; the phase
    // bar's own go, further down, has no need to.
    phase.go = [this](const std::string& id) {
        goToPhase(id);
        workspace_->closeDrawer();
    };
    phase.edit = [this](const std::string& id) { openPhaseDialog(id); };
    phaseList_ = new PhaseList(phase);
    auto* addPhaseButton = new QToolButton;
    addPhaseButton->setProperty("kind", "ghost");
    addPhaseButton->setIcon(icon(QStringLiteral("plus"), colour::muted, 16));
    addPhaseButton->setAccessibleName(QStringLiteral("Add a phase"));
    addPhaseButton->setFixedSize(26, 26);
    setTip(addPhaseButton, QStringLiteral("Insert next phase"));
    connect(addPhaseButton, &QToolButton::clicked, this, [this] { registry_->run("phase.add"); });
    workspace_->sidebar()->setSection({QStringLiteral("phases"), QStringLiteral("Phases"), 20, phaseList_, addPhaseButton});

    connect(workspace_->sidebar(), &Sidebar::brandPressed, this, [this] { openBoardMenu(workspace_->sidebar()->brandButton()); });
    connect(workspace_->topBar(), &TopBar::compactHeadPressed, this,
            [this] { openBoardMenu(workspace_->topBar()->compactHead()); });
    connect(workspace_->topBar(), &TopBar::titleDoubleClicked, this, [this] { registry_->run("board.details"); });

    workspace_->topBar()->addAction(
        {QStringLiteral("key.open"), QStringLiteral("key"), 10, {}, false, HeaderAction::Compact::Medium});
    workspace_->topBar()->addAction(
        {QStringLiteral("brief.toggle"), QStringLiteral("brief"), 20, {}, false, HeaderAction::Compact::Medium});
    // Names its command by id alone: share.copy-link is registered later, in registerCommands(),
    // so there is no command to look up at this point.
    workspace_->topBar()->addAction(
        {QStringLiteral("share.copy-link"), QStringLiteral("share"), 30, {}, false, HeaderAction::Compact::Medium});
    workspace_->topBar()->addAction(
        {QStringLiteral("export.open"), QStringLiteral("export"), 40, {}, true, HeaderAction::Compact::Narrow});


    PhaseBarActions bar;
    bar.go = [this](const std::string& id) { goToPhase(id); };
    // Just the sign of the step counts: 2 moves on by one phase, as 1 does. Going through the
    // registry makes the bar's buttons and the commands do the same thing.
    bar.stepBy = [this](int step) { registry_->run(step > 0 ? "phase.next" : "phase.previous"); };
    bar.togglePlay = [this] { registry_->run("phase.play"); };
    phaseBar_ = std::make_unique<PhaseBar>(workspace_->board(), bar);
    workspace_->wireBar(phaseBar_->bar());

    toolBar_ = new FloatingBar(QStringLiteral("Tools"), Qt::Vertical, workspace_->board());
    toolBar_->setProperty("glassGroup", QStringLiteral("tool bar"));
    phaseBar_->bar()->setProperty("glassGroup", QStringLiteral("phase control"));
    toolBar_->home = QPointF(0, 0.12);
    workspace_->wireBar(toolBar_);
    workspace_->setReduceTransparency(platform_.reduceTransparency);
    // A host that already has a layout keeps it and gets root_ added. Otherwise one without
    // margins is made, so that the interface fills the widget to its edges.
    auto* layout = host_widget_->layout();
    if (!layout) {
        layout = new QVBoxLayout(host_widget_);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(root_);
}

// The search source for marks on the board ("items"): units, labels and named graphics whose
// tooltip title or detail holds the query; places and coordinates come with the map.
SearchSource BoardUi::itemsSearchSource() {
    SearchSource items;
    items.id = QStringLiteral("items");
    items.order = 30;
    items.search = [this](const QString& query) {
        std::vector<SearchResult> out;
        // One copy of the board serves the whole search, so a change made meanwhile cannot disturb
        // the loop. It is the committed board, without a drag in progress.
        const Board board = store_->peekPresent();
        // Held for the length of the search, so that the plain pointer passed on inside the loop
        // stays valid.
        const auto catalogue = symbols::currentCatalogue();
        for (const json::Value& item : BoardView(board).items()) {
            const std::string darvId(ItemView(item).darv());
            const json::Value* darv = findDarv(board, darvId);
            // A mark whose darv is not found is still searched, with an empty darv name.
            const std::string darvName(darv ? DarvView(*darv).name() : std::string_view());
            QString title, detail, iconName;
            if (isUnit(item)) {
                // A unit's tooltip: "{designation} · {symbol title}", the higher formation below.
                UnitView u(item);
                const QString symbol = qs(symbols::symbolTitle(u.sidc(), catalogue.get(), symbolStandard()));
                // A unit without a designation is listed by its symbol's title alone, which avoids
                // a title that begins with the separator.
                title = u.designation().empty() ? symbol : qs(u.designation()) + QStringLiteral(" · ") + symbol;
                detail = qs(u.higher());
                iconName = QStringLiteral("unit");
            } else if (isLabel(item) || (isGraphic(item) && !GraphicView(item).name().empty())) {
                const graphics::MarkKind* kind = graphics::markKind(ItemView(item).kind());
                if (!kind) continue;
                const graphics::Description d = kind->describe(item, darvName);
                title = qs(d.title);
                detail = qs(d.detail);
                iconName = isLabel(item) ? QStringLiteral("text") : QStringLiteral("line");
            } else {
                // Graphics without a name and marks of other kinds have no text of their own to
                // look for, so they are left out.
                continue;
            }
            if (title.trimmed().isEmpty()) continue;
            // The title or the detail may hold the query, and upper or lower case does not matter.
            // A unit is therefore also found by its higher formation.
            if (!title.contains(query, Qt::CaseInsensitive) && !detail.contains(query, Qt::CaseInsensitive)) continue;
            const std::string itemId(ItemView(item).id());
            SearchResult r;
            r.title = title;
            // The row shows the darv's name, not the detail that was searched, so a unit found by
            // its higher formation does not show the text that matched.
            r.detail = qs(darvName);
            r.icon = iconName;
            if (isUnit(item)) r.picture = symbolImage(std::string(UnitView(item).sidc()), 26, symbolStandard());
            // Keeps copies of the two ids and no pointer to the item, because the board read for
            // this search is gone by the time a result is chosen.
            r.run = [this, itemId, darvId] {
                // Passing true shows the darv whatever its state was, where the list's call
                // without it toggles. It comes first, so that the mark is visible before it is
                // selected and flown to.
                commit([darvId](const Board& b) { return setDarvShown(b, darvId, true); });
                registry_->chooseTool("select");
                // Selected after the tool is chosen: the registry holds a hook that clears the
                // selection, and the other order could undo this step.
                store_->selection.set({itemId});
                if (revealMark_) revealMark_(itemId);
            };
            out.push_back(std::move(r));
            // Stops at the limit, so with many matches the earliest items of the board are listed;
            // the results are not ranked.
            if (out.size() >= kSearchResultLimit) break;
        }
        return out;
    };
    return items;
}

// Empties the bar and fills it again from the registry, so tools registered later appear without
// further work. It draws on the undo state, the current tool and the shortcuts, which is why
// watch() calls it again when they change.
void BoardUi::rebuildToolBar() {
    QLayout* content = toolBar_->content();
    while (QLayoutItem* item = content->takeAt(0)) {
        // takeAt() hands over the layout item, which is deleted here. Its widget is deleted later,
        // since a click on that very button may still be under way.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const std::string current = registry_->currentToolId();
    auto addButton = [&](const QString& iconName, const QString& label, const QString& tip, const QString& hint,
                         std::function<void()> run, bool enabled, bool checked) {
        auto* b = new QToolButton(toolBar_);
        b->setProperty("kind", "ghost");
        b->setIcon(icon(iconName, colour::ink));
        b->setIconSize(QSize(metric::iconSize, metric::iconSize));
        b->setFixedSize(34, 34);
        b->setCheckable(true);
        b->setChecked(checked);
        b->setEnabled(enabled);
        b->setAccessibleName(label);
        setTip(b, tip, hint, true);
        connect(b, &QToolButton::clicked, this, [run] { run(); });
        toolBar_->addWidget(b);
    };
    for (const Tool* t : registry_->tools()) {
        const Command* c = registry_->find("tool." + t->id);
        const char* tip = toolTip(t->id);
        // The graphics button shows the shortcut that opens its palette, not that of its tool. A
        // missing command leaves the hint empty.
        const Command* hintOf = t->id == "graphics" ? registry_->find("graphics.palette") : c;
        addButton(
            qs(t->icon), qs(t->label), tip ? QString::fromUtf8(tip) : qs(t->label),
            hintOf ? qs(commandShortcutDisplay(*hintOf, currentPlatform())) : QString(),
            [this, id = t->id] {
                // The graphics button opens the palette again while its tool is on.
                if (id == "graphics" && registry_->currentToolId() == "graphics") registry_->run("graphics.palette");
                else registry_->run("tool." + id);
            },
            true, t->id == current);
    }
    toolBar_->addSeparator();
    // Both edit commands have to stay registered under these ids, because the result of find() is
    // used without a test here and for Redo below.
    addButton(
        QStringLiteral("undo"), QStringLiteral("Undo"), QStringLiteral("Undo"),
        qs(commandShortcutDisplay(*registry_->find("edit.undo"), currentPlatform())), [this] { registry_->run("edit.undo"); },
        store_->canUndo(), false);
    addButton(
        QStringLiteral("redo"), QStringLiteral("Redo"), QStringLiteral("Redo"),
        qs(commandShortcutDisplay(*registry_->find("edit.redo"), currentPlatform())), [this] { registry_->run("edit.redo"); },
        store_->canRedo(), false);
    // The size comes first, because the bar's place has to be worked out from its new size.
    toolBar_->adjustSize();
    toolBar_->place();
}

// ---------------------------------------------------------------------------------------------
// Keeping widgets in step

void BoardUi::watch() {
    // Called from start() once the storage and the library exist, since the effects use both. Each
    // effect depends on the signals it reads, so a value read here decides when the widgets are
    // updated.
    auto& fx = reactive_->effects;
    fx.emplace_back([this] {
        // displayed() is used in place of present(), so the lists, the bar and the title also show
        // a preview before it is committed.
        const Board board = store_->displayed();
        const std::string phase = store_->currentPhase.get();
        const bool brief = reactive_->brief.get();
        const bool playing = reactive_->playing.get();
        darvList_->setBoard(board.value(), !brief);
        phaseList_->setBoard(board.value(), phase, !brief);
        phaseBar_->setBoard(board.value(), phase, playing, brief);
        BoardView v(board);
        workspace_->topBar()->setTitle(qs(v.title()), qs(v.sub()), !brief);
        if (auto m = v.marking()) {
            const QString c = qs(m->colour().value_or(""));
            // A marking whose colour is missing or empty falls back to the red of the palette, so
            // it is not drawn in an invalid colour.
            workspace_->board()->setMarking(qs(m->text()), c.isEmpty() ? colour::markingRed : QColor(c));
        } else {
            // An empty text takes away the marking of the board shown before.
            workspace_->board()->setMarking({}, {});
        }
    });
    fx.emplace_back([this] {
        const SaveStatus status = store_->saveStatus.get();
        workspace_->sidebar()->setSaveStatus(status, storage_->temporary());
    });
    fx.emplace_back([this] {
        const Screen s = store_->screen.get();
        root_->show(s);
        // All boards shows a picture of every board: those stored without one get it drawn now.
        if (s == Screen::Home) QTimer::singleShot(0, this, [this] { library_->drawMissingPreviews(); });
    });
    fx.emplace_back([this] {
        // The window title follows the open board's title through every change, undo and redo.
        const Screen s = store_->screen.get();
        // Returns before the board is read, so the window keeps its own title while the app loads.
        if (s == Screen::Loading) return;
        const QString title =
            s == Screen::Editor ? titleOf(store_->present()) + QStringLiteral(" · Corvane") : QStringLiteral("Corvane");
        // Each commit changes the board and runs this again, but the platform is called just when
        // the text differs from the last one set.
        if (title != windowTitle_) {
            windowTitle_ = title;
            setTitle(title);
        }
    });
    fx.emplace_back([this] {
        // Availability of every command, and the registry's version: menus and buttons rebuild.
        registry_->version();
        // The answers are dropped on purpose: each test reads the signals behind its command, and
        // reading them makes this effect run again when one changes.
        for (const Command* c : registry_->commands()) CommandRegistry::isAvailable(*c);
        // The cast holds because the constructor makes host_ as a RegistryHost. announce() gathers
        // several runs in one turn into a single signal.
        static_cast<RegistryHost*>(host_.get())->announce();
    });
    fx.emplace_back([this] {
        // This and the next four reads are there for the dependency alone; the values are read
        // again in the timer's function, when the bar is rebuilt.
        registry_->version();
        store_->canUndo();
        store_->canRedo();
        registry_->currentToolId();
        reactive_->brief.get();
        QTimer::singleShot(0, this, [this] {
            // The play button depends on whether a phase.play command is registered, so it comes
            // and goes with that command.
            phaseBar_->setCanPlay(registry_->find("phase.play") != nullptr);
            rebuildToolBar();
            toolBar_->setVisible(!reactive_->brief.peek());
        });
    });
    connect(library_.get(), &LocalBoardLibrary::listChanged, this, &BoardUi::refreshHome);
}

void BoardUi::refreshHome() {
    // The home screen gets the new list even while it is hidden. Missing pictures are drawn just
    // while it shows; the screen effect in watch() sees to them when the user arrives there later.
    home_->setBoards(library_->list(), storage_->temporary());
    if (store_->screen.peek() == Screen::Home) library_->drawMissingPreviews();
}

// ---------------------------------------------------------------------------------------------
// Start-up

void BoardUi::start(std::optional<Board> sharedBoard) {
    // Symbol names and explanations load off the interface thread; learn mode draws symbols
    // through the renderer, made on first use (loading its script takes a moment).
    symbols::CatalogueLoader::instance().start();
    // The map's cold symbols are drawn on worker threads, whose renderers load from now on.
    unitScreens_->startWorkers();
    // The renderer (a script engine) belongs to the application object and goes with it.
    struct Renderer : QObject {
        std::unique_ptr<symbols::SymbolRenderer> renderer;
        std::unique_ptr<symbols::SymbolPictures> pictures;
        explicit Renderer(QObject* parent) : QObject(parent) {}
    };
    symbols::ui::setLearnSymbolImages([this](const std::string& code, int size, symbols::Standard standard) -> QImage {
        return symbolImage(code, size, standard);
    });

    // Settings, then the library and the autosaver over the local database.
    if (platform_.storage) {
        // A storage supplied by the platform wins over any path. Otherwise the given database path
        // is used, or the default one if the path is empty.
        storage_ = platform_.storage();
    } else {
        OpenedStorage opened =
            platform_.databasePath.isEmpty() ? openDefaultBoardStorage() : openBoardStorage(platform_.databasePath);
        storage_ = std::move(opened.storage);
        storageError_ = opened.error;
    }
    // Has to come before settings_->load() below, which reads from this storage.
    settings_->setStorage(storage_.get());
    symbolStore_ = std::make_unique<StorageKeyValueStore>(*storage_);
    symbolLists_ = std::make_unique<symbols::SymbolLists>(symbolStore_.get());
    // Cards show a picture of each board, drawn off the interface thread after saves.
    auto* thumbnails = new brief::ThumbnailWorker(this);
    library_ = std::make_unique<LocalBoardLibrary>(
        *storage_, [thumbnails](const Board& board, std::function<void(std::optional<std::string>)> done) {
            thumbnails->make(board, std::move(done));
        });
    saves_ = std::make_unique<LibrarySaves>(*library_);
    // Keeps to the store, the saver and the timers it is given, so these are made first; the
    // destructor takes them down the other way round.
    autosaver_ = std::make_unique<Autosaver>(*store_, *saves_, qtTimers());
    // Waits until this point because its effects use storage_ and library_.
    watch();
    // Whenever the window hides, what is pending is written.
    host_widget_->window()->installEventFilter(this);

    // Each step waits for the one before: the settings, then the list of boards, then the choice
    // of what to show. A shared board comes first, then the last one opened, then the sample of a
    // first run, and otherwise the home screen. The steps can outlast this call, so the shared
    // board is captured by value.
    settings_->load([this, sharedBoard] {
        symbolLists_->load();
        // A file opened at launch shows its own notice at once; this one must still be seen.
        if (storage_->temporary())
            root_->notices()->setStanding(QStringLiteral("Storage unavailable. Export your work before closing or reloading."));
        library_->refresh([this, sharedBoard] {
            // Each branch below ends here once, and started_ is set before the signal, so a
            // listener that looks at it finds it true.
            auto finish = [this] {
                started_ = true;
                emit started();
            };
            auto seedOrHome = [this, finish] {
                library_->seedOnFirstRun([this, finish](std::optional<Board> sample, std::string) {
                    if (sample) {
                        openBoard(*sample);
                    } else {
                        // The list is read again before the screen changes, so the home screen
                        // does not first appear with an old one.
                        library_->refresh([this] { store_->screen.set(Screen::Home); });
                    }
                    finish();
                });
            };
            if (sharedBoard) {
                // A first run that begins with a link still puts the sample into the library, but
                // the shared board is opened in its place and the result of the seeding is
                // ignored.
                library_->seedOnFirstRun([this, sharedBoard, finish](std::optional<Board>, std::string) {
                    addAndOpen(*sharedBoard, [this, title = titleOf(*sharedBoard)](bool ok) {
                        if (ok) showNotice(QStringLiteral("Opened %1 from a link").arg(title));
                    });
                    // Does not wait for addAndOpen(), so started() can come before the shared
                    // board is on the screen.
                    finish();
                });
                return;
            }
            library_->lastOpened([this, seedOrHome, finish](std::optional<std::string> last) {
                if (!last) {
                    seedOrHome();
                    return;
                }
                // A last board that no longer loads does not stop the start: openById() has shown
                // a notice by then, and the start goes on as if none had been recorded.
                openById(*last, [seedOrHome, finish](bool ok) {
                    if (ok) finish();
                    else seedOrHome();
                });
            });
        });
    });
}

QImage BoardUi::symbolImage(const std::string& code, int size, symbols::Standard standard) const {
    // The renderer (a script engine) belongs to the application object and goes with it; it is
    // made on first use, since loading its script takes a moment.
    struct Renderer : QObject {
        // pictures works through a plain pointer to renderer. Members are destroyed in reverse
        // order, so pictures, declared second, goes first; keep the two in this order.
        std::unique_ptr<symbols::SymbolRenderer> renderer;
        std::unique_ptr<symbols::SymbolPictures> pictures;
        explicit Renderer(QObject* parent) : QObject(parent) {}
    };
    // Shared by all calls. The guarded pointer turns null when the application deletes the holder,
    // so it does not dangle at shutdown.
    static QPointer<Renderer> holder;
    if (!holder) {
        holder = new Renderer(qApp);
        holder->renderer = symbols::makeScriptRenderer();
        holder->pictures = std::make_unique<symbols::SymbolPictures>(holder->renderer.get());
    }
    // Callers have to accept a null image: it is returned while the renderer is not ready and,
    // below, when the picture is just a placeholder.
    if (!holder->renderer->ready()) return {};
    // Set at each call, because callers that want different standards share one picture source.
    holder->pictures->setStandard(standard);
    symbols::SymbolPicture pic = holder->pictures->builderPicture(code, size * 0.6);
    if (pic.placeholder) return {};
    // Fits the longer side into size and keeps the proportions: a picture of 52 by 30 with size 26
    // gets min(0.5, 0.87) = 0.5 and comes out 26 by 15. The lower bound of 1 avoids a division by
    // zero for an empty picture.
    const double scale = std::min(size / std::max(1.0, pic.width), size / std::max(1.0, pic.height));
    const qreal dpr = qApp->devicePixelRatio();
    // Drawn in device pixels and then labelled with the ratio. At a ratio of 2, a picture 26 wide
    // has 52 real pixels but still takes up 26 in the layout, so it stays sharp.
    QImage img = symbols::renderSvg(pic.svg, pic.width, pic.height, scale * dpr);
    img.setDevicePixelRatio(dpr);
    return img;
}

// Waits twice: first for the autosaver to hand over its changes, then for the storage to finish
// writing. Before start() there is nothing to write and done is called at once. An empty done is
// allowed.
void BoardUi::flush(std::function<void()> done) {
    if (!autosaver_) {
        if (done) done();
        return;
    }
    autosaver_->flush([this, done = std::move(done)] {
        storage_->whenIdle([done] {
            if (done) done();
        });
    });
}

// The blocking counterpart of flush(), for a caller that cannot wait for a callback. It gives the
// unsaved board straight to the library and then waits for the storage, at most as long as the
// limit; the result is the storage's answer. Before start() it returns true, as nothing is
// pending.
bool BoardUi::flushNow(std::chrono::milliseconds limit) {
    if (!autosaver_ || !library_) return true;
    if (auto board = autosaver_->unsaved()) library_->storeNow(*board);
    return storage_->waitIdle(limit);
}

// ---------------------------------------------------------------------------------------------
// Opening and switching

void BoardUi::openBoard(const Board& board) {
    if (!ready()) return;
    // Open dialogs and menus were built for the previous board and hold its ids, so they are
    // closed before its content is replaced.
    root_->overlays()->closeAll();
    briefScreens_->boardOpened();
    // The batch keeps the effects from running between these steps, when the new board would still
    // be shown with the old screen or tool.
    batch([&] {
        store_->loadIntoStore(board);
        // Tells the autosaver that this content is already stored, so opening a board does not
        // count as a change to save. It has to name the same board that was just loaded.
        autosaver_->mark(board);
        registry_->chooseTool("select");
        workspace_->closeDrawer();
        store_->screen.set(Screen::Editor);
    });
    // Remembered so that the next start() can open this board again; goHome() clears it.
    library_->setLastOpened(std::string(BoardView(board).id()));
}

// Does not save what is open now, so a caller that may leave an edited board has to go through
// safeSwitch(). On failure the notice is shown before done hears false.
void BoardUi::openById(const std::string& id, std::function<void(bool)> done) {
    if (!ready()) return;
    library_->load(id, [this, done = std::move(done)](std::optional<Board> board, std::string) {
        if (!board) {
            showNotice(QStringLiteral("That board could not be opened"));
            if (done) done(false);
            return;
        }
        openBoard(*board);
        if (done) done(true);
    });
}

// Writes pending changes and then runs the given step, unless the open board could not be saved.
// The flush reports back after a failure too, so the save status decides. A failure counts only
// while the editor is showing. The refusal goes to refused if there is one and to a notice
// otherwise, not to both.
void BoardUi::safeSwitch(std::function<void()> then, std::function<void(const QString&)> refused) {
    if (!ready()) return;
    autosaver_->flush([this, then = std::move(then), refused = std::move(refused)] {
        if (store_->screen.peek() == Screen::Editor && store_->saveStatus.peek() == SaveStatus::Failed) {
            const QString why = QStringLiteral("Save or export the open board before switching. Storage may be full.");
            if (refused) refused(why);
            else showNotice(why);
            return;
        }
        then();
    });
}

void BoardUi::addAndOpen(const Board& board, std::function<void(bool)> done, const QString& failurePrefix) {
    // Every failure is told once, after the prefix ("Couldn’t open {file name}: " for a file), and
    // `done` hears of it so that the next of several files is tried.
    auto fail = [this, done, failurePrefix](const QString& message) {
        showNotice(failurePrefix + message);
        if (done) done(false);
    };
    safeSwitch(
        [this, board, done, fail] {
            // Runs after the flush, so the board is added to the library once the open one has
            // been dealt with.
            library_->add(board, [this, done, fail](std::optional<Board> stored, std::string error) {
                if (!stored) {
                    // The storage's own error goes to the log, while the user gets a sentence that
                    // says what to do.
                    qWarning().noquote() << "Could not add a board:" << qs(error);
                    fail(QStringLiteral("Could not save the board on this device. Export a copy before leaving."));
                    return;
                }
                // Opens the copy the library gives back and not the one passed in, so that the
                // store and the library hold the same board.
                openBoard(*stored);
                if (done) done(true);
            });
        },
        fail);
}

// From the editor the board is saved first, and the screen changes only after that save has
// worked; from any other screen it changes at once.
void BoardUi::goHome() {
    if (!ready()) return;
    root_->overlays()->closeAll();
    auto leave = [this] {
        // With no last board recorded, the next start shows the list of boards instead of opening
        // the one just left.
        library_->setLastOpened(std::nullopt);
        library_->refresh();
        store_->screen.set(Screen::Home);
    };
    if (store_->screen.peek() != Screen::Editor) {
        leave();
        return;
    }
    briefScreens_->boardOpened();
    autosaver_->flush([this, leave] {
        // Read after the flush, so that changes made while it was running are in the board saved
        // next.
        const Board present = store_->peekPresent();
        // Saves once more with the preview flag on, so the board's card gets a picture of its
        // final state. If this fails, the user stays in the editor with the board still open.
        library_->save(present, true, [this, present, leave](std::optional<BoardSummary> s, std::string) {
            if (!s) {
                showNotice(QStringLiteral("Could not save the board on this device. Export a copy before leaving."));
                return;
            }
            autosaver_->mark(present);
            leave();
        });
    });
}

// Goes by the name alone and does not look inside the file. importFile() is more generous, as it
// also tries importers whose extensions do not fit.
bool BoardUi::importable(const QString& name) const {
    for (const Importer& i : importers_)
        for (const FileTypeSpec& t : i.types)
            if (endsWithExtension(name, t)) return true;
    return false;
}

std::vector<FileTypeSpec> BoardUi::importTypes() const {
    std::vector<FileTypeSpec> types;
    for (const Importer& i : importers_)
        for (const FileTypeSpec& t : i.types) types.push_back(t);
    return types;
}

// Opens the files one after the other, by calling itself with the rest. For files a, b and c where
// b cannot be read, a is opened, b gets a notice and c is still tried. The last one that opens is
// the one left on the screen.
void BoardUi::openFiles(std::vector<PickedFile> files) {
    if (files.empty()) return;
    PickedFile first = std::move(files.front());
    files.erase(files.begin());
    std::string error;
    auto board = importFile(importers_, first.name, first.bytes, &error);
    // Carries the remaining files and moves them out when called, hence mutable. It may be called
    // just once, as a second call would find the list empty.
    auto next = [this, files = std::move(files)]() mutable { openFiles(std::move(files)); };
    if (!board) {
        showNotice(QStringLiteral("Couldn’t open %1: %2").arg(first.name, qs(error)));
        next();
        return;
    }
    addAndOpen(
        *board,
        [this, title = titleOf(*board), next](bool ok) mutable {
            // The next file is tried whether or not this one opened; its failure has already been
            // told with the prefix below.
            if (ok) showNotice(QStringLiteral("Opened %1").arg(title));
            next();
        },
        QStringLiteral("Couldn’t open %1: ").arg(first.name));
}

// The answer tells the key handler whether the paste is used up. It is false when the text holds
// no board link, so the key goes on to its usual handling. It is true even for a link that cannot
// be decoded, because the user has been told about it.
bool BoardUi::pasteLink(const QString& text) {
    const std::string pasted = text.toStdString();
    auto fragment = findPastedFragment(pasted);
    if (!fragment) return false;
    auto board = decodeBoardFragment(*fragment, &zlibCodec());
    if (!board) {
        showNotice(qs(kLinkHoldsNoBoard));
        return true;
    }
    addAndOpen(*board, [this, title = std::string(BoardView(*board).title())](bool ok) {
        if (ok) showNotice(qs(openedFromLinkNotice(title)));
    });
    return true;
}

void BoardUi::openFileDialog() {
    if (!platform_.pickOpen) return;
    platform_.pickOpen(importTypes(), [this](std::optional<PickedFile> file, QString error) {
        if (!file) {
            // No file and no error text means that nothing went wrong, as when the user closes the
            // dialog, so nothing is shown.
            if (!error.isEmpty()) showNotice(QStringLiteral("Couldn’t open that file: %1").arg(error));
            return;
        }
        std::string why;
        auto board = importFile(importers_, file->name, file->bytes, &why);
        if (!board) {
            showNotice(QStringLiteral("Couldn’t open that file: %1").arg(qs(why)));
            return;
        }
        addAndOpen(
            *board,
            [this, title = titleOf(*board)](bool ok) {
                if (ok) showNotice(QStringLiteral("Opened %1").arg(title));
            },
            QStringLiteral("Couldn’t open that file: "));
    });
}

// Exports the stored copy from the library, found by id, and not what the store holds. If the
// board cannot be loaded or the platform cannot save files, it ends without a notice.
void BoardUi::exportBoardFile(const std::string& id) {
    if (!ready()) return;
    library_->load(id, [this](std::optional<Board> board, std::string) {
        if (!board || !platform_.saveAs) return;
        const std::string text = serialiseBoard(*board, 1);
        platform_.saveAs(qs(boardFileName(BoardView(*board).title())), boardFileType(), QByteArray::fromStdString(text),
                         [this](bool saved, QString error) {
                             if (saved) showNotice(QStringLiteral("Board file saved"));
                             else if (!error.isEmpty()) showNotice(QStringLiteral("Couldn’t save: %1").arg(error));
                         });
    });
}

void BoardUi::deleteFromHome(const std::string& id) {
    if (!ready()) return;
    library_->remove(id, [this](std::optional<Board> removed, std::string error) {
        if (!removed) {
            if (!error.empty()) showNotice(QStringLiteral("Couldn’t delete: %1").arg(qs(error)));
            return;
        }
        // The removed board is kept in the notice's action, so Undo can store it again with a new
        // preview.
        Board back = *removed;
        showNotice(QStringLiteral("Deleted %1").arg(titleOf(back)), QStringLiteral("Undo"),
                   [this, back] { library_->save(back, true, [](auto, auto) {}); });
    });
}

// Calls enableAgain on each failure after the index has been checked, so that the dialog's choices
// can be used again. On success it is not called: openBoard() closes the dialog along with the
// other overlays.
void BoardUi::openExample(int index, std::function<void()> enableAgain) {
    if (!ready()) return;
    const auto& examples = exampleBoards();
    if (index < 0 || index >= static_cast<int>(examples.size())) return;
    autosaver_->flush([this, index, enableAgain] {
        // The same test as in safeSwitch(), repeated here because the advice differs and the
        // dialog has to be enabled again.
        if (store_->screen.peek() == Screen::Editor && store_->saveStatus.peek() == SaveStatus::Failed) {
            showNotice(QStringLiteral("Save a copy of the current board before opening an example"));
            enableAgain();
            return;
        }
        Board made;
        try {
            made = exampleBoards()[index].make(Now{});
        } catch (const std::exception&) {
            showNotice(QStringLiteral("Could not save the example on this device"));
            enableAgain();
            return;
        }
        library_->add(made, [this, enableAgain](std::optional<Board> stored, std::string) {
            if (!stored) {
                showNotice(QStringLiteral("Could not save the example on this device"));
                enableAgain();
                return;
            }
            openBoard(*stored);
        });
    });
}

// Goes through the playback and does not set the current phase itself, so the change can run as a
// transition on the map.
void BoardUi::goToPhase(const std::string& id) {
    if (briefScreens_) briefScreens_->playback().goTo(brief::PhaseTarget(id));
}

bool BoardUi::eventFilter(QObject* watched, QEvent* event) {
    // Whenever the window is hidden (minimised, closing), what is pending is written.
    if (watched == host_widget_->window() && event->type() == QEvent::Hide) flush();
    // Returns false in each case: the window still has to receive the event that was just looked
    // at.
    return false;
}

// ---------------------------------------------------------------------------------------------
// Menus and dialogs

void BoardUi::openBoardMenu(QWidget* anchor) {
    std::vector<BoardMenuEntry> placements;
    for (const MenuPlacement& p : registry_->menu("board")) placements.push_back({qs(p.command), qs(p.group)});
    // The row's handler needs the function that closes the menu, but that function exists only
    // after the menu has been opened. The shared holder is filled in at the end, and the handler
    // tests it before the call.
    auto closeHolder = std::make_shared<std::function<void()>>();
    const Command* palette = registry_->find("app.palette");
    QWidget* menu = boardMenu(
        *host_, placements, [this](const QString& query) { return paletteIds(*registry_, query); },
        palette ? qs(commandShortcutDisplay(*palette, currentPlatform())) : QString(),
        [this, closeHolder](const QString& id) {
            // The menu and the drawer are closed before the command runs, so a dialog that the
            // command opens is not closed together with them.
            if (*closeHolder) (*closeHolder)();
            workspace_->closeDrawer();
            registry_->run(id.toStdString());
        });
    MenuOptions o;
    o.label = QStringLiteral("Corvane menu");
    o.minWidth = 286;
    *closeHolder = root_->overlays()->openMenu(anchor, menu, o);
}

void BoardUi::openDarvPresets(QWidget* anchor) {
    const Board board = store_->present();
    const PresetClaims recorded = boardPresets(board);
    std::vector<MenuRow> rows;
    auto closeHolder = std::make_shared<std::function<void()>>();
    for (const DarvPreset& p : darvPresetTable()) {
        if (!p.inMenu) continue;
        MenuRow r;
        r.icon = QStringLiteral("layers");
        r.label = qs(p.name);
        // Worked out once, when the menu opens. The handler uses the same value, so it does what
        // the tick on the screen promised.
        bool ticked = false;
        for (auto& [name, ids] : recorded) ticked = ticked || name == p.name;
        r.ticked = ticked;
        QStringList names;
        for (auto& n : p.darvs) names << qs(n);
        r.tip = names.join(QStringLiteral(" · "));
        r.enabled = !briefMode();
        const std::string name = p.name;
        // Three ways from here: an unticked preset is applied, a ticked one whose removal needs no
        // question is removed at once, and the rest open a dialog that asks first.
        r.choose = [this, name, ticked, closeHolder] {
            if (*closeHolder) (*closeHolder)();
            if (!ticked) {
                commit([name](const Board& b) { return applyPreset(b, name); });
                return;
            }
            // Kept as the state the question is about; the dialog compares it with the board when
            // the user answers.
            const Board before = store_->present();
            auto plan = planPresetRemoval(before, name);
            if (!plan) return;
            if (!plan->needsConfirmation()) {
                commit([name](const Board& b) { return removePreset(b, name); });
                return;
            }
            PresetQuestion question = presetRemovalQuestion(name, *plan);
            auto* w = new QWidget;
            auto* col = new QVBoxLayout(w);
            col->setContentsMargins(0, 0, 0, 0);
            auto* text = new QLabel(w);
            // Plain text, so that names containing something like a tag are shown letter by letter
            // and not read as markup.
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            text->setText(qs(question.text));
            auto* heading = new QLabel(qs(question.heading), w);
            heading->setProperty("role", "heading");
            auto* edited = new QLabel(w);
            edited->setTextFormat(Qt::PlainText);
            edited->setWordWrap(true);
            edited->setText(qs(question.edited));
            col->addWidget(text);
            col->addSpacing(8);
            col->addWidget(heading);
            col->addWidget(edited);
            col->addSpacing(12);
            auto* foot = new QHBoxLayout;
            foot->addStretch(1);
            auto* cancel = new QPushButton(QStringLiteral("Cancel"), w);
            // Cancel gets the focus, and Enter presses the focused button, so a hasty Enter leaves
            // the board as it was.
            cancel->setProperty(kAutofocus, true);
            auto* remove = new QPushButton(QStringLiteral("Remove preset"), w);
            remove->setProperty("kind", "primary");
            foot->addWidget(cancel);
            foot->addWidget(remove);
            col->addLayout(foot);
            // The same holder as for the menu: the buttons are connected before the dialog, and
            // with it its close function, exists.
            auto close = std::make_shared<std::function<void()>>();
            connect(cancel, &QPushButton::clicked, w, [close] { (*close)(); });
            connect(remove, &QPushButton::clicked, w, [this, close, before, name] {
                (*close)();
                // The board can change while the question is open. The user then agreed to
                // something that no longer fits, so nothing is removed and a notice says so.
                if (boardChangedForPreset(before, store_->present())) {
                    showNotice(qs(kPresetBoardChanged));
                    return;
                }
                if (store_->commit([name](const Board& b) { return removePreset(b, name); }))
                    showNotice(qs(presetRemovedNotice(name)), QStringLiteral("Undo"), [this] { store_->undo(); });
            });
            *close = root_->overlays()->pushDialog(w, qs(question.title));
        };
        rows.push_back(std::move(r));
    }
    auto* list = new MenuList;
    list->setRows(std::move(rows));
    MenuOptions o;
    o.label = QStringLiteral("Darv presets");
    o.alignRight = true;
    o.minWidth = 220;
    *closeHolder = root_->overlays()->openMenu(anchor, list, o);
}

void BoardUi::openPhaseDialog(const std::string& phaseId) { root_->overlays()->openDialog(QStringLiteral("phase"), qs(phaseId)); }

// Registers a function for each dialog, which runs when the dialog is opened. The content is thus
// read from the current board and settings, and reopening a dialog brings it up to date.
void BoardUi::registerDialogs() {
    OverlayStack* o = root_->overlays();
    o->registerDialog(QStringLiteral("board-details"), QStringLiteral("Board"),
                      [this](const QVariant&, OverlayStack::Close close) {
                          const Board board = store_->present();
                          const bool canChange = registry_->find("board.change-map") != nullptr;
                          return boardDetailsDialog(
                              board.value(), canChange, qs(BasemapView(BoardView(board).basemap()).kind()),
                              [this](const BoardDetails& d) {
                                  // Name and details arrive together and are committed in one
                                  // step, so a single undo takes them back.
                                  store_->commit([d](const Board& b) { return Board(applyBoardDetails(b.value(), d)); });
                              },
                              [this] { registry_->run("board.change-map"); }, close);
                      });
    o->registerDialog(QStringLiteral("settings"), QStringLiteral("Settings"), [this](const QVariant&, OverlayStack::Close) {
        const map::BaseMap* base = mapScreens_ && mapScreens_->view() ? mapScreens_->view()->basemap() : nullptr;
        MapCredits credits;
        // Without a base map or an attribution, the credits stay empty and the dialog is built all
        // the same.
        if (base && !base->attribution.empty()) {
            credits.text = QString::fromStdString(base->attribution);
            for (const auto& link : map::world::creditLinks(base->attribution))
                credits.links.emplace_back(QString::fromUtf8(link.label), QString::fromUtf8(link.url));
            // Real maps carry the data's licences; the other maps are the program's own drawings.
            if (base->flavour) {
                for (const char* resource : {map::world::kMapDataNoticeResource, map::world::kPackStyleNoticeResource}) {
                    QFile file(QString::fromLatin1(resource));
                    // A notice that cannot be opened is left out, and the other one is still
                    // shown; the blank line is added just between two texts.
                    if (!file.open(QIODevice::ReadOnly)) continue;
                    if (!credits.notices.isEmpty()) credits.notices += QStringLiteral("\n\n");
                    credits.notices += QString::fromUtf8(file.readAll());
                }
            }
        }
        return settingsDialog(*settings_, credits);
    });
    o->registerDialog(QStringLiteral("about"), QStringLiteral("About Corvane"), [this](const QVariant&, OverlayStack::Close) {
        // Left empty for temporary storage, which has no database file whose size could be told.
        std::optional<qint64> used;
        if (!storage_->temporary()) {
            const QString path = platform_.databasePath.isEmpty() ? defaultDatabasePath() : platform_.databasePath;
            qint64 total = 0;
            // Recent writes may still lie in the write-ahead log beside the database, so both are
            // added up: 400 KB and 100 KB give 500 KB. A file that is not there counts as 0.
            for (const QString& p : {path, path + QStringLiteral("-wal")}) total += QFileInfo(p).size();
            used = total;
        }
        std::vector<AboutRow> extra;
        for (auto& [label, value] : platform_.aboutRows) extra.push_back({label, value});
        return aboutDialog(platform_.version.isEmpty() ? QCoreApplication::applicationVersion() : platform_.version,
                           platform_.licence, used, extra);
    });
    o->registerDialog(QStringLiteral("examples"), QStringLiteral("Example boards"), [this](const QVariant&, OverlayStack::Close) {
        std::vector<ExampleChoice> choices;
        for (const ExampleBoard& e : exampleBoards()) choices.push_back({qs(e.title), qs(e.detail), qs(e.icon)});
        return examplesDialog(choices, [this](int i, std::function<void()> again) { openExample(i, again); });
    });
    o->registerDialog(QStringLiteral("phase"), QStringLiteral("Phase"), [this](const QVariant& arg, OverlayStack::Close close) {
        // The argument is the phase id, or after a move the id with the fields as typed.
        std::optional<PhaseDraft> draft;
        std::string id = arg.toString().toStdString();
        // The map form comes from a.move below. An argument of that kind gives no usable text
        // above, so the id is taken from the map instead.
        if (arg.typeId() == QMetaType::QVariantMap) {
            const QVariantMap m = arg.toMap();
            id = m.value(QStringLiteral("id")).toString().toStdString();
            draft = PhaseDraft{m.value(QStringLiteral("name")).toString(), m.value(QStringLiteral("note")).toString(),
                               m.value(QStringLiteral("moved")).toInt()};
        }
        const Board board = store_->present();
        PhaseDialogActions a;
        a.close = close;
        // Name and note go into one patch, so saving the dialog is a single undo step.
        a.save = [this, id](const QString& name, const QString& note) {
            commit([id, name, note](const Board& b) {
                return updatePhase(
                    b, id, Patch{}.set("name", json::Value(name.toStdString())).set("note", json::Value(note.toStdString())));
            });
        };
        // Moves the phase, closes the dialog and opens it again, so that it is built from the new
        // order. The typed name and note travel along, because they have not been saved yet and
        // would otherwise be lost.
        a.move = [this, id, close](int index, const PhaseDraft& typed) {
            commit([id, index](const Board& b) { return movePhase(b, id, index); });
            close();
            const QVariantMap again = {{QStringLiteral("id"), qs(id)},
                                       {QStringLiteral("name"), typed.name},
                                       {QStringLiteral("note"), typed.note},
                                       {QStringLiteral("moved"), typed.moved}};
            // Waits one turn, so that the old dialog has finished closing before the new one is
            // opened from code it called.
            QTimer::singleShot(0, this, [this, again] { root_->overlays()->openDialog(QStringLiteral("phase"), again); });
        };
        a.remove = [this, id] {
            if (store_->commit([id](const Board& b) { return deletePhase(b, id); }))
                showNotice(QStringLiteral("Phase deleted"), QStringLiteral("Undo"), [this] { store_->undo(); });
        };
        QWidget* w = phaseDialog(board.value(), id, a, draft);
        // phaseDialog() can give null, which is passed on to the caller; the title is set just
        // when there is a dialog.
        if (w) {
            // The title names the phase's index.
            const int index = phaseIndex(board, id);
            w->setProperty("dialogTitle", QStringLiteral("Phase %1").arg(index));
        }
        return w;
    });
    o->registerDialog(QStringLiteral("palette"), QStringLiteral("Commands"), [this](const QVariant&, OverlayStack::Close close) {
        return commandPalette(
            *host_, [this](const QString& query) { return paletteIds(*registry_, query); }, close);
    });
}

// ---------------------------------------------------------------------------------------------
// Commands

void BoardUi::registerCommands() {
    CommandRegistry& r = *registry_;
    // These predicates read with get(), so the effect in watch() that tests every command runs
    // again when the screen or the brief mode changes.
    auto inEditor = [this] { return store_->screen.get() == Screen::Editor; };
    // Also true on the home screen, as it looks at the brief mode alone; commands that need an
    // open board use editorEditing or inEditor.
    auto editing = [this] { return !reactive_->brief.get(); };
    auto editorEditing = [this] { return store_->screen.get() == Screen::Editor && !reactive_->brief.get(); };
    // Keeps the bare pointer in the command, so it has to be given a string literal or something
    // else that lives as long.
    auto dialog = [this](const char* id) { return [this, id] { root_->overlays()->openDialog(QString::fromLatin1(id)); }; };
    const bool mac = currentPlatform() == Platform::MacOS;

    r.registerCommand({"app.palette", "Commands…", "App", "command", {"Mod+K"}, true, true, {}, dialog("palette")});
    r.registerCommand({"app.settings", "Settings", "App", "settings", {"Mod+,"}, true, true, {}, dialog("settings")});
    r.registerCommand({"app.about", "About Corvane", "App", "info", {}, false, true, {}, dialog("about")});
    // Quitting stores what is pending first; the platform may say what quitting then does.
    r.registerCommand({"app.quit",
                       mac ? "Quit Corvane" : "Exit",
                       "App",
                       "close",
                       mac ? std::vector<std::string>{"Mod+Q"} : std::vector<std::string>{},
                       true,
                       true,
                       {},
                       [this] {
                           // Quitting happens in the callback, after the storage has come to rest;
                           // calling quit directly after flush() could end the program with writes
                           // still waiting.
                           flush([this] {
                               if (platform_.quit) platform_.quit();
                               else QCoreApplication::quit();
                           });
                       }});

    r.registerCommand({"board.home", "All boards", "Board", "home", {}, false, true, inEditor, [this] { goHome(); }});
    // Has no predicate, so a file can be opened from the home screen too and not just from the
    // editor.
    r.registerCommand(
        {"board.open-file", "Open a board file…", "Board", "open", {"Mod+O"}, false, true, {}, [this] { openFileDialog(); }});
    r.registerCommand(
        {"board.details", "Board name and details", "Board", "edit", {}, false, true, editorEditing, dialog("board-details")});
    r.registerCommand({"planning.examples", "Example boards", "Board", "book", {}, false, true, editing, dialog("examples")});
    r.registerCommand(
        {"share.copy-link", "Copy link", "Board", "share", {}, false, true, editing, [this] {
             // The committed board: a drag in progress is not part of what is shared.
             const std::string link = boardLink(kPublicAddress, store_->present(), &zlibCodec());
             // A link that is too long is not copied at all; the user is pointed to a file instead
             // of getting a link that may break on its way.
             if (!linkFits(link)) {
                 showNotice(QStringLiteral("This board is too large for a reliable link. Export a board file or Darv Pack."));
                 return;
             }
             copyWithNotice(*screenHost_, qs(link), qs(linkCopiedNotice(link.size())));
         }});
    r.registerCommand({"view.reset-layout", "Reset workspace layout", "View", "sidebar", {}, false, true, editorEditing, [this] {
                           workspace_->resetLayout();
                       }});

    // Whether there is a step to undo is not part of this predicate; the tool bar sets its own
    // buttons from canUndo() and canRedo().
    r.registerCommand({"edit.undo", "Undo", "Edit", "undo", {"Mod+Z"}, false, true, editing, [this] { store_->undo(); }});
    r.registerCommand(
        {"edit.redo", "Redo", "Edit", "redo", {"Shift+Mod+Z", "Mod+Y"}, false, true, editing, [this] { store_->redo(); }});

    r.registerCommand({"phase.add", "Add a phase after this one", "Phases", "plus", {}, false, true, editorEditing, [this] {
                           // The id is made here and not inside the commit, so it is known
                           // afterwards for making the phase current and opening its dialog. Both
                           // happen just when the commit has worked.
                           const std::string id = newId("p");
                           NewPhase p;
                           p.id = id;
                           p.after = store_->currentPhase.peek();
                           if (store_->commit([p](const Board& b) { return addPhase(b, p); })) {
                               store_->currentPhase.set(id);
                               openPhaseDialog(id);
                           }
                       }});
    r.registerCommand({"phase.edit", "Edit this phase", "Phases", "edit", {}, false, true, editorEditing, [this] {
                           openPhaseDialog(store_->currentPhase.peek());
                       }});
    r.registerCommand({"darv.add", "New darv", "Darvs", "plus", {}, false, true, editorEditing, [this] {
                           const std::string id = newId("t");
                           // Renaming waits one turn, until the list has been given the changed
                           // board and has a row for the new darv.
                           if (store_->commit([id](const Board& b) { return addDarv(b, id); }))
                               QTimer::singleShot(0, this, [this, id] { darvList_->startRename(id); });
                       }});
    r.registerCommand({"darv.show-all", "Show all darvs", "Darvs", "layers", {}, false, true, inEditor, [this] {
                           commit([](const Board& b) { return showAllDarvs(b); });
                       }});

    const std::pair<const char*, double> placements[] = {
        {"board.home", 10},    {"board.new", 20},         {"board.open-file", 30},   {"file.save", 32},
        {"file.save-as", 34},  {"planning.examples", 35}, {"board.details", 40},     {"board.change-map", 43},
        {"planning.open", 45}, {"export.open", 50},       {"app.palette", 60},       {"app.update", 64},
        {"maps.offline", 65},  {"app.settings", 70},      {"view.reset-layout", 71}, {"ranges.presets", 72},
        {"app.install", 80},   {"app.about", 90}};
    // The number that sorts an entry also picks its group: below 40 is "boards", 40 to 59 is
    // "board", and 60 or more is "app". So planning.examples at 35 falls into "boards",
    // export.open at 50 into "board" and app.palette at 60 into "app". Moving an entry across one
    // of these limits changes its group as well.
    for (auto& [id, order] : placements) {
        const char* group = order < 40 ? "boards" : order < 60 ? "board" : "app";
        r.placeInMenu({"board", id, order, group});
    }
}

}  // namespace corvane::board::ui
