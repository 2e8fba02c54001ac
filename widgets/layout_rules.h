#pragma once
// The geometry rules of the workspace, apart from any widget so they can be checked directly:
// the sidebar's width range, the floating bars' free area, snapping and stored fractions, and the
// placement of pop-up menus and tips. All in logical pixels.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace corvane::board::ui {

inline constexpr int kSidebarMin = 212;
inline constexpr int kSidebarDefault = 264;
inline constexpr int kSidebarMaxCap = 460;

struct WidthRange {
    int min;
    int max;
};
// [212, min(460, floor(38% of the window))], never empty: a narrow window gives [212, 212].
WidthRange sidebarWidthRange(int windowWidth);
// The width to show for a stored "layout.sideWidth" (0 means the default), kept in range.
int sidebarWidth(int stored, int windowWidth);

// Margins of the free area for floating bars inside the board.
struct BarInsets {
    int left = 31;
    int top = 27;    // 53 while the marking banner shows
    int right = 13;  // beyond the open inspector
    int bottom = 13;
};
inline constexpr int kBannerTop = 53;
inline constexpr int kSnapDistance = 10;
inline constexpr int kDragThreshold = 4;

// The inspector panel stands along the board's right edge, 12 pixels in, 360 wide while the board
// keeps 360 pixels of map beside it. On a narrower board it narrows to what the map leaves, down
// to 300 (its fields and the palette's three chips a row still fit), and never beyond the board.
// While it is open the bars' free area ends 13 pixels short of its left edge.
inline constexpr int kInspectorWidth = 360;
inline constexpr int kInspectorMinWidth = 300;
inline constexpr int kMapBesideInspector = 360;
inline constexpr int kInspectorMargin = 12;
QRect inspectorRect(QSize board);
// What the open inspector takes from the right of the free area (its width and its margin); 0
// while it is closed.
int inspectorReserve(QSize board, bool inspectorOpen);

// The rectangle in which a bar's top-left corner may stand (board minus insets and the inspector's
// reserve, less the bar's own size); never negative in size.
QRect barFreeArea(QSize board, QSize bar, const BarInsets& insets, int inspectorReserve = 0);

// Bars that place themselves by rule rather than by a stored place (the tool options along the
// top, the selection bar above the foot) carry these properties; the map board keeps them
// centred across the free area, `margin` pixels from the board's top or foot, and inside it.
inline constexpr const char* kBarAnchorProperty = "barAnchor";  // "top" or "foot"
inline constexpr const char* kBarMarginProperty = "barMargin";  // pixels
enum class BarAnchor { Top, Foot };
QPoint anchoredBarPosition(QSize board, QSize bar, const BarInsets& insets, int inspectorReserve, BarAnchor anchor, int margin);
// A bar along the board's foot shares it with the map's read-out (ending at `leftEnd`) and zoom
// bar (starting at `rightStart`) and keeps 8 pixels clear of them. Returns the width the bar may
// take centred in the free area between them, or nothing when `minWidth` does not fit there: the
// bar then stands above the foot controls across the whole free width.
inline constexpr int kFootGap = 8;
std::optional<int> footRoom(int freeLeft, int freeWidth, int leftEnd, int rightStart, int minWidth);

// The notice stands centred 76 pixels above the window's foot (above the bars that usually sit
// there), and higher, 8 pixels clear, when a floating bar in `bars` would be under it.
inline constexpr int kNoticeFootGap = 76;
inline constexpr int kNoticeBarGap = 8;
QPoint noticePosition(QSize host, QSize notice, const QList<QRect>& bars);

// Fractions of the free area; nothing for an empty or unreadable text.
std::optional<QPointF> parseBarFractions(const QString& stored);
QString formatBarFractions(QPointF f);
QPoint barPositionFromFractions(const QRect& free, QPointF f);
QPointF barFractionsFromPosition(const QRect& free, QPoint topLeft);
// Each coordinate snaps to the start, middle or end of the free area within 10 pixels, and is
// kept inside it.
QPoint snapBarPosition(const QRect& free, QPoint topLeft);

// Pop-up menu placement: 6 pixels below the anchor, aligned left (or right), 8 pixels inside the
// window, above the anchor when there is too little room below and more above.
struct PopupPlacement {
    QRect rect;
    bool above = false;
};
PopupPlacement placeMenu(const QRect& anchor, QSize menu, const QRect& window, bool alignRight);

// The map's hover tooltip: its top-left 14 pixels right of and 16 pixels below the pointer (its
// foot 16 pixels above the pointer when the pointer is within 80 pixels of the area's foot), the
// left edge kept between 8 pixels from the area's left and 230 pixels from its right.
QPointF placeHoverTip(QPointF pointer, QSizeF tip, QSizeF area);

// Tip placement: centred 8 pixels below the control (above without room), or for tool-bar
// buttons 12 pixels to the right (left without room); always 8 pixels inside the window.
QRect placeTip(const QRect& control, QSize tip, const QRect& window, bool beside);

}  // namespace corvane::board::ui
