#pragma once
// The editing and drawing tools on the map: the select tool, the graphic tools with the graphics
// palette, the Chinagraph and the text tool with its label editor; the editing commands and the
// selection bar; the inspectors of graphics, ink and labels; the range presets dialog.

#include <functional>

#include "board/screen_host.h"

namespace corvane::map {
class MapToolRegistry;
}
namespace corvane::map::ui {
class MapView;
}
namespace corvane::symbols::ui {
class UnitScreens;
}

namespace corvane::graphics::ui {

class GraphicsTools;

// `mapView` gives the map while there is one (the label editor and keyed edits need it).
GraphicsTools& mountGraphicsTools(board::ScreenHost& host, map::MapToolRegistry& tools, symbols::ui::UnitScreens& units,
                                  std::function<map::ui::MapView*()> mapView);

// The inspector bodies (graphic, ink, label) join the inspector panel.
void registerGraphicsInspectors(board::ScreenHost& host, symbols::ui::UnitScreens& units);
// The "Range presets" dialog's contents.
QWidget* rangePresetsDialog(board::ScreenHost& host, std::function<void()> close);

}  // namespace corvane::graphics::ui
