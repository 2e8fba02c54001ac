#pragma once
// The map's place and measuring tools on screen: the measure tool's registration and its
// "Terrain profile" button, the map controls' "Find a place" and "My location" buttons with their
// status line, the "places" dialog, and the two place sources of the search box and palette.
//
// Everything reaches the map through a getter of the map view shown now (nothing while no map is
// shown), so these live as long as the workspace while map views come and go.

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "map/place_result.h"
#include "map/ui/locate.h"
#include "map/view/measure_tool.h"

namespace corvane::board {
class CommandRegistry;
namespace ui {
class OverlayStack;
}
}  // namespace corvane::board

namespace corvane::map::ui {

class MapView;
using MapViewGetter = std::function<MapView*()>;

// Pins a found place and flies there at its zoom (12 when it has none).
void goToPlace(MapView& view, const PlaceResult& place);

// The tool record ("Measure", ruler, M, order 70) and its pointer side; leaving the tool clears
// the measurement. `switched` runs after the tool was chosen or left.
void registerMeasureTool(board::CommandRegistry& commands, MapToolRegistry& tools, std::shared_ptr<MeasureTool> tool,
                         std::function<void()> switched = {});

// The measure tool's option: shown while the tool is current, the measurement is finished, at
// least 1 m long, and the map has heights; opens the "Terrain profile" dialog.
class ProfileButton : public QToolButton {
    Q_OBJECT
public:
    ProfileButton(std::shared_ptr<MeasureTool> tool, MapViewGetter view, board::ui::OverlayStack* dialogs,
                  std::function<bool()> toolActive, QWidget* parent = nullptr);
    void refresh();

private:
    std::shared_ptr<MeasureTool> tool_;
    MapViewGetter view_;
    board::ui::OverlayStack* dialogs_;
    std::function<bool()> toolActive_;
};

// "Find a place" (tip "Place or coordinates") and "My location" (tip "Locate me once"), with the
// locating status line and its dismiss button. Shown on real maps only.
class PlaceControls : public QWidget {
    Q_OBJECT
public:
    PlaceControls(MapViewGetter view, board::ui::OverlayStack* dialogs, LocateHooks locate, QWidget* parent = nullptr);
    // Shows or hides the group for the open map.
    void refresh();
    LocateController& locator() { return *locator_; }
    QToolButton* findButton() const { return find_; }
    QToolButton* locateButton() const { return locate_; }

private:
    MapViewGetter view_;
    board::ui::OverlayStack* dialogs_;
    QToolButton* find_;
    QToolButton* locate_;
    QWidget* statusRow_;
    QLabel* status_;
    LocateController* locator_;
    void update();
};

// Registers the "places" dialog ("Find a place") on the window's dialog stack.
void registerPlaceDialog(board::ui::OverlayStack& dialogs, MapViewGetter view);

// A place source of the search box and palette, free of the workspace's own types.
struct PlaceSourceResult {
    QString label;
    QString detail;
    QString icon;  // "globe"
    std::function<void()> run;
};
struct PlaceSource {
    QString id;
    int order = 100;
    // Answers through `done` on the interface thread (now or later); `failed` for a failed source.
    std::function<void(const QString& query, std::function<void(std::vector<PlaceSourceResult>, bool failed)> done)> search;
};
// `places` (order 20): the open map's own search, run on a worker. (Typed positions are the
// `coordinates` source's.)
PlaceSource placeSource(MapViewGetter view);

// All of the above on one map view: the measure tool and its button, the place controls and the
// "places" dialog. Lives as long as the map's screens.
class PlaceTools : public QObject {
    Q_OBJECT
public:
    PlaceTools(board::CommandRegistry& commands, board::ui::OverlayStack& dialogs, MapToolRegistry& tools, MapView* view,
               LocateHooks locate);
    MeasureTool& measure() { return *measure_; }
    PlaceControls* controls() const { return controls_; }
    ProfileButton* profileButton() const { return profile_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<MapView> view_;
    std::shared_ptr<MeasureTool> measure_;
    PlaceControls* controls_ = nullptr;
    ProfileButton* profile_ = nullptr;
    void place();
};

}  // namespace corvane::map::ui
