#pragma once
// Board pictures: the base map reduced to a snapshot, with the marks of one phase drawn over it,
// turned into pixels with QPainter through the same display list the map view paints. Also the
// picture utilities every picture export shares (encoding, the marking box, cut text).
//
// Safe on any thread: everything is drawn into QImages, the symbol source is the caller's.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "board/board.h"
#include "brief/exporters.h"
#include "brief/snapshot_layout.h"
#include "map/view/base_map.h"
#include "map/view/base_map_kinds.h"
#include "map/view/projection.h"

class QPainter;
class QFont;

namespace corvane::brief {

inline constexpr std::string_view kDefaultBackground = "#eceef1";
inline constexpr std::string_view kMarkingColour = "#c8372d";
inline constexpr std::string_view kHaloColour = "#f7f8f7";

// The snapshot of a base map for the bounds and size asked for. Training area, picture maps and
// "No map" answer with their own pictures; any other map (the real map) is rendered off screen by
// a second engine instance of the layout's size, taken when the engine is idle or at the time
// limit (6 s up to 400 px wide, else 20 s), engine errors ignored.
// Without requested bounds, a rendered map frames the board's marks, else the area of a
// 1280 × 896 view at the board's saved view, else its own home area.
map::BaseSnapshot takeSnapshot(const map::BaseMap& map, const map::SnapshotOptions& options, const board::Board* board = nullptr);

struct PictureOptions {
    bool labels = true;   // labels and attribution of the snapshot
    bool marking = true;  // the marking banner
};

// The board picture of one phase over a snapshot for a flat projection, at `ratio` device pixels
// per projection pixel. Throws ExportError("The picture could not be drawn.") on failure.
QImage boardPicture(const board::Board& board, const std::string& phaseId, const map::BaseSnapshot& snapshot,
                    const map::Projection& projection, double ratio, const graphics::PointSymbolSource* symbols,
                    const PictureOptions& options = {});

// The marking banner centred at the top of a picture `width` projection pixels wide; nothing
// when the board has no marking text.
void paintMarking(QPainter& painter, const board::Board& board, double width);

// One snapshot for every phase of an export: the frame renderer of the context for a flat
// projection and a pixel ratio.
class FrameRenderer {
public:
    FrameRenderer(const ExportContext& context, const map::Projection& projection, double ratio);
    // With a snapshot already taken (the map's default one, for an export without a view).
    FrameRenderer(const ExportContext& context, const map::Projection& projection, double ratio, map::BaseSnapshot snapshot);
    QImage frame(const std::string& phaseId, const PictureOptions& options = {}) const;
    const map::BaseSnapshot& snapshot() const { return snapshot_; }

private:
    const ExportContext* context_;
    map::Projection projection_;
    double ratio_;
    map::BaseSnapshot snapshot_;
};

// The board's own base map when its kind opens at once; the "No map" fallback when it fails or
// would answer only later (a later answer is dropped, never written into a finished caller).
map::BaseMapPtr openBaseMapNow(const board::Board& board, const map::BaseMapKindRegistry::Log& log = {});

// The view bounds of a context: the projection's when there is one, else the base map's.
geo::Bounds viewBounds(const ExportContext& context);

// Encodings; throw ExportError with the sentence the planner sees.
QByteArray pngData(const QImage& image);                   // "The picture could not be saved."
QByteArray jpegData(const QImage& image, double quality);  // "JPEG encoding is unavailable."
// A white surface of a size in device pixels ("This device could not create the picture.").
QImage whiteSurface(int width, int height);

// The Geist family at a weight and pixel size.
QFont pictureFont(int weight, double pixelSize);
// Text cut with "…" to a width in the font.
QString cutText(const QString& text, const QFont& font, double width);

}  // namespace corvane::brief
