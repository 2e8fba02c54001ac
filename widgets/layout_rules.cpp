/*
 * Computes positions and sizes from its arguments alone, keeping no state. The rectangle from
 * barFreeArea bounds a floating bar's top-left corner, not its whole area; anchoring, snapping and
 * the conversion to and from stored fractions all work inside such a rectangle. Edge arithmetic
 * follows QRect, whose right() and bottom() name the last pixel inside, hence the + 1 terms.
 */
#include "widgets/layout_rules.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvane::board::ui {

WidthRange sidebarWidthRange(int windowWidth) {
    int max = std::min(kSidebarMaxCap, static_cast<int>(std::floor(std::max(0, windowWidth) * 0.38)));
    // In a window narrower than 212 / 0.38 the maximum would fall below the minimum; the range
    // then closes on the minimum rather than becoming empty (std::clamp with min > max is
    // undefined).
    return {kSidebarMin, std::max(kSidebarMin, max)};
}

int sidebarWidth(int stored, int windowWidth) {
    WidthRange r = sidebarWidthRange(windowWidth);
    // Zero and negative stored widths both give the default, which is clamped too: a 610-pixel
    // window has the range [212, 231], so 264 becomes 231.
    return std::clamp(stored > 0 ? stored : kSidebarDefault, r.min, r.max);
}

QRect inspectorRect(QSize board) {
    const int room = std::max(0, board.width() - 2 * kInspectorMargin);
    // The clamp picks the width and the outer min keeps it on the board: 1000 wide gives 360, 700
    // gives 676 - 360 = 316, and 300 clamps to 300 but is cut to its room of 276.
    const int w = std::min(room, std::clamp(room - kMapBesideInspector, kInspectorMinWidth, kInspectorWidth));
    const int h = std::max(100, board.height() - 2 * kInspectorMargin);
    return QRect(board.width() - kInspectorMargin - w, kInspectorMargin, w, h);
}

int inspectorReserve(QSize board, bool open) { return open ? inspectorRect(board).width() + kInspectorMargin : 0; }

QRect barFreeArea(QSize board, QSize bar, const BarInsets& in, int reserve) {
    int w = board.width() - in.left - in.right - std::max(0, reserve) - bar.width();
    int h = board.height() - in.top - in.bottom - bar.height();
    // The + 1 counts corner positions. A 1000-wide board, a 200-wide bar and the default insets
    // leave 756 of travel, so x runs from 31 to 787. Without space the result is 1 x 1, which
    // keeps later clamps valid.
    return QRect(in.left, in.top, std::max(0, w) + 1, std::max(0, h) + 1);
}

std::optional<int> footRoom(int freeLeft, int freeWidth, int leftEnd, int rightStart, int minWidth) {
    const int centre = freeLeft + freeWidth / 2;
    // A centred bar grows equally both ways, so the tighter side counts twice. With centre 509,
    // leftEnd 200 and rightStart 800 the sides have 301 and 283, giving 566.
    const int room = std::min(freeWidth, 2 * std::min(centre - leftEnd - kFootGap, rightStart - kFootGap - centre));
    if (room < minWidth) return std::nullopt;
    return room;
}

QPointF placeHoverTip(QPointF pointer, QSizeF tip, QSizeF area) {
    const double x = std::max(8.0, std::min(pointer.x() + 14, area.width() - 230));
    const double y = pointer.y() > area.height() - 80 ? pointer.y() - 16 - tip.height() : pointer.y() + 16;
    return QPointF(x, y);
}

QPoint noticePosition(QSize host, QSize notice, const QList<QRect>& bars) {
    QRect r(QPoint((host.width() - notice.width()) / 2, host.height() - notice.height() - kNoticeFootGap), notice);
    // Highest bar last: lifting over one bar may bring the notice onto another above it.
    QList<QRect> sorted = bars;
    std::sort(sorted.begin(), sorted.end(), [](const QRect& a, const QRect& b) { return a.top() > b.top(); });
    // The test rectangle includes the gap, so a near miss also lifts the notice. A bar top at 700
    // puts its last row at 691, leaving rows 692 to 699 clear.
    for (const QRect& bar : sorted)
        if (r.adjusted(0, 0, 0, kNoticeBarGap).intersects(bar)) r.moveBottom(bar.top() - 1 - kNoticeBarGap);
    r.moveTop(std::max(0, r.top()));
    return r.topLeft();
}

