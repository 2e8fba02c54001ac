#pragma once
// The real map on screen: the `world` base-map kind, the darv:// scheme on the map engine, the
// tile settings, the "Offline maps" dialog, framing and downloading an area, and the download's
// progress card. Mounted by the map screens; the offline services behind it are process-wide.

#include <QObject>
#include <QPointer>

#include <memory>
#include <string>

#include "board/board.h"
#include "board/screen_host.h"
#include "map/view/base_map.h"
#include "map/darv_scheme.h"
#include "map/download.h"
#include "map/pack_store.h"
#include "map/tile_network.h"
#include "map/tile_source.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QWidget;

namespace corvane::map::ui {

class MapScreens;
class MapView;
class DownloadFrame;
class CoverageLayer;

// The packs, the tile chain, the network and the downloader: one of each per process.
struct OfflineServices {
    explicit OfflineServices(std::string root = packs::MapFileStore::defaultRoot()) : store(std::move(root)) {}
    packs::MapFileStore store;
    packs::PackLibrary library{store};
    tiles::NetworkHttpClient http{tiles::defaultUserAgent()};
    tiles::TileSourceChain chain{library, http};
    world::DarvScheme scheme{library, chain};
    download::Downloader downloader{library, chain};
};
OfflineServices& offlineServices();

// Builds a `world` base map from a board's `basemap` value (the pack list is read first).
BaseMapPtr openWorldMap(OfflineServices& services, const json::Value& basemap, const board::Board& board,
                        std::function<std::optional<geo::Position>()> centre);

class RealMapScreens : public QObject {
    Q_OBJECT
public:
    RealMapScreens(board::ScreenHost& host, MapScreens& screens, QObject* parent);
    ~RealMapScreens() override;

    void openOfflineMaps();
    void startFraming();
    void endFraming();
    bool framing() const;
    // Starts (or, with a pack id, continues) a download; errors come back as a notice.
    void startDownload(const QString& name, const download::Plan& plan);
    void continueDownload(const std::string& packId);
    // "Import…" and "Export as one file" of the Offline maps dialog, through the platform's file
    // dialogs; `refresh` runs once an import has finished, whatever its outcome.
    void importPack(std::function<void()> refresh = {});
    void exportPack(const std::string& id, const QString& packName);

    // 3D terrain of the open board (the `map.terrain.{board id}` setting) and the tilt preset.
    bool terrainOn() const;
    void setTerrainOn(bool on);
    double tiltPreset() const;
    void setTiltPreset(double pitch);
    // Sets the engine's terrain and the view's pitch to what the board, the preset and framing want.
    void applyTerrain();

private:
    board::ScreenHost& host_;
    MapScreens& screens_;
    OfflineServices& services_;
    QPointer<DownloadFrame> frame_;
    QPointer<QFrame> card_;
    QLabel* cardTitle_ = nullptr;
    QLabel* cardLine_ = nullptr;
    QProgressBar* cardBar_ = nullptr;
    QPushButton* cardStop_ = nullptr;
    QPushButton* cardLater_ = nullptr;
    QPushButton* cardNext_ = nullptr;
    QPushButton* cardClose_ = nullptr;
    bool coverage_ = false;
    QPointer<CoverageLayer> coverageLayer_;
    QPointer<QLabel> credits_;
    QTimer* creditsTimer_ = nullptr;
    QTimer* centreCheck_ = nullptr;
    bool noPackShown_ = false;
    QPointer<QToolButton> terrainButton_;
    QPointer<QToolButton> tiltButton_;
    QPointer<QFrame> hint_;
    bool hintSeen_ = false;  // read from the local database once per run
    bool hintChecked_ = false;
    std::string lastStatus_;

    MapView* view() const;
    void applySettings();
    void reloadTiles();
    void installScheme();
    void registerCommands();
    void showState(const download::State& s);
    void ensureCard();
    void setCoverage(bool on);
    void updateOverlays();
    void showCredits();
    void checkCentre();
    void setUpMapOptions();
    void checkHint();
    void dismissHint();
    bool topoShown() const;
    friend class CoverageLayer;
};

}  // namespace corvane::map::ui
