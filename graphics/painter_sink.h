#pragma once
// The QPainter back end of the display list: the screen, PNG pictures and every other raster
// output draw marks through it, matching what the SVG writer writes.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>
#include <string>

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
    // Symbol pictures drawn once per device size and then copied, on whole device pixels: the
    // map paints the same few symbols hundreds of times a frame. For the screen; files keep
    // every picture as vectors where it stands.
    bool pictureRasters = false;
};
void paintDisplayList(QPainter& painter, const DisplayList& list, const PaintOptions& options);
// Draws a symbol picture's raster of the given device size into the cache the screen paints
// from (PaintOptions::pictureRasters), so its first paint only copies it. Any thread; `svgHash`
// as the picture carries it (0: hashed here).
void preparePictureRaster(const std::string& svg, std::size_t svgHash, double width, double height);
// Forgets every kept raster (benchmarks that time a first paint).
void clearPictureRasters();
// A picture of the given size in pixels; `background` a CSS colour or empty for transparent.
QImage renderImage(const DisplayList& list, int width, int height, std::string_view background = {});
// The picture as PNG bytes, or nothing when it cannot be encoded. Files are written by the
// program's one atomic writer, not here.
std::optional<QByteArray> pngBytes(const QImage& image);

}  // namespace corvane::graphics
