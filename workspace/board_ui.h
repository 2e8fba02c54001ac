#pragma once
// The board interface inside the window: its start-up, the screens, the store with its autosaver
// and library, the command registry with every command of the workspace, the keyboard handler,
// and the glue between them and the widgets.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/library_db.h"
#include "board/search_source.h"
#include "symbols/sidc.h"

class QWidget;

namespace corvane::board {
class Autosaver;
class BoardLibrary;
class BoardStore;
class CommandRegistry;
class ScreenHost;
class LocalBoardLibrary;
class SettingsRegistry;
}  // namespace corvane::board

namespace corvane::map::ui {
class MapScreens;
class MapView;
}  // namespace corvane::map::ui
namespace corvane::brief::ui {
class BriefScreens;
}

namespace corvane::symbols {
class SymbolLists;
}
namespace corvane::symbols::ui {
class UnitScreens;
}

namespace corvane::board::ui {

class StorageKeyValueStore;

class CommandHost;
class DarvList;
class HomeScreen;
class PhaseBar;
class PhaseList;
class ScreenRoot;
class Workspace;
class FloatingBar;

struct FileTypeSpec {
    std::string description;
    std::string mime;
    std::vector<std::string> extensions;  // with the leading "."
};

struct PickedFile {
    QString name;
    QByteArray bytes;
};

// What the interface needs from the platform it runs on (the desktop shell, or a test).
struct BoardUiPlatform {
    std::function<void(const QString& title)> setWindowTitle;
    // The open dialog: answers the chosen file, nothing when cancelled, or an error.
    std::function<void(const std::vector<FileTypeSpec>& types,
                       std::function<void(std::optional<PickedFile> file, QString error)> done)>
        pickOpen;
    // The save dialog: answers whether it was saved, or an error.
    std::function<void(const QString& name, const FileTypeSpec& type, const QByteArray& bytes,
                       std::function<void(bool saved, QString error)> done)>
        saveAs;
    // The same two dialogs naming a file only, for work that streams it (offline map packs): the
    // chosen path, none when cancelled, or an error.
    std::function<void(const std::vector<FileTypeSpec>& types,
                       std::function<void(std::optional<QString> path, QString error)> done)>
        pickOpenPath;
    std::function<void(const QString& name, const FileTypeSpec& type,
                       std::function<void(std::optional<QString> path, QString error)> done)>
        pickSavePath;
    // What "Exit" does once the open board is stored; without it the application quits. The
    // desktop gives its own (it settles a linked file first).
    std::function<void()> quit;
    bool reduceTransparency = false;
    QString version;
    // Rows the platform adds to the About dialog ("App" on the desktop).
    std::vector<std::pair<QString, QString>> aboutRows;
    // The licence line of the About dialog.
    QString licence = QStringLiteral("All rights reserved");
    // Where the local board database lives; empty for the application data folder.
    QString databasePath;
    // A store to use instead of the database (tests).
    std::function<std::unique_ptr<BoardStorage>()> storage;
    // Where the device is, once: [longitude, latitude, accuracy in metres] or a message. None
    // where the platform has no location service.
    std::function<void(std::function<void(std::optional<std::array<double, 3>>, QString error)> done)> locate;
};

// An importer turns a file into a board.
struct Importer {
    std::string id;
    std::string label;
    std::vector<FileTypeSpec> types;
    // The board, or an error message.
    std::function<std::optional<Board>(const QString& name, const QByteArray& bytes, std::string* error)> run;
};
// Importers whose types list an extension the name ends with are tried first, then the others;
// when all fail, the first matching importer's error, else the last error, else
// "No importer can read that file.".
std::optional<Board> importFile(const std::vector<Importer>& importers, const QString& name, const QByteArray& bytes,
                                std::string* error);
// The board-file importer ("darv").
Importer boardFileImporter();
// The map-overlay importer ("exchange"): KML, KMZ, GPX, NVG and MilX layers as new boards.
Importer overlayImporter();
FileTypeSpec boardFileType();

class BoardUi : public QObject {
    Q_OBJECT
public:
    BoardUi(QWidget* host, BoardUiPlatform platform);
    ~BoardUi() override;

    // The start-up sequence: settings, library and autosaver, then the last board or the sample.
    // `sharedBoard` is a board that came with the launch (a share link).
    void start(std::optional<Board> sharedBoard = std::nullopt);
    // Flushes the autosaver; done runs when everything is stored.
    void flush(std::function<void()> done = {});
    // Stores the open board at once and waits (at most `limit`) for the database: for the end of
    // a process whose event loop no longer runs. True when everything reached the disk.
    bool flushNow(std::chrono::milliseconds limit);

