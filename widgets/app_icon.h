#pragma once
// The program's own icon: the darv stack of the logo, drawn in white on a rounded square of the
// accent colour. One drawing for the window, the desktop's menu and the installed icon theme.

#include <QIcon>
#include <QImage>
#include <QString>

namespace corvane::board::ui {

// The icon as a square picture of `size` pixels, transparent outside the rounded square.
QImage appIconImage(int size);
// The same drawing as SVG text (the theme's scalable icon).
QString appIconSvg();
// Every usual size, for the window.
QIcon appIcon();

}  // namespace corvane::board::ui
