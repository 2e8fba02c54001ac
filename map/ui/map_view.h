#pragma once
// The map view: the engine's frame at the bottom, the mark overlay (marks, then drafts) above it
// and one input surface on top, all painted by this one widget. The program's own camera drives
// the engine; pointer input goes through the pointer router to the active tool or the camera.
//
// The view is given the board (by the workspace, on every change) and opens its base map through
// the base-map kind registry; it is rebuilt for a new board id or a new base map.

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "map/view/base_map.h"
#include "map/view/base_map_kinds.h"
#include "map/view/camera.h"
#include "map/view/map_tool.h"
#include "map/view/mark_overlay_model.h"
#include "map/view/pointer_router.h"

namespace corvane::map::engine {
class MapInstance;
}
class QMenu;

namespace corvane::map::ui {

// What the view reads of the workspace around it. Every member may be left empty.
struct MapViewHost {
    // The id of the registry's current tool ("select", "unit", "measure", ...).
    std::function<std::string()> currentTool;
    std::function<bool()> briefMode;
    std::function<std::vector<std::string>()> selection;
    std::function<void(std::vector<std::string>)> select;  // brief mode's click select
    std::function<std::string()> phase;
    const graphics::PointSymbolSource* symbols = nullptr;
    std::function<std::uint64_t()> symbolsRevision;
    // The `map.coordinates` and `map.grid` settings.
    std::function<std::string()> coordinates;
    std::function<bool()> gridLines;
    std::function<void(std::string)> setCoordinates;
    std::function<bool()> reducedMotion;
    // The phase being left and the progress while a phase transition runs.
    std::function<std::optional<std::pair<std::string, double>>()> transition;
    // The saved view: written quietly (no undo step, `modified` untouched).
    std::function<void(const geo::View&)> storeView;
    std::function<void(const std::string& line, const std::string& error)> log;
    // A notice ("Grid reference copied").
    std::function<void(const QString&)> notice;
    // The map options menu's "Change map…".
    std::function<void()> changeMap;
    // Runs a command of the registry by id ("maps.offline", "view.fit").
    std::function<void(const std::string&)> runCommand;
};

// What a base map kind adds to the map options: the view itself knows nothing of looks or packs.
struct MapOptionsExtras {
    std::function<QString()> label;           // the button's text; "Map" when absent or empty
    std::function<void(QMenu&)> before;       // above "Change map…" (the "Map style" section)
    std::function<void(QMenu&)> afterChange;  // between "Change map…" and "Offline maps"
};

class MapView : public QWidget, public MapServices {
    Q_OBJECT
public:
    MapView(MapViewHost host, MapToolRegistry* tools, QWidget* parent = nullptr);
    ~MapView() override;

    // The board shown; a new id or a changed `basemap` text opens the base map again.
    void setBoard(const board::Board& board);
    const board::Board& board() const { return board_; }
    // Something the marks depend on changed outside the board (selection, phase, tool).
    void refreshMarks();

    // --- MapServices ---
    std::optional<Projection> projection() const override;
    CameraController* camera() override;
    std::optional<Hit> hitAt(const geo::Point& point, const HitOptions& options) const override;
    const BaseMap* basemap() const override { return basemap_.get(); }
    void redrawDraft() override;
    void hintChanged() override;
    void emphasise(const std::string& itemId) override;
    void showTooltip(const std::optional<std::string>& itemId, const geo::Point& at) override;

    engine::MapInstance* map() const { return engine_.get(); }
    BaseMapPtr basemapPtr() const { return basemap_; }
    bool mapReady() const { return mapReady_; }
    MarkOverlayModel& overlay() { return overlay_; }
    // Whether the control group shows: a map is open, outside brief mode, not suppressed.
    bool mapControlsShown() const;
    // A pin drawn at a found place or a located position; nothing removes it.
    void setPin(std::optional<geo::Position> at);

    // The read-out text under the pointer (or the centre), as shown.
    QString readoutText() const;
    // The grid-reference menu the read-out opens, for the position it shows now; nothing before
    // the map exists or when it would be empty (an uncalibrated picture).
    std::unique_ptr<QMenu> readoutMenu();
    QString hintText() const;