QPoint anchoredBarPosition(QSize board, QSize bar, const BarInsets& in, int reserve, BarAnchor anchor, int margin) {
    const QRect free = barFreeArea(board, bar, in, reserve);
    const int x = free.left() + (free.width() - 1) / 2;
    const int y = anchor == BarAnchor::Top ? margin : board.height() - bar.height() - margin;
    // The free area wins over the margin: a top margin of 12 with an inset of 27 gives 27.
    return QPoint(x, std::clamp(y, free.top(), free.bottom()));
}

std::optional<QPointF> parseBarFractions(const QString& stored) {
    const QStringList parts = stored.split(QLatin1Char(','));
    if (parts.size() != 2) return std::nullopt;
    bool okX = false, okY = false;
    double x = parts[0].trimmed().toDouble(&okX);
    double y = parts[1].trimmed().toDouble(&okY);
    if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return QPointF(std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0));
}

// arg() with %1 ignores the locale, so a decimal comma cannot collide with the separator.
QString formatBarFractions(QPointF f) { return QStringLiteral("%1,%2").arg(f.x(), 0, 'f', 4).arg(f.y(), 0, 'f', 4); }

namespace {
int span(const QRect& free, bool horizontal) { return (horizontal ? free.width() : free.height()) - 1; }
}  // namespace

QPoint barPositionFromFractions(const QRect& free, QPointF f) {
    return QPoint(free.left() + static_cast<int>(std::lround(f.x() * span(free, true))),
                  free.top() + static_cast<int>(std::lround(f.y() * span(free, false))));
}

QPointF barFractionsFromPosition(const QRect& free, QPoint p) {
    int sx = span(free, true), sy = span(free, false);
    // Without travel there is nothing to divide by, and the fraction is 0.
    double x = sx > 0 ? double(p.x() - free.left()) / sx : 0.0;
    double y = sy > 0 ? double(p.y() - free.top()) / sy : 0.0;
    return QPointF(std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0));
}

QPoint snapBarPosition(const QRect& free, QPoint p) {
    auto snap = [](int v, int start, int length) {
        // Clamping first lets a drag beyond the edge snap to it. On a short span several targets
        // may be in reach; the earliest listed wins.
        v = std::clamp(v, start, start + length);
        for (int target : {start, start + length / 2, start + length})
            if (std::abs(v - target) <= kSnapDistance) return target;
        return v;
    };
    return QPoint(snap(p.x(), free.left(), span(free, true)), snap(p.y(), free.top(), span(free, false)));
}

PopupPlacement placeMenu(const QRect& anchor, QSize menu, const QRect& window, bool alignRight) {
    constexpr int kGap = 6, kInset = 8, kBottomRoom = 20, kMinRoom = 160;
    int x = alignRight ? anchor.right() + 1 - menu.width() : anchor.left();
    // The inner max keeps the clamp's bounds ordered; a menu wider than the window starts at the
    // left inset.
    x = std::clamp(x, window.left() + kInset, std::max(window.left() + kInset, window.right() + 1 - kInset - menu.width()));
    int below = window.bottom() + 1 - (anchor.bottom() + 1 + kGap) - kBottomRoom;
    int above = anchor.top() - kGap - window.top() - kInset;
    PopupPlacement out;
    int h = menu.height();
    // A tall menu stays below once it has 160 pixels there, cut to fit: 300 high with 170 below
    // becomes 170.
    if (below < std::min(kMinRoom, h) && above > below) {
        out.above = true;
        h = std::min(h, above);
        out.rect = QRect(x, anchor.top() - kGap - h, menu.width(), h);
    } else {
        h = std::max(0, std::min(h, below));
        out.rect = QRect(x, anchor.bottom() + 1 + kGap, menu.width(), h);
    }
    return out;
}

QRect placeTip(const QRect& c, QSize tip, const QRect& window, bool beside) {
    constexpr int kInset = 8;
    QRect r(QPoint(), tip);
    if (beside) {
        int x = c.right() + 1 + 12;
        if (x + tip.width() > window.right() + 1 - kInset) x = c.left() - 12 - tip.width();
        r.moveTo(x, c.top() + c.height() / 2 - tip.height() / 2);
    } else {
        int y = c.bottom() + 1 + 8;
        if (y + tip.height() > window.bottom() + 1 - kInset) y = c.top() - 8 - tip.height();
        r.moveTo(c.left() + c.width() / 2 - tip.width() / 2, y);
    }
    // Applied after the flip, so staying inside the window takes priority over the gap to the
    // control.
    r.moveLeft(std::clamp(r.left(), window.left() + kInset,
                          std::max(window.left() + kInset, window.right() + 1 - kInset - tip.width())));
    r.moveTop(
        std::clamp(r.top(), window.top() + kInset, std::max(window.top() + kInset, window.bottom() + 1 - kInset - tip.height())));
    return r;
}

}  // namespace corvane::board::ui
