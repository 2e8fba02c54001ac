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

struct PaintOptions {
    // Text from kept pictures at the painter's scale instead of outlines: much faster, within a
    // fraction of a pixel of the outlines. For the screen; files keep outlines.
    bool textSprites = false;
    // Dense polylines drawn without the vertices that lie within a quarter of a device pixel of
    // the rest. For the screen.
    bool simplifyPaths = false;
};
void paintDisplayList(QPainter& painter, const DisplayList& list, const PaintOptions& options);
// A picture of the given size in pixels; `background` a CSS colour or empty for transparent.
QImage renderImage(const DisplayList& list, int width, int height, std::string_view background = {});
// Writes a PNG; false with a message when it cannot.
bool writePng(const QImage& image, const QString& path, QString* error = nullptr);

}  // namespace corvane::graphics
