#pragma once
// The map's screens as the workspace mounts them: the map view on the map board, its commands
// (zoom, fit, new board, change the map), the picture-map kind, and the `coordinates` search
// source's answers. The workspace hands over what only it has through MapMount.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/screen_host.h"
#include "core/signals.h"
#include "map/ui/map_dialogs.h"
#include "map/ui/map_view.h"
#include "map/ui/place_tools.h"
#include "map/view/map_tool.h"

namespace corvane::map::ui {

struct MapMount {
    // Where the view lives: the map board, which keeps it under its bars and overlays.
    QWidget* parent = nullptr;
    std::function<void(QWidget* view)> setMapLayer;
    // Opens a new board through the library (added, then shown in the editor).
    std::function<void(const board::Board& board)> openNewBoard;
    // The darv preset setting's value and the board a preset makes.
    std::function<QString()> darvPreset;
    std::function<board::Board(const QString& preset, const json::Value& basemap, const QString& title)> newBoard;
    PickPicture pickPicture;
    std::function<bool()> briefMode;
    std::function<std::optional<std::pair<std::string, double>>()> transition;
    std::function<bool()> reducedMotion;
    std::function<std::string()> currentTool;
    std::function<std::uint64_t()> toolVersion;
    const graphics::PointSymbolSource* symbols = nullptr;
    // Moves whenever every symbol may look different (the symbol standard changed).
    std::function<std::uint64_t()> symbolsRevision;
    std::function<void(const std::string& line, const std::string& error)> log;
    // Asks the platform where the device is ("My location"); none where it cannot.
    std::function<void(std::function<void(std::optional<std::array<double, 3>>, QString error)> done)> locate;
};

// One answer of the `coordinates` search source.
struct GoToResult {
    QString label;   // "Go to mgrs 30U XC 1234 5678"
    QString detail;  // the format's name
    geo::Position at{0, 0};
    double zoom = 0;
};
// The answer for typed text on a map with this format (see parseAnyPosition); nothing when the
// text is not a position.
std::optional<GoToResult> goToResult(const QString& text, std::string_view mapFormat);

class MapScreens : public QObject {
    Q_OBJECT
public:
    MapScreens(board::ScreenHost& host, MapMount mount);
    ~MapScreens() override;

    MapView* view() const { return view_; }
    MapToolRegistry& tools() { return tools_; }
    PlaceTools* placeTools() const { return placeTools_; }
    // The `coordinates` search source (order 10).
    std::optional<GoToResult> coordinates(const QString& text) const;
    void goTo(const GoToResult& result);

    void openNewBoardDialog();
    void openMapDialog();
    void openPictureDialog(bool forNewBoard);
    void showDialog(MapDialogContents* dialog);

private:
    board::ScreenHost& host_;
    MapMount mount_;
    MapToolRegistry tools_;
    QPointer<MapView> view_;
    QPointer<PlaceTools> placeTools_;
    std::vector<board::Effect> effects_;
    QString pendingPreset_;
    void registerCommands();
};

// Mounts the map's screens; the workspace keeps the result for as long as it lives.
std::unique_ptr<MapScreens> mountMapScreens(board::ScreenHost& host, MapMount mount);

}  // namespace corvane::map::ui
