#pragma once
// The QPainter back end of the display list: the screen, PNG pictures and every other raster
// output draw marks through it, matching what the SVG writer writes.

#include <QImage>
#include <QString>

#include "graphics/display_list.h"

class QPainter;

namespace corvane::graphics {

// Loads the Geist fonts from the program's resources once; false when they are missing.
bool loadPictureFonts();

void paintDisplayList(QPainter& painter, const DisplayList& list);
// The same for a screen that paints the same symbols again and again (the map): each symbol
// picture is drawn once per device size and then copied, on whole device pixels. Exports keep
// paintDisplayList, which draws every picture as vectors where it stands.
void paintDisplayListCached(QPainter& painter, const DisplayList& list);
// A picture of the given size in pixels; `background` a CSS colour or empty for transparent.
QImage renderImage(const DisplayList& list, int width, int height, std::string_view background = {});
// Writes a PNG; false with a message when it cannot.
bool writePng(const QImage& image, const QString& path, QString* error = nullptr);

}  // namespace corvane::graphics
