/*
 * Holds the line icons as a table from name to a function that builds the shape, and paints them
 * into a given rectangle. The shapes use grid coordinates, which paintIcon maps to the target, so
 * one drawing serves different sizes. The table fills itself on first use; registerIcon adds to it
 * or replaces an entry. paintIcon keeps each shape it has built, while iconShape runs the function
 * at each call. Neither table nor cache has a lock, so calls belong on one thread.
 */
#include "widgets/icons.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QGuiApplication>

#include <cmath>

#include "widgets/theme.h"

namespace corvane::board::ui {

namespace {

// The first point starts the line and the others extend it; close adds the side back to the first
// point. An empty list gives an empty path. Joined by addPath, two such lines stay separate, with
// no stroke between them.
QPainterPath poly(std::initializer_list<QPointF> pts, bool close = false) {
    QPainterPath p;
    bool first = true;
    for (auto pt : pts) {
        if (first) p.moveTo(pt);
        else p.lineTo(pt);
        first = false;
    }
    if (close) p.closeSubpath();
    return p;
}

QPainterPath circle(double cx, double cy, double r) {
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

QPainterPath rrect(double x, double y, double w, double h, double r) {
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

// Wraps a path that is only stroked; the empty fill makes paintIcon skip its filling step.
IconShape S(QPainterPath s) { return {std::move(s), {}}; }

// A static inside the function is built at the first call, so registerIcon works even from another
// file's static initialiser.
QHash<QString, std::function<IconShape()>>& registry() {
    static QHash<QString, std::function<IconShape()>> r = [] {
        QHash<QString, std::function<IconShape()>> m;
        m[QStringLiteral("close")] = [] {
            QPainterPath p = poly({{4.5, 4.5}, {13.5, 13.5}});
            p.addPath(poly({{13.5, 4.5}, {4.5, 13.5}}));
            return S(p);
        };
        m[QStringLiteral("menu")] = [] {
            QPainterPath p = poly({{3, 5}, {15, 5}});
            p.addPath(poly({{3, 9}, {15, 9}}));
            p.addPath(poly({{3, 13}, {15, 13}}));
            return S(p);
        };
        m[QStringLiteral("search")] = [] {
            QPainterPath p = circle(8, 8, 4.8);
            p.addPath(poly({{11.6, 11.6}, {15, 15}}));
            return S(p);
        };
        m[QStringLiteral("plus")] = [] {
            QPainterPath p = poly({{9, 3.5}, {9, 14.5}});
            p.addPath(poly({{3.5, 9}, {14.5, 9}}));
            return S(p);
        };
        m[QStringLiteral("tick")] = [] { return S(poly({{3.5, 9.5}, {7.2, 13}, {14.5, 5}})); };
        m[QStringLiteral("cross")] = m[QStringLiteral("close")];
        // Only fill is set: the dots are painted solid, and the empty stroke path draws nothing.
        m[QStringLiteral("more")] = [] {
            IconShape s;
            s.fill = circle(4, 9, 1.3);
            s.fill.addPath(circle(9, 9, 1.3));
            s.fill.addPath(circle(14, 9, 1.3));
            return s;
        };
        // Two columns at x 7 and 11, three rows at y 5, 9 and 13; c = 1, r = 2 gives the dot at
        // (11, 13).
        m[QStringLiteral("grip")] = [] {
            IconShape s;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 2; ++c) s.fill.addPath(circle(7 + c * 4, 5 + r * 4, 1.1));
            return s;
        };
        m[QStringLiteral("chevron-left")] = [] { return S(poly({{11, 4}, {6, 9}, {11, 14}})); };
        m[QStringLiteral("chevron-right")] = [] { return S(poly({{7, 4}, {12, 9}, {7, 14}})); };
        m[QStringLiteral("chevron-down")] = [] { return S(poly({{4.5, 7}, {9, 11.5}, {13.5, 7}})); };
        m[QStringLiteral("arrow-up")] = [] {
            QPainterPath p = poly({{9, 14.5}, {9, 3.5}});
            p.addPath(poly({{4.5, 8}, {9, 3.5}, {13.5, 8}}));
            return S(p);
        };
        m[QStringLiteral("arrow-down")] = [] {
            QPainterPath p = poly({{9, 3.5}, {9, 14.5}});
            p.addPath(poly({{4.5, 10}, {9, 14.5}, {13.5, 10}}));
            return S(p);
        };
        m[QStringLiteral("play")] = [] {
            IconShape s;
            s.stroke = poly({{5.5, 3.8}, {14, 9}, {5.5, 14.2}}, true);
            return s;
        };
        m[QStringLiteral("pause")] = [] {
            QPainterPath p = poly({{6, 4}, {6, 14}});
            p.addPath(poly({{12, 4}, {12, 14}}));
            return S(p);
        };
        // Only the top sheet is a closed outline. The lower two show just their front edges, the
        // rest being hidden by the sheet above.
        m[QStringLiteral("layers")] = [] {
            QPainterPath p = poly({{9, 2.5}, {16, 6.2}, {9, 9.9}, {2, 6.2}}, true);
            p.addPath(poly({{2, 9.4}, {9, 13.1}, {16, 9.4}}));
            p.addPath(poly({{2, 12.4}, {9, 16.1}, {16, 12.4}}));
            return S(p);
        };
        // The lids are two curves between the same end points. Halfway, the upper one reaches y =
        // (9 + 3*4 + 3*4 + 9) / 8 = 5.25, and the pupil's top is at 9 - 2.3 = 6.7, so the pupil
        // clears the lid.
        m[QStringLiteral("eye")] = [] {
            QPainterPath p;
            p.moveTo(1.8, 9);
            p.cubicTo(4.5, 4, 13.5, 4, 16.2, 9);
            p.cubicTo(13.5, 14, 4.5, 14, 1.8, 9);
            p.addPath(circle(9, 9, 2.3));
            return S(p);
        };
        // Has the lids of "eye" point for point, so switching between the two does not shift the
        // outline.
        m[QStringLiteral("eye-off")] = [] {
            QPainterPath p;
            p.moveTo(1.8, 9);
            p.cubicTo(4.5, 4, 13.5, 4, 16.2, 9);
            p.cubicTo(13.5, 14, 4.5, 14, 1.8, 9);
            p.addPath(poly({{3, 15}, {15, 3}}));
            return S(p);
        };
        m[QStringLiteral("lock")] = [] {
            QPainterPath p = rrect(3.5, 8, 11, 7.5, 1.6);
            // moveTo starts the shackle as a line of its own on the top edge of the body; without
            // it the next line would start from the rectangle's last position.
            p.moveTo(6, 8);
            p.lineTo(6, 5.8);
            p.cubicTo(6, 2.4, 12, 2.4, 12, 5.8);
            p.lineTo(12, 8);
            return S(p);
        };
        m[QStringLiteral("unlock")] = [] {
            QPainterPath p = rrect(3.5, 8, 11, 7.5, 1.6);
            p.moveTo(6, 8);
            p.lineTo(6, 5.8);
            p.cubicTo(6, 2.4, 12, 2.4, 12, 4.5);
            return S(p);
        };
        m[QStringLiteral("edit")] = [] {
            QPainterPath p = poly({{3.5, 14.5}, {4.2, 11.3}, {12, 3.5}, {14.5, 6}, {6.7, 13.8}}, true);
            p.addPath(poly({{10.5, 5}, {13, 7.5}}));
            return S(p);
        };
        m[QStringLiteral("trash")] = [] {
            QPainterPath p = poly({{3, 5}, {15, 5}});
            p.addPath(poly({{7, 5}, {7, 3}, {11, 3}, {11, 5}}));
            p.addPath(poly({{4.5, 5}, {5.3, 15}, {12.7, 15}, {13.5, 5}}));
            return S(p);
        };
        m[QStringLiteral("undo")] = [] {
            QPainterPath p = poly({{6.5, 3.5}, {3, 7}, {6.5, 10.5}});
            // Goes back to the arrow's tip, as the current position is the end of its lower barb.
            p.moveTo(3, 7);
            p.lineTo(11, 7);
            p.cubicTo(16.5, 7, 16.5, 14.5, 11, 14.5);
            p.lineTo(7, 14.5);
            return S(p);
        };
        // The mirror image of "undo": each x becomes 18 - x, so the tip at 3 moves to 15 and the
        // curve's 16.5 to 1.5.
        m[QStringLiteral("redo")] = [] {
            QPainterPath p = poly({{11.5, 3.5}, {15, 7}, {11.5, 10.5}});
            p.moveTo(15, 7);
            p.lineTo(7, 7);
            p.cubicTo(1.5, 7, 1.5, 14.5, 7, 14.5);
            p.lineTo(11, 14.5);
            return S(p);
        };
        m[QStringLiteral("command")] = [] {
            QPainterPath p = rrect(2.5, 3.5, 13, 11, 2);
            p.addPath(poly({{5.5, 7}, {7.8, 9}, {5.5, 11}}));
            p.addPath(poly({{9.5, 11}, {12.5, 11}}));
            return S(p);
        };
        m[QStringLiteral("settings")] = [] {
            QPainterPath p = circle(9, 9, 2.4);
            for (int i = 0; i < 8; ++i) {
                // Eight spokes 45 degrees apart, from the outer ring at radius 4.6 out to 6.6; i =
                // 0 runs from (13.6, 9) to (15.6, 9).
                double a = i * M_PI / 4;
                p.addPath(poly({{9 + 4.6 * std::cos(a), 9 + 4.6 * std::sin(a)}, {9 + 6.6 * std::cos(a), 9 + 6.6 * std::sin(a)}}));
            }
            p.addPath(circle(9, 9, 4.6));
            return S(p);
        };
        m[QStringLiteral("home")] = [] {
            QPainterPath p = poly({{2.5, 8.5}, {9, 3}, {15.5, 8.5}});
            p.addPath(poly({{4.5, 7}, {4.5, 15}, {13.5, 15}, {13.5, 7}}));
            return S(p);
        };
        m[QStringLiteral("file")] = [] {
            QPainterPath p = poly({{4, 2.5}, {10.5, 2.5}, {14, 6}, {14, 15.5}, {4, 15.5}}, true);
            p.addPath(poly({{10.5, 2.5}, {10.5, 6}, {14, 6}}));
            return S(p);
        };
        m[QStringLiteral("open")] = [] {
            QPainterPath p = poly({{2.5, 14.5}, {2.5, 4}, {7, 4}, {8.5, 5.5}, {14, 5.5}, {14, 8}});
            p.addPath(poly({{2.5, 14.5}, {5, 8.5}, {16, 8.5}, {13.5, 14.5}}, true));
            return S(p);
        };
        m[QStringLiteral("export")] = [] {
            QPainterPath p = poly({{9, 11}, {9, 2.5}});
            p.addPath(poly({{5.5, 6}, {9, 2.5}, {12.5, 6}}));
            p.addPath(poly({{3, 10}, {3, 15}, {15, 15}, {15, 10}}));
            return S(p);
        };
        m[QStringLiteral("share")] = [] {
            QPainterPath p = circle(13, 4.5, 2);
            p.addPath(circle(5, 9, 2));
            p.addPath(circle(13, 13.5, 2));
            // The links start just outside the circles: (6.8, 8) is about 2.06 from the centre (5,
            // 9), and the radius is 2.
            p.addPath(poly({{6.8, 8}, {11.2, 5.5}}));
            p.addPath(poly({{6.8, 10}, {11.2, 12.5}}));
            return S(p);
        };
        m[QStringLiteral("key")] = [] {
            QPainterPath p = rrect(2.5, 3, 13, 12, 2);
            p.addPath(poly({{5.5, 7}, {7, 7}}));
            p.addPath(poly({{9, 7}, {12.5, 7}}));
            p.addPath(poly({{5.5, 11}, {7, 11}}));
            p.addPath(poly({{9, 11}, {12.5, 11}}));
            return S(p);
        };
        m[QStringLiteral("brief")] = [] {
            QPainterPath p = rrect(2.5, 3, 13, 9, 1.5);
            p.addPath(poly({{9, 12}, {9, 15}}));
            p.addPath(poly({{6, 15.5}, {12, 15.5}}));
            p.addPath(poly({{7.5, 5.8}, {11, 7.5}, {7.5, 9.2}}, true));
            return S(p);
        };
        m[QStringLiteral("sidebar")] = [] {
            QPainterPath p = rrect(2.5, 3, 13, 12, 2);
            p.addPath(poly({{7, 3}, {7, 15}}));
            return S(p);
        };
        m[QStringLiteral("info")] = [] {
            QPainterPath p = circle(9, 9, 6.5);
            p.addPath(poly({{9, 8}, {9, 12.5}}));
            // Uses both parts: the ring and stem are stroked, while the dot is filled so that it
            // stays solid at its radius of 0.9.
            IconShape s{p, circle(9, 5.6, 0.9)};
            return s;
        };
        m[QStringLiteral("phase")] = [] {
            QPainterPath p = poly({{3, 9}, {15, 9}});
            p.addPath(circle(4, 9, 1.6));
            p.addPath(circle(9, 9, 1.6));
            p.addPath(circle(14, 9, 1.6));
            return S(p);
        };
        m[QStringLiteral("unit")] = [] {
            QPainterPath p = rrect(2.5, 4.5, 13, 9, 0.5);
            p.addPath(poly({{2.5, 4.5}, {15.5, 13.5}}));
            p.addPath(poly({{15.5, 4.5}, {2.5, 13.5}}));
            return S(p);
        };
        m[QStringLiteral("select")] = [] {
            return S(poly({{4, 2.5}, {4, 14.5}, {7, 11.5}, {9.2, 16}, {11, 15.2}, {8.8, 10.8}, {13, 10.8}}, true));
        };
        m[QStringLiteral("line")] = [] {
            QPainterPath p;
            p.moveTo(2.5, 14);
            p.cubicTo(6, 4, 11, 15, 15.5, 4);
            return S(p);
        };
        m[QStringLiteral("axis")] = [] {
            QPainterPath p = poly({{2.5, 12}, {11, 12}});
            p.addPath(poly({{2.5, 7}, {11, 7}}));
            p.addPath(poly({{11, 4}, {15.8, 9.5}, {11, 15}}));
            return S(p);
        };
        m[QStringLiteral("area")] = [] { return S(poly({{3, 6}, {8, 2.8}, {15, 5.5}, {14, 13}, {7, 15.2}, {2.8, 11}}, true)); };
        m[QStringLiteral("graphics")] = [] {
            QPainterPath p = rrect(2.5, 2.5, 5.5, 5.5, 1);
            p.addPath(circle(12.75, 5.25, 2.75));
            p.addPath(poly({{5.25, 10}, {8, 15.5}, {2.5, 15.5}}, true));
            p.addPath(rrect(10, 10, 5.5, 5.5, 1));
            return S(p);
        };
        m[QStringLiteral("text")] = [] {
            QPainterPath p = poly({{3.5, 5}, {3.5, 3.5}, {14.5, 3.5}, {14.5, 5}});
            p.addPath(poly({{9, 3.5}, {9, 14.5}}));
            p.addPath(poly({{6.5, 14.5}, {11.5, 14.5}}));
            return S(p);
        };
        m[QStringLiteral("ink")] = [] {
            QPainterPath p = poly({{3, 15}, {4, 11.5}, {12.5, 3}, {15, 5.5}, {6.5, 14}}, true);
            return S(p);
        };
        m[QStringLiteral("measure")] = [] {
            QPainterPath p = poly({{2, 12}, {12, 2}, {16, 6}, {6, 16}}, true);
            // Each mark starts on the long upper edge, where x + y = 14: 5.5 + 8.5, 8 + 6 and 10.5
            // + 3.5.
            p.addPath(poly({{5.5, 8.5}, {7, 10}}));
            p.addPath(poly({{8, 6}, {10, 8}}));
            p.addPath(poly({{10.5, 3.5}, {12, 5}}));
            return S(p);
        };
        m[QStringLiteral("book")] = [] {
            QPainterPath p = poly({{9, 5}, {9, 15}});
            p.addPath(poly({{9, 5}, {2.5, 3.5}, {2.5, 13.5}, {9, 15}, {15.5, 13.5}, {15.5, 3.5}}, true));
            return S(p);
        };
        m[QStringLiteral("copy")] = [] {
            QPainterPath p = rrect(6, 6, 9.5, 9.5, 1.5);
            // The rear sheet is left open and stops short of the front one, so its hidden edges
            // are not drawn through it.
            p.addPath(poly({{3, 12}, {2.5, 12}, {2.5, 2.5}, {12, 2.5}, {12, 3}}));
            return S(p);
        };
        m[QStringLiteral("map")] = [] {
            QPainterPath p = poly(
                {{2.5, 4.5}, {6.5, 2.8}, {11.5, 4.5}, {15.5, 2.8}, {15.5, 13.5}, {11.5, 15.2}, {6.5, 13.5}, {2.5, 15.2}}, true);
            p.addPath(poly({{6.5, 2.8}, {6.5, 13.5}}));
            p.addPath(poly({{11.5, 4.5}, {11.5, 15.2}}));
            return S(p);
        };
        m[QStringLiteral("globe")] = [] {
            QPainterPath p = circle(9, 9, 6.5);
            // This ellipse has the circle's vertical radius of 6.5, so the two touch at the top
            // and bottom.
            p.addEllipse(QPointF(9, 9), 2.8, 6.5);
            p.addPath(poly({{2.5, 9}, {15.5, 9}}));
            return S(p);
        };
        m[QStringLiteral("locate")] = [] {
            QPainterPath p = circle(9, 9, 4.8);
            p.addPath(circle(9, 9, 1.4));
            p.addPath(poly({{9, 1.5}, {9, 4.2}}));
            p.addPath(poly({{9, 13.8}, {9, 16.5}}));
            p.addPath(poly({{1.5, 9}, {4.2, 9}}));
            p.addPath(poly({{13.8, 9}, {16.5, 9}}));
            return S(p);
        };
        m[QStringLiteral("route")] = [] {
            QPainterPath p = circle(4.5, 13.5, 1.8);
            p.addPath(circle(13.5, 4.5, 1.8));
            // The way starts on the right edge of the first circle, 4.5 + 1.8 = 6.3, and ends on
            // the left edge of the second, 13.5 - 1.8 = 11.7.
            p.moveTo(6.3, 13.5);
            p.lineTo(11, 13.5);
            p.cubicTo(14, 13.5, 14, 9, 11, 9);
            p.lineTo(7, 9);
            p.cubicTo(4, 9, 4, 4.5, 7, 4.5);
            p.lineTo(11.7, 4.5);
            return S(p);
        };
        m[QStringLiteral("logo")] = [] {
            // Three sheets offset: the darv stack.
            QPainterPath p = rrect(2, 6, 9, 9, 1.5);
            // The two rear sheets are drawn only where they stick out: this one runs from the
            // front sheet's top edge at (5, 6) to its right edge at (11, 12), the next from this
            // one's top edge to its right edge.
            p.addPath(poly({{5, 6}, {5, 3}, {14, 3}, {14, 12}, {11, 12}}));
            p.addPath(poly({{8, 3}, {8, 1.5}, {16.5, 1.5}, {16.5, 9}, {14, 9}}));
            return S(p);
        };
        return m;
    }();
    return r;
}

}  // namespace

// Replaces the maker of a known name. Register before the icon is first painted, as paintIcon
// keeps the shape it built first. make must hold a function, since calling an empty std::function
// throws.
void registerIcon(const QString& name, std::function<IconShape()> make) { registry()[name] = std::move(make); }
bool hasIcon(const QString& name) { return registry().contains(name); }

// An unknown name gives a shape with both paths empty, not an error.
IconShape iconShape(const QString& name) {
    auto it = registry().constFind(name);
    return it == registry().constEnd() ? IconShape{} : (*it)();
}

void paintIcon(QPainter& p, const QString& name, const QRectF& rect, const QColor& colour) {
    auto it = registry().constFind(name);
    if (it == registry().constEnd()) return;
    // The maker runs at the first painting of a name; later ones reuse the shape, whatever the
    // colour or size, as it holds neither.
    static QHash<QString, IconShape> cache;
    auto c = cache.find(name);
    if (c == cache.end()) c = cache.insert(name, (*it)());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Moving comes before scaling: the other way round, the rectangle's corner would itself be
    // scaled. The pen width is scaled too, so a rectangle of twice the grid's width and height
    // doubles the line.
    p.translate(rect.topLeft());
    p.scale(rect.width() / kIconGrid, rect.height() / kIconGrid);
    QPen pen(colour, kIconStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // A brush left by the caller would fill the outlines.
    p.setBrush(Qt::NoBrush);
    p.drawPath(c->stroke);
    if (!c->fill.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(c->fill);
    }
    p.restore();
}

QIcon icon(const QString& name, const QColor& colour, int size) {
    QIcon out;
    if (!hasIcon(name)) return out;
    const qreal dpr = qApp ? qGuiApp->devicePixelRatio() : 1.0;
    auto make = [&](const QColor& c) {
        // With a size of 18 and a ratio of 2 the pixmap has 36 by 36 pixels. Once the ratio is set
        // the painter counts in logical units, so the drawing rectangle stays 18 by 18.
        QPixmap pm(QSize(size, size) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paintIcon(p, name, QRectF(0, 0, size, size), c);
        return pm;
    };
    out.addPixmap(make(colour), QIcon::Normal);
    // Before :: only namespaces, types and templates are looked up, so colour::faint is found
    // although the parameter is also named colour.
    out.addPixmap(make(colour::faint), QIcon::Disabled);
    out.addPixmap(make(colour::accent), QIcon::Normal, QIcon::On);
    return out;
}

QIcon icon(const QString& name) { return icon(name, colour::ink); }

}  // namespace corvane::board::ui