    void setOptionsExtras(MapOptionsExtras extras);
    // A control laid left of the map options button and shown and hidden with it.
    void addControl(QWidget* control);
    // The width along the view's right edge that a panel covers (the open inspector), in pixels:
    // the hint strip centres in what is left, the map's controls stand left of it, and hover
    // tooltips keep out of it.
    void setCoveredRight(int pixels);
    int coveredRight() const { return coveredRight_; }
    // The hover tooltip as shown: its title (empty when none shows) and where it stands.
    QString tooltipTitle() const { return tooltipTitle_; }
    QRectF tooltipRect() const;
    // Where the hint strip stands; empty when the tool has no hint.
    QRectF hintRect() const;
    // Hides the map controls while something else owns the map (framing an area, a download).
    void setControlsSuppressed(bool suppressed);
    // The left edge of the control group at the top right (the options button and the controls
    // added beside it); controls of other screens line up left of it.
    int controlsLeft() const { return controlsLeft_; }
    // Where the read-out at the foot's left ends and the zoom bar at the foot's right begins, in
    // view pixels (0 and the width while they are hidden); controlsMoved() is sent when they move.
    std::pair<int, int> footControls() const { return footControls_; }
    // The top of the highest of those controls (the view's height when neither shows).
    int footControlsTop() const;
    // Tilts the camera (degrees from looking straight down; 0 is flat). While tilted the
    // projection is the engine's perspective one. A new base map starts flat.
    void setPitch(double degrees);
    double pitch() const { return pitch_; }

