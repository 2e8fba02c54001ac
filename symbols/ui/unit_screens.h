#pragma once
// The unit screens: the "Place a unit" tool and its panel, the inspector panel with the unit
// inspector, the key dialog, the symbol builder and the symbol picker, mounted through the
// workspace's screen host.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "board/screen_host.h"
#include "core/json.h"
#include "core/signals.h"
#include "symbols/sidc.h"
#include "symbols/symbol_picture.h"

namespace corvane::symbols {
class SymbolPictures;
class SymbolRenderer;
class SymbolWorkers;
}  // namespace corvane::symbols
namespace corvane::graphics {
class PointSymbolSource;
}
namespace corvane::map {
class MapToolRegistry;
}

namespace corvane::symbols::ui {

class PlacementState;

// What the inspector panel shows for one kind of mark.
struct InspectorKind {
    std::function<QString(const json::Value& item)> heading;
    std::function<QWidget*(const json::Value& item, bool readOnly)> body;
    bool canDuplicate = false;
};

// A tool's own panel (the placement panel of the unit tool, the graphics palette): while its tool
// is the current one and the panel is open, the inspector panel shows it in the place of the
// selected mark's inspector, and gives way again when it closes or the tool changes.
struct ToolPanel {
    // Whether it is open; empty means open whenever its tool is current.
    std::function<bool()> open;
    // A fresh panel each time it is shown; the inspector panel owns it and fits it to its height.
    std::function<QWidget*()> make;
    // Made again when the symbols change (it shows symbol pictures).
    bool showsSymbols = false;
};

class UnitScreens : public QObject {
    Q_OBJECT
public:
    // `renderer` may be null: the program's renderer is then made on first use.
    UnitScreens(board::ScreenHost& host, SymbolRenderer* renderer = nullptr);
    ~UnitScreens() override;

    board::ScreenHost& host() { return host_; }
    PlacementState& placement() { return *placement_; }
    SymbolPictures& pictures();
    Standard standard() const;

    // Pictures for panels and lists: the symbol fitted into a size x size box.
    QImage unitImage(const UnitSymbolInput& unit, double size);
    QImage codeImage(const std::string& code, double size) { return unitImage({code, {}, {}, {}}, size); }

    // Makes the code the placement code. The active darv moves to the darv named for its side:
    // always for a code chosen in the builder, the picker or the search box; from the panel only
    // when the side changed.
    enum class Follow { OnSideChange, Always };
    void setPlacement(const std::string& code, const std::string& text, Follow follow = Follow::OnSideChange);
    // A description for the placement (the panel's box): the code it reads, with the placement
    // code as base, becomes the placement code, keeping the text; a blank text keeps the code.
    void describePlacementText(const std::string& text, Follow follow = Follow::OnSideChange);
    // The code a description gave elsewhere (the search box). The text is read again when the
    // catalogue arrives only while the placement code is still the one its reading gave.
    void noteDescribed(const std::string& code) { describedCode_ = code; }
    void activateUnitTool();

    void openBuilder(const std::string& code, const std::string& unitId = {});
    void openPicker(const std::string& code, std::function<void(const std::string&)> picked = {});
    void openKey();

    // The inspector panel's kinds; "unit" is registered by this class.
    void registerInspector(const std::string& kind, InspectorKind inspector);
    const InspectorKind* inspector(const std::string& kind) const;
    // A tool's panel; one registered again for the same tool replaces the earlier.
    void registerToolPanel(const std::string& tool, ToolPanel panel);
    // The current tool's panel when it has one and it is open (and a board is open), else null.
    const ToolPanel* openToolPanel() const;
    // A tool's panel opened or closed: the inspector panel looks again.
    void toolPanelChanged() { emit toolPanelsChanged(); }

    // Widgets, made fresh for each call.
    QWidget* placementPanel();
    QWidget* unitInspector(const std::string& unitId, bool readOnly);
    QWidget* keyDialog();
    QWidget* builderDialog(const std::string& code, const std::string& unitId, std::function<void()> close);
    QWidget* pickerDialog(const std::string& code, std::function<void(const std::string&)> picked, std::function<void()> close);
    // The panel beside the map: the current tool's open panel, else the inspector of the single
    // selected mark.
    QWidget* inspectorPanel();

    // What the map draws units and point symbols with: the renderer's pictures in the chosen
    // standard. The revision moves whenever symbolsChanged() is sent.
    const graphics::PointSymbolSource* mapSymbols();
    // Starts the worker threads that draw the map's cold symbols (each loads its own renderer
    // now, so the first board does not wait for it). Without them the map draws every new
    // symbol on the interface thread.
    void startWorkers(int threads = 2);
    // The pictures the map draws with: the workers' when they run, else the panels'.
    SymbolPictures& mapPictures();
    std::uint64_t symbolsRevision() const { return revision_; }
    // The place-unit tool joins the map's pointer tools.
    void registerMapTools(map::MapToolRegistry& tools);
    // The "describe-unit" search source's answer for typed text: nothing when the words name no unit.
    struct DescribeResult {
        std::string sidc, title;
    };
    std::optional<DescribeResult> describeForSearch(const std::string& text) const;

    // Saves through the host's save dialog and tells the outcome.
    void savePicture(const QString& name, const QString& typeName, const QString& mime, const QString& extension,
                     const QByteArray& bytes);

signals:
    // Every symbol may look different (the standard changed, letter icon sets arrived).
    void symbolsChanged();
    // Symbols the map asked the workers for have all arrived: the map draws them.
    void mapSymbolsArrived();
    // The starred or recent symbols changed (or arrived).
    void symbolListsChanged();
    // A tool's panel opened or closed.
    void toolPanelsChanged();

private:
    // The unit inspector's picture and "{designation} · {higher}" line, drawn for the unit now.
    void refreshUnitHeader(QWidget* body, const json::Value& unit);
    board::ScreenHost& host_;
    SymbolRenderer* renderer_;
    std::unique_ptr<SymbolRenderer> ownRenderer_;
    std::unique_ptr<SymbolPictures> pictures_;
    std::unique_ptr<SymbolWorkers> workers_;
    std::unique_ptr<SymbolPictures> mapPictures_;
    std::unique_ptr<PlacementState> placement_;
    std::string describedCode_;
    std::vector<std::pair<std::string, InspectorKind>> inspectors_;
    std::vector<std::pair<std::string, ToolPanel>> toolPanels_;
    std::unique_ptr<graphics::PointSymbolSource> mapSymbols_;
    std::uint64_t revision_ = 0;
};

// Registers the unit tool, the key and the builder and picker dialogs and commands, the unit
// inspector, and the "describe-unit" search words; the returned object lives as long as the host.
UnitScreens& mountUnitScreens(board::ScreenHost& host);

}  // namespace corvane::symbols::ui
