#pragma once
// The icon registry: small line drawings on an 18 x 18 grid, stroked in the current text colour
// with a 1.6 pen and round caps and joins. Any part of the program may add names; an unregistered
// name draws nothing.

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QString>

#include <functional>

class QPainter;
class QRectF;

namespace corvane::board::ui {

inline constexpr double kIconGrid = 18.0;
inline constexpr double kIconStroke = 1.6;  // in grid units

// A drawing on the 18-unit grid. Closed shapes that should be filled set `filled`.
struct IconShape {
    QPainterPath stroke;
    QPainterPath fill;
};

void registerIcon(const QString& name, std::function<IconShape()> make);
bool hasIcon(const QString& name);
// The drawing of a registered icon; empty paths for an unknown name.
IconShape iconShape(const QString& name);
// Draws the icon scaled into the rectangle; nothing for an unknown name.
void paintIcon(QPainter& p, const QString& name, const QRectF& rect, const QColor& colour);
// An icon for buttons, with the normal, active and disabled colours.
QIcon icon(const QString& name, const QColor& colour, int size = 18);
QIcon icon(const QString& name);

}  // namespace corvane::board::ui
