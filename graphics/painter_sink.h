#pragma once
// The QPainter back end of the display list: the screen, PNG pictures and every other raster
// output draw marks through it, matching what the SVG writer writes.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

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
// The picture as PNG bytes, or nothing when it cannot be encoded. Files are written by the
// program's one atomic writer, not here.
std::optional<QByteArray> pngBytes(const QImage& image);

}  // namespace corvane::graphics