    ScreenRoot* root() const { return root_; }
    Workspace* workspace() const { return workspace_; }
    HomeScreen* home() const { return home_; }
    DarvList* darvList() const { return darvList_; }
    PhaseList* phaseList() const { return phaseList_; }
    BoardStore& store() const { return *store_; }
    CommandRegistry& commands() const { return *registry_; }
    CommandHost* commandHost() const { return host_.get(); }
    LocalBoardLibrary& library() const { return *library_; }
    SettingsRegistry& settings() const { return *settings_; }
    BoardStorage& storage() const { return *storage_; }
    // The map of the editor (made by start()), or nothing.
    map::ui::MapView* mapView() const;
    // The starred and recent symbols, kept in the local board database (made by start()).
    symbols::SymbolLists& symbolLists() const { return *symbolLists_; }
    // The `symbols.standard` setting.
    symbols::Standard symbolStandard() const;
    bool briefMode() const;
    void setBriefMode(bool on);
    void addImporter(Importer importer);
    // Opens a board already in the library.
    void openBoard(const Board& board);
    void openById(const std::string& id, std::function<void(bool opened)> done = {});
    // Files handed over (dropped, or passed by the operating system), opened one after another.
    void openFiles(std::vector<PickedFile> files);
    // Whether some importer's types list an extension the name ends with.
    bool importable(const QString& name) const;
    // The board in a file's bytes through the importers (board files first); nothing, with the
    // reason, when none reads it.
    std::optional<Board> importBytes(const QString& name, const QByteArray& bytes, std::string* error) const {
        return importFile(importers_, name, bytes, error);
    }
    // The file types the importers read, in their order.
    std::vector<FileTypeSpec> importTypes() const;
    void goHome();
    // Opens the board a pasted text ends with; false when the text holds no board link.
    bool pasteLink(const QString& text);
    void showNotice(const QString& message, const QString& actionLabel = {}, std::function<void()> action = {});
    // What choosing a mark found by the search box does beyond showing its darv and selecting it
    // (the map flies to it); set by the map board.
    void setRevealMark(std::function<void(const std::string& itemId)> reveal) { revealMark_ = std::move(reveal); }
    void setAboutRows(std::vector<std::pair<QString, QString>> rows) { platform_.aboutRows = std::move(rows); }

signals:
    void started();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Keys;
    class Host;
    struct Reactive;
    QPointer<QWidget> host_widget_;
    BoardUiPlatform platform_;
    std::unique_ptr<BoardStorage> storage_;
    QString storageError_;
    std::unique_ptr<SettingsRegistry> settings_;
    std::unique_ptr<StorageKeyValueStore> symbolStore_;
    std::unique_ptr<symbols::SymbolLists> symbolLists_;
    std::unique_ptr<LocalBoardLibrary> library_;
    std::unique_ptr<BoardStore> store_;
    std::unique_ptr<CommandRegistry> registry_;
    std::unique_ptr<CommandHost> host_;
    std::unique_ptr<BoardLibrary> saves_;
    std::unique_ptr<Autosaver> autosaver_;
    std::unique_ptr<Reactive> reactive_;
    std::unique_ptr<Keys> keys_;
    std::unique_ptr<board::ScreenHost> screenHost_;
    symbols::ui::UnitScreens* unitScreens_ = nullptr;
    std::unique_ptr<map::ui::MapScreens> mapScreens_;
    std::unique_ptr<brief::ui::BriefScreens> briefScreens_;
    std::vector<Importer> importers_;
    ScreenRoot* root_ = nullptr;
    Workspace* workspace_ = nullptr;
    HomeScreen* home_ = nullptr;
    DarvList* darvList_ = nullptr;
    PhaseList* phaseList_ = nullptr;
    std::unique_ptr<PhaseBar> phaseBar_;
    FloatingBar* toolBar_ = nullptr;
    bool started_ = false;
    QString windowTitle_;
    std::function<void(const std::string& itemId)> revealMark_;

    // False (and logged) while start() has not made the library and the autosaver.
    bool ready() const;
    void buildWidgets();
    void mountMap();
    void mountExports();
    void registerCommands();
    void registerDialogs();
    void watch();
    void refreshHome();
    void commit(const std::function<Board(const Board&)>& op);
    // Flushes, then runs `then` unless the last save failed; `refused` hears why (a notice without).
    void safeSwitch(std::function<void()> then, std::function<void(const QString&)> refused = {});
    void addAndOpen(const Board& board, std::function<void(bool)> done = {}, const QString& failurePrefix = {});
    void openFileDialog();
    void openExample(int index, std::function<void()> enableAgain);
    void exportBoardFile(const std::string& id);
    void deleteFromHome(const std::string& id);
    void openBoardMenu(QWidget* anchor);
    void openPhaseDialog(const std::string& phaseId);
    void openDarvPresets(QWidget* anchor);
    void goToPhase(const std::string& id);
    void setTitle(const QString& title);
    void rebuildToolBar();
    SearchSource itemsSearchSource();
    QImage symbolImage(const std::string& code, int size, symbols::Standard standard) const;
};

}  // namespace corvane::board::ui
