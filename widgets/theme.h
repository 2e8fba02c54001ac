#pragma once
// The look of the board interface in one place: colours, type, sizes, and the style sheet that
// applies them. Every widget takes its sizes from here so spacing stays consistent.

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;
class QWidget;

namespace corvane::board::ui {

namespace colour {
inline const QColor paper{0xf3, 0xf1, 0xec};       // window background, the board behind the map
inline const QColor surface{0xff, 0xff, 0xff};     // panels, dialogs, menus
inline const QColor sunken{0xea, 0xe7, 0xe0};      // hovered rows, inputs' rest state
inline const QColor line{0xd9, 0xd5, 0xcc};        // hairlines
inline const QColor ink{0x1d, 0x21, 0x24};         // text
inline const QColor muted{0x5f, 0x66, 0x6d};       // secondary text
inline const QColor faint{0x8a, 0x90, 0x96};       // hints, disabled
inline const QColor accent{0x23, 0x57, 0x8f};      // primary buttons, current rows, focus
inline const QColor accentSoft{0xdd, 0xe7, 0xf3};  // current row background
inline const QColor danger{0xb4, 0x2b, 0x22};      // delete, failure
inline const QColor ok{0x2e, 0x7d, 0x4f};          // saved tick
inline const QColor scrim{0x14, 0x17, 0x1a, 0x66};
inline const QColor markingRed{0xc8, 0x37, 0x2d};
}  // namespace colour

namespace metric {
inline constexpr int radius = 8;         // panels and dialogs, logical pixels
inline constexpr int controlRadius = 6;  // buttons and fields
inline constexpr int controlHeight = 30;
inline constexpr int rowHeight = 30;
inline constexpr int gap = 8;
inline constexpr int pad = 12;
inline constexpr int topBarHeight = 52;
inline constexpr int iconSize = 18;
inline constexpr int textSize = 13;  // pixels
inline constexpr int smallTextSize = 12;
inline constexpr int titleTextSize = 15;
}  // namespace metric

// Loads the Geist faces from the resources (once); false when none could be loaded.
bool loadFonts();
// The interface face at a pixel size and weight.
QFont uiFont(int pixelSize = metric::textSize, QFont::Weight weight = QFont::Normal);
// Fonts, palette and style sheet for the whole program.
void applyTheme(QApplication& app);
QString styleSheet();

// Colour as the style sheet writes it (rgba for translucent colours).
QString css(const QColor& c);

}  // namespace corvane::board::ui
