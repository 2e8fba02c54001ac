/*
 * Turns one phase of a board into pixels in two steps. takeSnapshot first reduces the base map to
 * a flat picture, either through the map's own snapshot function or by running an off-screen
 * engine. boardPicture then paints that picture, its grid and labels, the marks and the two text
 * boxes, in that order and through one projection, so that they line up. It applies the pixel
 * ratio as the painter's scale, which lets the paint helpers work in projection pixels.
 * FrameRenderer holds one snapshot so that several phases can share it.
 */
#include "brief/board_picture.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

#include "graphics/display_list.h"
#include "graphics/painter_sink.h"
#include "map/engine/map_instance.h"
#include "map/world_style.h"
#include "map/view/base_map_kinds.h"
#include "map/view/mark_overlay_model.h"

namespace corvane::brief {

namespace {

// Tries the checked text first, then the fallback, then opaque black, so a caller gets a usable
// colour even when neither string parses. Alpha is clamped to 0..1 before scaling: 0.5 gives
// 127.5, which rounds to 128.
QColor colour(std::string_view css, std::string_view fallback) {
    const std::string checked = graphics::checkedColour(css, fallback);
    auto c = graphics::parseColour(checked);
    if (!c) c = graphics::parseColour(fallback);
    if (!c) return QColor(0, 0, 0);
    return QColor(c->r, c->g, c->b, static_cast<int>(std::lround(255 * std::clamp(c->a, 0.0, 1.0))));
}

// Bounds are ordered west, south, east, north, so b[0], b[3] is the north-west corner and b[2],
// b[1] the south-east one.
QRectF projectedRect(const map::Projection& p, const geo::Bounds& b) {
    const geo::Point nw = p.project({b[0], b[3]}), se = p.project({b[2], b[1]});
    return QRectF(QPointF(nw[0], nw[1]), QPointF(se[0], se[1])).normalized();
}

// Gives a null image when the prefix or comma is missing or the bytes cannot be decoded; paintBase
// turns that into an ExportError. The media type before the comma is not read, as Qt detects the
// format from the bytes.
QImage decodeDataUrl(const std::string& url) {
    const auto comma = url.find(',');
    if (url.rfind("data:", 0) != 0 || comma == std::string::npos) return {};
    // fromRawData wraps the string's memory without copying it, so url has to stay alive until
    // fromBase64 has produced its own array.
    const QByteArray bytes =
        QByteArray::fromBase64(QByteArray::fromRawData(url.data() + comma + 1, static_cast<int>(url.size() - comma - 1)));
    QImage img;
    img.loadFromData(bytes);
    return img;
}

void paintLabel(QPainter& q, const map::SnapshotLabel& l, const geo::Point& at) {
    QFont f = pictureFont(l.weight, l.size);
    f.setItalic(l.italic);
    const QColor fill = colour(l.colour, "#55565c");
    // The translation and rotation below belong to this label alone; without the matching restore
    // they would add up from one label to the next.
    q.save();
    q.translate(at[0], at[1]);
    if (l.rot != 0 && std::isfinite(l.rot)) q.rotate(l.rot);
    if (l.dot) {
        q.setPen(Qt::NoPen);
        q.setBrush(fill);
        q.drawEllipse(QPointF(0, 0), 1.8, 1.8);
    }
    const QString text = QString::fromStdString(l.text);
    const QFontMetricsF m(f);
    // A spot height's text stands on a baseline 3.5 px below its dot; other names are centred.
    const QPointF origin = l.dot ? QPointF(5, 3.5) : QPointF(-m.horizontalAdvance(text) / 2, 0.35 * l.size);
    // The text becomes a path so that it can be stroked as well as filled. The 3 px halo goes down
    // first and the fill covers its inner half, leaving about 1.5 px showing around the letters;
    // the other order would eat into them.
    QPainterPath path;
    path.addText(origin, f, text);
    q.setBrush(Qt::NoBrush);
    q.setPen(QPen(colour(kHaloColour, kHaloColour), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    q.drawPath(path);
    q.setPen(Qt::NoPen);
    q.setBrush(fill);
    q.drawPath(path);
    q.restore();
}

void paintBase(QPainter& q, const map::BaseSnapshot& s, const map::Projection& p) {
    const QRectF rect = projectedRect(p, s.bounds);
    switch (s.kind) {
        case map::BaseSnapshot::Kind::Colour: q.fillRect(rect, colour(s.background, map::kNoMapBackground)); break;
        case map::BaseSnapshot::Kind::Svg: {
            QSvgRenderer svg(QByteArray::fromStdString(s.svg));
            if (!svg.isValid()) throw ExportError("The picture could not be drawn.");
            // The drawing has to fill the projected rectangle exactly, even if that stretches it,
            // because the marks are placed by the same projection. Keeping the aspect would shift
            // the map under them.
            svg.setAspectRatioMode(Qt::IgnoreAspectRatio);
            svg.render(&q, rect);
            break;
        }
        case map::BaseSnapshot::Kind::Image: {
            const QImage img = decodeDataUrl(s.dataUrl);
            if (img.isNull()) throw ExportError("The picture could not be drawn.");
            q.drawImage(rect, img);
            break;
        }
    }
}

// Each grid line is projected at its two ends only, on the edges of the snapshot's bounds, and
// drawn straight between them.
void paintGrid(QPainter& q, const map::EdgeGridLabels& g, const geo::Bounds& b, const map::Projection& p) {
    QPainterPath path;
    for (const auto& e : g.eastings) {
        const geo::Point a = p.project({e.lon, b[3]}), z = p.project({e.lon, b[1]});
        path.moveTo(a[0], a[1]);
        path.lineTo(z[0], z[1]);
    }
    for (const auto& n : g.northings) {
        const geo::Point a = p.project({b[0], n.lat}), z = p.project({b[2], n.lat});
        path.moveTo(a[0], a[1]);
        path.lineTo(z[0], z[1]);
    }
    q.setBrush(Qt::NoBrush);
    // A width outside the open range 0 to 20, or one that is not a number, falls back to 0.9.
    q.setPen(QPen(colour(g.colour, "#b9c8e2"), g.width > 0 && g.width < 20 ? g.width : 0.9));
    q.drawPath(path);
}

void paintAttribution(QPainter& q, const std::string& text, double width, double height) {
    if (text.empty()) return;
    // The box width is estimated from the character count, not measured. Twenty characters give
    // 5.2 * 20 + 12 = 116, so in a picture 800 wide the box runs from 678 to 794. Longer text
    // stops at width - 12 and is cut below to fit.
    const double boxW = std::min(width - 12, 5.2 * static_cast<double>(QString::fromStdString(text).size()) + 12);
    const QRectF box(width - 6 - boxW, height - 22, boxW, 16);
    q.setPen(Qt::NoPen);
    q.setBrush(QColor(255, 255, 255, static_cast<int>(std::lround(0.85 * 255))));
    q.drawRoundedRect(box, 3, 3);
    const QFont f = pictureFont(400, 10);
    q.setFont(f);
    q.setPen(colour("#55565c", "#55565c"));
    const QString t = cutText(QString::fromStdString(text), f, boxW - 10);
    const QFontMetricsF m(f);
    q.drawText(QPointF(width - 12 - m.horizontalAdvance(t), box.center().y() + 0.35 * 10), t);
}

map::BaseSnapshot engineSnapshot(const map::BaseMap& base, const SnapshotLayout& layout) {
    map::engine::MapOptions o;
    o.width = layout.width;
    o.height = layout.height;
    o.pixelRatio = layout.scale;
    // The style is set once the schemes it needs are in place, so no tile is asked for before.
    map::engine::Camera camera;
    camera.lon = layout.centre[0];
    camera.lat = layout.centre[1];
    camera.zoom = layout.zoom;
    o.camera = camera;
    map::engine::MapInstance engine(o);
    // Schemes must be registered before setStyle, which is what starts the requests that use them.
    if (base.installSchemes) base.installSchemes(engine);
    std::string error;
    engine.setStyle(base.style, &error);  // a style the engine cannot read draws its background only
    engine.waitForIdle(layout.width <= 400 ? 6000 : 20000);
    map::BaseSnapshot s;
    s.kind = map::BaseSnapshot::Kind::Image;
    s.background = std::string(map::kNoMapBackground);
    // The rendered image is packed as a data URL so that it takes the same path as other image
    // snapshots: paintBase decodes it again, and it can be written into a file as text.
    const QByteArray jpeg = jpegData(engine.image(), 0.86);
    s.dataUrl = "data:image/jpeg;base64," + jpeg.toBase64().toStdString();
    // Size is in device pixels here: a layout 1280 wide at scale 2 records 2560. The bounds are
    // the layout's, since those are what the image covers.
    s.width = layout.width * layout.scale;
    s.height = layout.height * layout.scale;
    s.bounds = layout.bounds;
    s.attribution = base.attribution;
    s.maxZoom = layout.maxZoom;
    return s;
}

}  // namespace

// The fonts are loaded before the family is named, so that Geist can be found. Sizes are rounded
// to whole pixels, at least 1, so 11.5 becomes 12.
QFont pictureFont(int weight, double pixelSize) {
    graphics::loadPictureFonts();
    QFont f(QStringLiteral("Geist"));
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    return f;
}

QString cutText(const QString& text, const QFont& font, double width) {
    const QFontMetricsF m(font);
    return m.elidedText(text, Qt::ElideRight, std::max(0.0, width));
}

QByteArray pngData(const QImage& image) {
    auto bytes = graphics::pngBytes(image);
    if (!bytes) throw ExportError("The picture could not be saved.");
    return *bytes;
}

QByteArray jpegData(const QImage& image, double quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(static_cast<int>(std::lround(quality * 100)));
    // The order matters: the buffer is opened, then written, and only then are the bytes
    // inspected. JPEG has no alpha, hence the RGB32 copy. The result must begin with the JPEG
    // start marker FF D8, so a writer that reports success without real output is still caught.
    if (!buffer.open(QIODevice::WriteOnly) || !writer.write(image.convertToFormat(QImage::Format_RGB32)) || bytes.size() < 4 ||
        static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xD8)
        throw ExportError("JPEG encoding is unavailable.");
    return bytes;
}

QImage whiteSurface(int width, int height) {
    // At the limit of 16384 on both sides, four bytes per pixel already come to 1 GiB, so the
    // allocation can still fail and isNull is checked afterwards.
    if (width < 1 || height < 1 || width > 16384 || height > 16384)
        throw ExportError("This device could not create the picture.");
    QImage img(width, height, QImage::Format_RGB32);
    if (img.isNull()) throw ExportError("This device could not create the picture.");
    img.fill(Qt::white);
    return img;
}

namespace {

geo::Bounds defaultBounds(const map::BaseMap& base, const board::Board* board) {
    if (board) {
        const geo::Bounds marks = map::markBounds(*board);
        // The box of 0.05 around zero counts as "no marks" only when the item list is empty too;
        // items that really span that box are still framed.
        const bool noMarks = marks == geo::Bounds{-0.05, -0.05, 0.05, 0.05} && board::BoardView(*board).items().empty();
        // The marks, framed as the real map frames them (a margin, a least size, an aspect).
        if (!noMarks) return map::world::frameBounds(marks);
        if (const auto view = board::BoardView(*board).view(); view && view->centre())
            return geo::Viewport(geo::View{*view->centre(), view->zoom()}, 1280, 896).bounds();
    }
    return base.homeBounds();
}

}  // namespace

map::BaseSnapshot takeSnapshot(const map::BaseMap& base, const map::SnapshotOptions& options, const board::Board* board) {
    // A map with its own snapshot function receives the options untouched, and the board is not
    // consulted.
    if (base.snapshot) return base.snapshot(options);
    SnapshotRequest r;
    r.bounds = options.bounds;
    r.width = options.width > 0 ? options.width : 1280;
    // A height that is not positive stays unset in the request, leaving it to snapshotLayout.
    if (options.height > 0) r.height = options.height;
    r.scale = options.pixelRatio;
    // Bounds count as given only when east is greater than west; an empty box asks for the default
    // area.
    const geo::Bounds b = options.bounds[2] > options.bounds[0] ? options.bounds : defaultBounds(base, board);
    return engineSnapshot(base, snapshotLayout(b, r));
}

void paintMarking(QPainter& q, const board::Board& board, double width) {
    const auto marking = board::BoardView(board).marking();
    if (!marking || marking->text().empty()) return;
    const QString text = QString::fromStdString(std::string(marking->text())).toUpper();
    // Measured after upper-casing, which can change the length. Ten characters give 7.4 * 10 + 28
    // = 102, so in a picture 800 wide the box runs from 349 to 451.
    const double boxW = std::min(width - 16, 7.4 * text.size() + 28);
    const QRectF box((width - boxW) / 2, 8, boxW, 22);
    q.save();
    q.setRenderHint(QPainter::Antialiasing);
    q.setPen(Qt::NoPen);
    q.setBrush(colour(marking->colour().value_or(kMarkingColour), kMarkingColour));
    q.drawRoundedRect(box, 4, 4);
    QFont f = pictureFont(600, 11.5);
    // Spacing is set before the text is cut and measured, so both include it; otherwise the text
    // would sit off centre.
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.08 * 11.5);
    const QString shown = cutText(text, f, boxW - 12);
    const QFontMetricsF m(f);
    q.setFont(f);
    q.setPen(Qt::white);
    q.drawText(QPointF(box.center().x() - m.horizontalAdvance(shown) / 2, box.center().y() + 0.35 * 11.5), shown);
    q.restore();
}

QImage boardPicture(const board::Board& board, const std::string& phaseId, const map::BaseSnapshot& snap,
                    const map::Projection& projection, double ratio, const graphics::PointSymbolSource* symbols,
                    const PictureOptions& options) {
    const double w = projection.width(), h = projection.height();
    const int pw = static_cast<int>(std::lround(w * ratio)), ph = static_cast<int>(std::lround(h * ratio));
    if (pw < 1 || ph < 1 || pw > 16384 || ph > 16384 || !std::isfinite(ratio))
        throw ExportError("The picture could not be drawn.");
    QImage img(pw, ph, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) throw ExportError("The picture could not be drawn.");
    img.fill(colour(snap.background, kDefaultBackground));
    QPainter q(&img);
    q.setRenderHint(QPainter::Antialiasing);
    q.setRenderHint(QPainter::SmoothPixmapTransform);
    q.scale(ratio, ratio);
    // The snapshot may cover more ground than the projection shows, so drawing is clipped to the
    // picture.
    q.setClipRect(QRectF(0, 0, w, h));
    paintBase(q, snap, projection);
    if (snap.grid) paintGrid(q, *snap.grid, snap.bounds, projection);
    if (options.labels)
        for (const auto& l : snap.labels) paintLabel(q, l, projection.project(l.at));
    map::MarkOverlayModel overlay;
    map::OverlayInput input;
    input.board = board;
    input.phase = phaseId;
    input.projection = projection;
    input.symbols = symbols;
    overlay.update(input);
    // Nodes are painted in the model's order, later ones on top. Save and restore keep one node's
    // opacity and painter state from reaching the next.
    for (const map::OverlayNode& n : overlay.nodes()) {
        q.save();
        q.setOpacity(n.opacity);
        graphics::paintDisplayList(q, n.picture);
        q.restore();
    }
    q.setOpacity(1);
    if (options.labels) paintAttribution(q, snap.attribution, w, h);
    if (options.marking) paintMarking(q, board, w);
    // The painter must let go of the image before it is returned.
    q.end();
    return img;
}

map::BaseMapPtr openBaseMapNow(const board::Board& board, const map::BaseMapKindRegistry::Log& log) {
    // The holder is shared with the callback because an answer may come after this function has
    // returned. The first map to arrive is kept. Once the result has been copied out, the holder
    // is filled, so a late callback finds it taken and changes nothing.
    auto holder = std::make_shared<map::BaseMapPtr>();
    map::baseMapKinds().open(
        board,
        [holder](map::OpenResult r) {
            if (!*holder) *holder = r.map;
        },
        log);
    auto found = *holder;
    *holder = map::noMap(board);  // anything answering after now lands here and is dropped
    return found ? found : map::noMap(board);
}

geo::Bounds viewBounds(const ExportContext& c) {
    if (c.projection) return projectionBounds(*c.projection);
    return c.basemap ? c.basemap->homeBounds() : geo::Bounds{-0.05, -0.05, 0.05, 0.05};
}

// Only the address of the context is kept, so the context must outlive the renderer. Bounds and
// size come from the projection, so the snapshot matches the frames drawn over it.
FrameRenderer::FrameRenderer(const ExportContext& context, const map::Projection& projection, double ratio)
    : context_(&context), projection_(projection), ratio_(ratio) {
    if (!context.basemap) throw ExportError("The map could not be opened.");
    map::SnapshotOptions o;
    o.bounds = projectionBounds(projection);
    o.width = projection.width();
    o.height = projection.height();
    o.pixelRatio = ratio;
    snapshot_ = takeSnapshot(*context.basemap, o);
}

FrameRenderer::FrameRenderer(const ExportContext& context, const map::Projection& projection, double ratio,
                             map::BaseSnapshot snapshot)
    : context_(&context), projection_(projection), ratio_(ratio), snapshot_(std::move(snapshot)) {}

// The board and symbols are read from the context at each call, while the snapshot stays the one
// from construction.
QImage FrameRenderer::frame(const std::string& phaseId, const PictureOptions& options) const {
    return boardPicture(context_->board, phaseId, snapshot_, projection_, ratio_, context_->symbols, options);
}

}  // namespace corvane::brief
