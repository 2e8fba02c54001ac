/*
 * Builds the desktop's parts around a board interface and wires them to the shell through the
 * bridge. start() fills a Desktop object that is a child of the interface: first the linked files
 * and their host, then the dialog, the commands, the close handshake and the menu, and last the
 * path for files from outside. That path turns the shell's file infos into DiskFile objects,
 * records their names and hands them to BoardFiles. The self-test hangs on the completion callback
 * of the first hand-over. Many callbacks keep raw pointers into Desktop, so its parts must be set
 * before they are captured.
 */
#include "desktop/start_desktop.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <memory>

#include "board/commands.h"
#include "board/library_db.h"
#include "board/qt_timers.h"
#include "board/store.h"
#include "desktop/board_files.h"
#include "desktop/menu_sync.h"
#include "desktop/self_test_driver.h"
#include "desktop/self_test_page.h"
#include "widgets/overlay_stack.h"
#include "workspace/board_ui.h"
#include "workspace/screens.h"
#include "workspace/workspace.h"

namespace corvane::desktop {

FileType fileTypeOf(const board::ui::FileTypeSpec& t) { return {t.description, t.mime, t.extensions}; }

namespace {

// Calls back whenever the window becomes active.
class ActivationWatch : public QObject {
public:
    // The window becomes the parent, so Qt deletes the watch together with it and the creator need
    // not keep the pointer.
    ActivationWatch(QWidget* window, std::function<void()> activated) : QObject(window), activated_(std::move(activated)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::WindowActivate) activated_();
        // False lets the event travel on to the window; true would swallow it and the window would
        // never handle its own activation.
        return false;
    }

private:
    std::function<void()> activated_;
};

// Tells whether the focused widget takes typed text. Null, which Qt reports when no widget has the
// focus, gives false, and so does a read-only line or text editor.
bool isTextField(QWidget* w) {
    if (!w) return false;
    if (auto* e = qobject_cast<QLineEdit*>(w)) return !e->isReadOnly();
    if (auto* t = qobject_cast<QTextEdit*>(w)) return !t->isReadOnly();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return !p->isReadOnly();
    return qobject_cast<QAbstractSpinBox*>(w) != nullptr;
}

bool macOS() { return board::currentPlatform() == board::Platform::MacOS; }

// The board interface as linked board files see it.
class DesktopHost final : public BoardFilesHost {
public:
    explicit DesktopHost(board::ui::BoardUi& ui) : ui_(ui) {}
    void flush(std::function<void()> done) override { ui_.flush(std::move(done)); }
    std::optional<board::Board> import(const std::string& name, const QByteArray& bytes, std::string* error) override {
        return ui_.importBytes(QString::fromStdString(name), bytes, error);
    }
    std::vector<FileType> importTypes() const override {
        std::vector<FileType> out;
        for (const auto& t : ui_.importTypes()) out.push_back(fileTypeOf(t));
        return out;
    }
    void show(const board::Board& board) override { ui_.openBoard(board); }
    void notice(const std::string& text, const std::string& actionLabel, std::function<void()> action) override {
        ui_.showNotice(QString::fromStdString(text), QString::fromStdString(actionLabel), std::move(action));
    }
    void trail(const std::string& text) override { SelfTestPage::trail(text); }

private:
    board::ui::BoardUi& ui_;
};

// Everything the desktop adds to the board interface, kept for the life of the interface.
struct Desktop : QObject {
    explicit Desktop(QObject* parent) : QObject(parent) {}
    std::shared_ptr<Bridge> bridge;
    std::unique_ptr<DiskFiles> files;
    std::unique_ptr<DesktopHost> host;
    BoardFiles* boardFiles = nullptr;
    MenuSync* menu = nullptr;
    board::QtTimerFactory timers;
    // Each entry is the function a bridge listen() returned; calling it ends that subscription.
    std::vector<std::function<void()>> unlisten;
    // Names of the files that arrived from outside, in order (the self-test looks for its own).
    std::vector<std::string> arrived;
    // A destructor's body runs before the members are destroyed and before QObject deletes the
    // children, so the listeners stop while the bridge and the files they use still exist.
    ~Desktop() override {
        for (auto& u : unlisten) u();
    }
};

// Turns the shell's list of file infos into DiskFile objects, in the same order. An entry without
// a path is skipped, and one without a name takes the base name of its path, so the result can be
// shorter than the input but has no file with an empty path.
std::vector<DiskFile> diskFilesOf(Bridge& bridge, const json::Value& infos) {
    std::vector<DiskFile> out;
    for (const json::Value& info : infos.asArray()) {
        const std::string path(info.get("path").stringOr(""));
        if (path.empty()) continue;
        out.emplace_back(bridge, path, std::string(info.get("name").stringOr(baseName(path))));
    }
    return out;
}

// The boardFiles pointer is copied into the command callbacks here, so it must be set in `d`
// before this call. The menu is not needed yet.
void registerDesktopCommands(board::ui::BoardUi& ui, Desktop& d) {
    board::CommandRegistry& r = ui.commands();
    board::BoardStore* store = &ui.store();
    BoardFiles* files = d.boardFiles;
    // Looks at the screen when it is called, not when the command is registered, so the same
    // command becomes available and unavailable as the user moves between screens.
    auto inEditor = [store] { return store->screen.get() == board::Screen::Editor; };
    const bool mac = macOS();

    r.registerCommand({"board.open-file", "Open a board file\u2026", "Board", "upload", {"Mod+O"}, false, true, {}, [files] {
                           files->pick();
                       }});
    r.registerCommand({"file.save", "Save", "File", "down", {"Mod+S"}, true, true, inEditor, [files] { files->save(); }});
    r.registerCommand(
        {"file.save-as", "Save As\u2026", "File", "down", {"Shift+Mod+S"}, true, true, inEditor, [files] { files->saveAs(); }});
    // macOS is told apart at run time, Windows from the rest by the preprocessor: a Linux build
    // ends up with "Show in Folder".
    const char* reveal = mac ? "Show in Finder" :
#ifdef _WIN32
                             "Show in Explorer";
#else
                             "Show in Folder";
#endif
    // Being in the editor is not enough here: a board without a linked file has nothing on disk to
    // show, so the command also needs a current link.
    r.registerCommand(
        {"file.reveal",
         reveal,
         "File",
         "",
         {},
         false,
         true,
         [store, files] { return store->screen.get() == board::Screen::Editor && files->currentLink().get().has_value(); },
         [files] { files->reveal(); }});
    r.registerCommand({"app.check-updates", "Check for Updates\u2026", "App", "", {}, false, true, {}, [&ui] {
                           ui.root()->overlays()->openDialog(QStringLiteral("updates"));
                       }});
    std::shared_ptr<Bridge> bridge = d.bridge;
    // Quitting goes through settle first. When that reports false the callback does nothing and
    // the program keeps running. The callback holds its own share of the bridge, so the bridge
    // still exists when the answer comes.
    r.registerCommand({"app.quit",
                       mac ? "Quit Corvane" : "Exit",
                       "App",
                       "",
                       mac ? std::vector<std::string>{"Mod+Q"} : std::vector<std::string>{},
                       true,
                       true,
                       {},
                       [files, bridge] {
                           files->settle([bridge](bool ok) {
                               if (ok) bridge->invoke("app_quit");
                           });
                       }});
}

}  // namespace

