/*
 * Draws the program icon from one set of proportions in two forms: as pixels through QPainter and
 * as SVG text. Both take the logo from the shared icon table and place it by the three ratios
 * below, so a change to a ratio moves both drawings alike. The window icon is a set of the pixel
 * drawings, one for each size.
 */
#include "widgets/app_icon.h"

#include <QPainter>
#include <QPainterPath>

#include "widgets/icons.h"
#include "widgets/theme.h"

namespace corvane::board::ui {

namespace {

// The rounded square covers the icon less a margin of 1/16, its corners 1/5 of the side, as the
// desktops' own icons are drawn; the logo sits in the middle 5/8.
constexpr double kMargin = 1.0 / 16;
constexpr double kCorner = 0.2;
constexpr double kLogo = 0.625;

}  // namespace

QImage appIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // At size 16 the margin is 1, the side 14 and the corner radius 2.8; the logo is 10 wide and
    // starts at 3.
    const double side = size * (1 - 2 * kMargin);
    const QRectF square(size * kMargin, size * kMargin, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(colour::accent);
    p.drawRoundedRect(square, side * kCorner, side * kCorner);
    const double logo = size * kLogo;
    paintIcon(p, QStringLiteral("logo"), QRectF((size - logo) / 2, (size - logo) / 2, logo, logo), Qt::white);
    p.end();
    return image;
}

QString appIconSvg() {
    // The logo's paths, placed and scaled as appIconImage places them, on a 256-unit canvas.
    constexpr double canvas = 256;
    // On this canvas the side is 224, the logo 160 and its offset 48; unit turns one step of the
    // icon grid into canvas units.
    const double side = canvas * (1 - 2 * kMargin), logo = canvas * kLogo, offset = (canvas - logo) / 2;
    const double unit = logo / kIconGrid;
    auto n = [](double v) { return QString::number(v, 'f', 2); };
    auto pathData = [&](const QPainterPath& path) {
        QString d;
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            const QString xy = n(offset + e.x * unit) + QLatin1Char(' ') + n(offset + e.y * unit);
            switch (e.type) {
                case QPainterPath::MoveToElement: d += QStringLiteral(" M") + xy; break;
                case QPainterPath::LineToElement: d += QStringLiteral(" L") + xy; break;
                // A cubic is stored as one CurveToElement and two CurveToDataElements, so the
                // letter C is written once and the other two points follow it bare.
                case QPainterPath::CurveToElement: d += QStringLiteral(" C") + xy; break;
                case QPainterPath::CurveToDataElement: d += QLatin1Char(' ') + xy; break;
            }
        }
        return d.trimmed();
    };
    const IconShape shape = iconShape(QStringLiteral("logo"));
    QString body = QStringLiteral(
                       " <path d=\"%1\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"%2\" "
                       "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n")
                       .arg(pathData(shape.stroke), n(kIconStroke * unit));
    if (!shape.fill.isEmpty()) body += QStringLiteral(" <path d=\"%1\" fill=\"#ffffff\"/>\n").arg(pathData(shape.fill));
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
               " <rect x=\"%1\" y=\"%1\" width=\"%2\" height=\"%2\" rx=\"%3\" fill=\"%4\"/>\n%5</svg>\n")
        .arg(n(canvas * kMargin), n(side), n(side * kCorner), colour::accent.name(), body);
}

QIcon appIcon() {
    QIcon icon;
    // QPixmap needs the QGuiApplication to exist, so call this after it is created.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(appIconImage(size)));
    return icon;
}

}  // namespace corvane::board::ui