    // For the self-test and benchmarks: the frame drawn now, at rest.
    QImage grabFrame();
    // Ends a camera gesture at once: the marks are laid out for the camera now (hit tests and
    // tools need them where they are drawn) and the next frame paints them, at once when asked to
    // (else off the UI thread).
    void settleMarks(bool paintNow = false);
    // True when the marks layer on screen is painted for the marks as laid out now, at the
    // camera's zoom (not a scaled one during a zoom, nor one still being painted).
    bool marksLayerCurrent() const { return !cameraMoving_ && !layerJob_ && layerLayout_ == layoutSerial_; }
    // How many marks layers were painted (diagnostics).
    std::uint64_t marksLayerPaints() const { return layerPaints_; }
    // Marks whose last layout and paint took at most this long are laid out and painted again on
    // every zoom frame instead of being shown scaled until the camera rests (20 ms by default: a
    // zoom frame then stays under 33 ms; 0 always shows them scaled).
    void setCheapMarksBudget(double ms) { cheapMarksMs_ = ms; }
    // Milliseconds the last frame took to paint.
    double lastFrameMs() const { return lastFrameMs_; }

signals:
    // The open base map changed (name, credits, status line).
    void basemapChanged();
    void cameraMoved();
    void controlsMoved();
    void readoutChanged();
    // mapControlsShown() may have changed.
    void mapControlsChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void tabletEvent(QTabletEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

private:
    class Handler;
    class Frames;
    MapViewHost host_;
    MapToolRegistry* tools_;
    board::Board board_;
    std::string openedId_;
    std::string openedBasemap_;  // JSON text of the value the open base map came from
    int openSequence_ = 0;
    BaseMapPtr basemap_;
    std::unique_ptr<engine::MapInstance> engine_;
    std::unique_ptr<Frames> frames_;
    std::unique_ptr<CameraController> camera_;
    std::unique_ptr<Handler> handler_;
    std::unique_ptr<PointerRouter> router_;
    WheelReader wheel_;
    MarkOverlayModel overlay_;
    QImage marksLayer_;
    std::vector<QRect> marksRuns_;  // the parts of the layer that hold anything (device pixels)
    double marksCostMs_ = 1e9;      // the last layout and paint of the marks layer
    double cheapMarksMs_ = 20;
    geo::Point marksShift_{0, 0};
    bool marksDirty_ = true;
    bool mapReady_ = false;
    std::optional<geo::Position> pointer_;  // last pointer position for drafts and the read-out
    // The same pointer in view pixels: when the camera moves under a still pointer (Fit, keys,
    // a flight, a resize), the ground under it is read again from here.
    std::optional<geo::Point> pointerPoint_;
    std::optional<geo::Position> pin_;
    QTimer saveView_;
    // The camera moving (wheel, pinch, flight, zoom buttons): a zoom shows the marks layer scaled
    // until the camera rests for a moment.
    QTimer zoomRest_;
    bool cameraMoving_ = false;
    std::optional<Projection> rasterProjection_;  // what the marks layer was painted for
    std::uint64_t layoutSerial_ = 0;              // moves with every full layout of the marks
    std::uint64_t layerLayout_ = 0;               // the layout the marks layer shows
    bool layerJob_ = false;                       // a marks layer being painted off the UI thread
    bool syncLayers_ = false;                     // the next frame paints its marks layer at once
    std::uint64_t layerPaints_ = 0;               // marks layers started, at once or off the UI thread
    std::uint64_t syncPaint_ = 0;                 // the last one painted at once
    std::vector<std::uint64_t> layerVersions_;    // the versions of the pictures on the layer
    std::vector<std::string> shownSelection_;
    QElapsedTimer selectionFade_;  // running while a single unit's selection fades in
    std::string emphasis_;         // a unit just placed
    QElapsedTimer emphasisClock_;
    QString tooltipTitle_;
    QString tooltipDetail_;
    QPointF tooltipAt_;
    bool tooltipAsked_ = false;  // a tool asked for a tooltip during the hover being handled
    int coveredRight_ = 0;
    double rasterMargin_ = 0.25;      // of the view size, on every side of the marks layer
    geo::Point rasterOffset_{0, 0};   // translation already painted into the marks layer
    std::uint64_t paintedMarks_ = 0;  // overlay redraw the layer shows
    QToolButton* readout_ = nullptr;
    QToolButton* zoomBar_ = nullptr;
    QToolButton* options_ = nullptr;
    QWidget* controls_ = nullptr;
    MapOptionsExtras extras_;
    std::vector<QPointer<QWidget>> extraControls_;
    bool controlsSuppressed_ = false;
    double pitch_ = 0;
    int controlsLeft_ = 0;
    std::pair<int, int> footControls_{0, 0};
    void showControls();
    void layoutControls();
    void updateReadout();
    void openReadoutMenu();
    void openZoomMenu();
    void openOptionsMenu();
    void paintMarksLayer(const Projection& p, const geo::Point& offset, double dpr);
    void startMarksLayer(const Projection& p, const geo::Point& offset, double dpr);
    void drawMarksLayer(QPainter& painter, const Projection& p);
    void drawSelection(QPainter& painter, const Projection& p);
    void drawEmphasis(QPainter& painter, const Projection& p);
    static QTransform layoutTransform(const Projection& now, const Projection& drawn);
    std::vector<std::uint64_t> layoutVersions() const;
    bool layerStillHolds() const;
    void marksLaidOut();
    std::vector<const OverlayNode*> nodesOnLayer(const Projection& p, const geo::Point& offset) const;
    QSize layerSize(const Projection& p, double dpr) const;
    QPointF layerOrigin(const Projection& p, const geo::Point& offset) const;
    void paintScaleBar(QPainter& painter, const Projection& p);
    void paintTooltip(QPainter& painter);
    void paintHint(QPainter& painter);
    void updateCursor();
    OverlayInput overlayInput(const Projection& p) const;
    double lastFrameMs_ = 0;
    bool frameLog_ = false;
    double nativeScale_ = 1;

    void openBaseMap();
    void applyBaseMap(BaseMapPtr map, std::uint64_t sequence);
    void cameraChanged();
    void paintGrid(QPainter& painter, const Projection& p);
    void paintEdgeLabels(QPainter& painter, const Projection& p);
    void paintDraft(QPainter& painter, const Projection& p);
    PointerInput input(const PointerEvent& e) const;
    MapTool* activeTool() const;

public:
    MapToolRegistry* tools() const { return tools_; }
    const MapViewHost& host() const { return host_; }
    // The tooltip of the mark under a point (brief mode and the viewer).
    void showTooltipAt(const geo::Point& at);
    void hideTooltip();
};

}  // namespace corvane::map::ui