namespace {

// The order of the steps matters: BoardFiles receives raw pointers to the disk files and the host,
// so both are stored in `d` first, and the commands and menu hooks then need BoardFiles.
void start(QWidget* window, board::ui::BoardUi& ui, std::shared_ptr<Bridge> bridge, std::unique_ptr<DiskFiles> files,
           UpdatePages pages, bool selfTest) {
    SelfTestPage::trail("desktop: starting");
    auto* d = new Desktop(&ui);
    d->bridge = bridge;
    d->files = std::move(files);
    d->host = std::make_unique<DesktopHost>(ui);
    BoardFilesParts parts;
    parts.bridge = bridge.get();
    parts.files = d->files.get();
    parts.storage = &ui.storage();
    parts.library = &ui.library();
    parts.store = &ui.store();
    parts.host = d->host.get();
    parts.macOS = macOS();
    d->boardFiles = new BoardFiles(parts, d);
    BoardFiles* boardFiles = d->boardFiles;

    // The operating system, the processor, and whether updates can be asked for.
    auto info = std::make_shared<json::Value>();
    // The reply arrives later and fills the shared value that the updates dialog reads whenever it
    // is opened. A dialog opened before the reply, or after a failed one, works with the value as
    // it was created.
    whenReady(bridge->invoke("app_info"), &ui, [&ui, info](shell::HostReply reply) {
        if (!reply.ok()) return;
        *info = reply.value;
        static const std::pair<const char*, const char*> kSystems[] = {
            {"macos", "macOS"}, {"windows", "Windows"}, {"linux", "Linux"}};
        const std::string os(reply.value.get("os").stringOr(""));
        // Starts as the shell's own word, so a system missing from the table is shown as it was
        // reported: "macos" becomes "macOS", while "freebsd" would stay "freebsd".
        QString system = QString::fromStdString(os);
        for (auto& [word, name] : kSystems)
            if (os == word) system = QString::fromLatin1(name);
        ui.workspace()->setReduceTransparency(reply.value.get("reduceTransparency").asBool());
        ui.setAboutRows({{QStringLiteral("App"), system + QStringLiteral(", ") +
                                                     QString::fromStdString(std::string(reply.value.get("arch").stringOr("")))},
                         {QStringLiteral("Updates"), QString::fromStdString(updatesFact(reply.value.get("updater").asBool()))}});
    });
    ui.root()->overlays()->registerDialog(QStringLiteral("updates"), QStringLiteral("Updates"),
                                          [&ui, bridge, info, pages](const QVariant&, board::ui::OverlayStack::Close close) {
                                              return updatesDialog(
                                                  *bridge, *info, pages,
                                                  [&ui](std::function<void()> done) { ui.flush(std::move(done)); }, close);
                                          });
    // macOS changes its reduce-transparency setting while the program runs.
    if (macOS()) {
        // The setting is changed in another program, so coming back to this window is the moment
        // to ask again. A failed reply leaves the last known value in force.
        auto askTransparency = [bridge, &ui] {
            whenReady(bridge->invoke("app_info"), &ui, [&ui](shell::HostReply reply) {
                if (reply.ok()) ui.workspace()->setReduceTransparency(reply.value.get("reduceTransparency").asBool());
            });
        };
        new ActivationWatch(window, askTransparency);
    }

    registerDesktopCommands(ui, *d);
    ui.commands().placeInMenu({"board", "file.save", 32, "boards"});
    ui.commands().placeInMenu({"board", "file.save-as", 34, "boards"});
    boardFiles->startWindowTitle();

    // The close handshake: acknowledge at once, then settle; only a settled board lets it close.
    d->unlisten.push_back(bridge->listen("corvane:close-requested", [bridge, boardFiles](const json::Value&) {
        bridge->invoke("window_close_ack");
        boardFiles->settle([bridge](bool ok) {
            if (ok) bridge->invoke("window_close");
        });
    }));

    // The native menu bar.
    MenuSyncHooks hooks;
    board::CommandRegistry* registry = &ui.commands();
    // Gives the menu flat copies of the commands. Availability is worked out during the call, so
    // the list is a snapshot that holds only for the screen and link of that moment.
    hooks.commands = [registry] {
        registry->version();
        std::vector<MenuCommand> out;
        for (const board::Command* c : registry->commands())
            out.push_back(
                {c->id, c->title, c->group, c->shortcuts, c->palette, c->inFields, board::CommandRegistry::isAvailable(*c)});
        return out;
    };
    hooks.recent = [boardFiles] { return boardFiles->recent().get(); };
    hooks.openRecent = [boardFiles](const json::Value& info) { boardFiles->openRecent(info); };
    hooks.clearRecent = [boardFiles] { boardFiles->clearRecent(); };
    hooks.run = [registry](const std::string& id) { registry->run(id); };
    // The focused widget is looked up when the menu item is used. The slot is called by name
    // because the line and text editors share no base class that declares undo and redo.
    hooks.textUndo = [](bool redo) {
        if (QWidget* focus = QApplication::focusWidget(); isTextField(focus))
            QMetaObject::invokeMethod(focus, redo ? "redo" : "undo");
    };
    d->menu = new MenuSync(*bridge, macOS(), std::move(hooks), d->timers, board::systemClock(), d);
    MenuSync* menu = d->menu;
    // Passing the menu as context ends the connection when the menu is destroyed. Focus leaving
    // the program arrives as a null widget, which sets textFocus to false.
    QObject::connect(qApp, &QApplication::focusChanged, menu,
                     [menu](QWidget*, QWidget* now) { menu->textFocus.set(isTextField(now)); });
    board::ui::OverlayStack* overlays = ui.root()->overlays();
    // Asks the stack itself instead of counting openings and closings, so with two overlays open,
    // closing one still leaves popupOpen true.
    QObject::connect(overlays, &board::ui::OverlayStack::changed, menu,
                     [menu, overlays] { menu->popupOpen.set(!overlays->empty()); });
    menu->watchKeys();
    menu->start();

    // Files from outside: those waiting since the launch once the board interface has started,
    // and every later arrival (a second launch, a drop, the system).
    auto arrive = [d, bridge, boardFiles](const json::Value& infos, std::function<void()> done) {
        std::vector<DiskFile> list = diskFilesOf(*bridge, infos);
        std::vector<std::string> names;
        for (const DiskFile& f : list) names.push_back(f.name());
        d->arrived.insert(d->arrived.end(), names.begin(), names.end());
        std::string note;
        for (const auto& n : names) note += (note.empty() ? "" : ", ") + n;
        SelfTestPage::trail("arrived: " + (note.empty() ? std::string("nothing") : note));
        boardFiles->open(std::move(list), std::move(done));
    };
    // Later arrivals have nothing waiting on them, so they pass an empty function as `done`.
    d->unlisten.push_back(bridge->listen("corvane:open-files", [arrive](const json::Value& infos) { arrive(infos, {}); }));
    boardFiles->refreshRecent();
    QObject::connect(&ui, &board::ui::BoardUi::started, boardFiles, [bridge, boardFiles, arrive, selfTest, d, &ui] {
        whenReady(bridge->invoke("files_take_pending"), boardFiles, [bridge, arrive, selfTest, d, &ui](shell::HostReply reply) {
            // Runs as the completion callback of the first open, so the checks do not compete with
            // files still being opened. Without self-test mode it returns at once.
            auto then = [bridge, selfTest, d, &ui] {
                if (!selfTest) return;
                SelfTestPage::trail("self-test: starting");
                SelfTestParts parts;
                parts.bridge = bridge.get();
                parts.disk = d->files.get();
                parts.ui = &ui;
                parts.files = d->boardFiles;
                parts.menu = d->menu;
                parts.page = SelfTestPage::current();
                // A function and not a copied list, so a check that asks again also sees files
                // that arrived after the run began.
                parts.arrived = [d] { return d->arrived; };
                runSelfTest(std::move(parts));
            };
            // A failed reply, or one that is no array, counts as no files, so `then` is still
            // passed on.
            arrive(reply.ok() && reply.value.isArray() ? reply.value : json::Value::array({}), then);
        });
    });
    SelfTestPage::trail("desktop: started");
}

}  // namespace

void startDesktop(QWidget* window, board::ui::BoardUi& ui, std::shared_ptr<Bridge> bridge, std::unique_ptr<DiskFiles> files,
                  UpdatePages pages, bool selfTest) {
    try {
        // The bridge is copied here, not moved, because the handler below still needs it to send
        // the report.
        start(window, ui, bridge, std::move(files), std::move(pages), selfTest);
    } catch (const std::exception& e) {
        // Outside a self-test the shell refuses this; in one, the run ends with the reason.
        bridge->invoke(
            "selftest_finish",
            json::Value::object(
                {{"report", json::Value::object(
                                {{"ok", json::Value(false)},
                                 {"error", json::Value(std::string("The desktop features did not start: ") + e.what())}})}}));
        // Rethrown so that the caller learns of the failure too; the report alone would let it
        // carry on as if the desktop had started.
        throw;
    }
}

}  // namespace corvane::desktop
