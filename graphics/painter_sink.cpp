#include "graphics/painter_sink.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QBuffer>
#include <QSvgRenderer>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace corvane::graphics {

namespace {

QColor colourOf(std::string_view css, double opacity = 1) {
    auto c = parseColour(css);
    if (!c) return QColor(16, 16, 18, static_cast<int>(std::lround(255 * opacity)));
    return QColor(c->r, c->g, c->b, static_cast<int>(std::lround(255 * std::clamp(c->a * opacity, 0.0, 1.0))));
}

QPointF qp(const Point& p) { return {p[0], p[1]}; }

QPainterPath toPath(const PathData& d) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);  // SVG's default, nonzero
    for (const Segment& s : d.segs) {
        switch (s.kind) {
            case Segment::Move: path.moveTo(qp(s.p)); break;
            case Segment::Line: path.lineTo(qp(s.p)); break;
            case Segment::Quad: path.quadTo(qp(s.c1), qp(s.p)); break;
            case Segment::Cubic: path.cubicTo(qp(s.c1), qp(s.c2), qp(s.p)); break;
            case Segment::Close: path.closeSubpath(); break;
        }
    }
    return path;
}

QString family() {
    static const QString name = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Geist-Regular.ttf"));
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Geist-Medium.ttf"));
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Geist-SemiBold.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("sans-serif") : families.first();
    }();
    return name;
}

// Glyph outlines are taken at a fixed pixel size and scaled, because QFont pixel sizes are whole
// numbers and picture text sizes are not.
constexpr double kGlyphSize = 100;

QPainterPath textPath(const std::string& text, double size, int weight) {
    QFont font(family());
    font.setPixelSize(static_cast<int>(kGlyphSize));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    const QString s = QString::fromStdString(text);
    QPainterPath glyphs;
    glyphs.addText(0, 0, font, s);
    const double width = QFontMetricsF(font).horizontalAdvance(s);
    QTransform t;
    const double k = size / kGlyphSize;
    t.scale(k, k);
    // Centred on the anchor: half the advance to the left, the baseline 0.35 em below.
    t.translate(-width / 2, kTextCentreShift * kGlyphSize);
    return t.map(glyphs);
}

void paintItems(QPainter& p, const std::vector<Item>& items);

void paintPath(QPainter& p, const Item& it) {
    const PathStyle& s = it.style;
    const QPainterPath path = toPath(it.path);
    p.save();
    p.setOpacity(p.opacity() * s.opacity);
    if (!s.fill.empty()) p.fillPath(path, colourOf(s.fill, s.fillOpacity));
    if (!s.stroke.empty() && s.strokeWidth > 0) {
        QPen pen(colourOf(s.stroke), s.strokeWidth);
        pen.setCapStyle(s.cap == Cap::Round ? Qt::RoundCap : s.cap == Cap::Square ? Qt::SquareCap : Qt::FlatCap);
        pen.setJoinStyle(s.join == Join::Round ? Qt::RoundJoin : s.join == Join::Bevel ? Qt::BevelJoin : Qt::MiterJoin);
        pen.setMiterLimit(4);  // SVG's default mitre limit
        const std::vector<double> dash = effectiveDash(it.path, s.dash);
        if (!dash.empty()) {
            // QPen dashes are in pen widths, and a zero-length dash draws nothing where SVG draws
            // a dot under round caps: give it a hair of length.
            QList<qreal> pattern;
            for (double d : dash) pattern.push_back(std::max(d / s.strokeWidth, 1e-3));
            pen.setDashPattern(pattern);
        }
        p.strokePath(path, pen);
    }
    p.restore();
}

void paintText(QPainter& p, const Item& it) {
    const TextStyle& s = it.textStyle;
    if (it.text.empty()) return;
    p.save();
    p.translate(it.at[0], it.at[1]);
    if (s.rot != 0) p.rotate(s.rot);
    const QPainterPath path = textPath(it.text, s.size, s.weight);
    if (s.halo > 0) {
        QPen halo(Qt::white, s.halo, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.strokePath(path, halo);
    }
    p.fillPath(path, colourOf(s.fill));
    p.restore();
}

// Symbol pictures drawn at one device size, kept per thread: the map paints the same few
// symbols hundreds of times a frame, and parsing the SVG each time costs far more than drawing.
struct RasterKey {
    std::size_t svg;
    int width, height;  // device pixels
    bool operator==(const RasterKey&) const = default;
};
struct RasterKeyHash {
    std::size_t operator()(const RasterKey& k) const { return k.svg ^ (std::size_t(k.width) << 20) ^ std::size_t(k.height); }
};
constexpr std::size_t kRasterLimit = 4000;
constexpr int kRasterMaxSide = 512;  // larger pictures are drawn as vectors

const QImage* rasterPicture(const Embedded& e, int width, int height) {
    thread_local std::unordered_map<RasterKey, QImage, RasterKeyHash> cache;
    const RasterKey key{(e.svgHash ? e.svgHash : std::hash<std::string>{}(e.svg)) ^ e.svg.size(), width, height};
    auto it = cache.find(key);
    if (it != cache.end()) return &it->second;
    QSvgRenderer renderer(QByteArray::fromStdString(e.svg));
    if (!renderer.isValid()) return nullptr;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter q(&image);
        q.setRenderHint(QPainter::Antialiasing);
        renderer.render(&q, QRectF(0, 0, width, height));
    }
    if (cache.size() >= kRasterLimit) cache.clear();
    return &cache.emplace(key, std::move(image)).first->second;
}

// Set while painting for a screen (paintDisplayListCached).
thread_local bool rasterPictures = false;

void paintPicture(QPainter& p, const Item& it) {
    const Embedded& e = it.picture;
    const QRectF target(e.x - e.ax * e.scale, e.y - e.ay * e.scale, e.width * e.scale, e.height * e.scale);
    const QTransform t = p.deviceTransform();
    // Only a plain scale and shift keeps a raster exact; anything else is drawn as vectors.
    if (rasterPictures && t.type() <= QTransform::TxScale && t.m11() > 0 && t.m11() == t.m22()) {
        const QRectF device = t.mapRect(target);
        const int w = static_cast<int>(std::lround(device.width())), h = static_cast<int>(std::lround(device.height()));
        if (w > 0 && h > 0 && w <= kRasterMaxSide && h <= kRasterMaxSide) {
            if (const QImage* image = rasterPicture(e, w, h)) {
                const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
                // Set and put back by hand: save() and restore() copy the whole painter state,
                // which costs more than the copy of a small picture.
                const QTransform world = p.worldTransform();
                const double opacity = p.opacity();
                p.setOpacity(opacity * it.opacity);
                // Whole device pixels, so the cached picture is copied, not resampled.
                p.setWorldTransform(QTransform());
                p.drawImage(QRectF(std::round(device.x()) / dpr, std::round(device.y()) / dpr, w / dpr, h / dpr), *image);
                p.setWorldTransform(world);
                p.setOpacity(opacity);
            }
            return;
        }
    }
    QSvgRenderer renderer(QByteArray::fromStdString(e.svg));
    if (!renderer.isValid()) return;
    p.save();
    p.setOpacity(p.opacity() * it.opacity);
    renderer.render(&p, target);
    p.restore();
}

void paintGroup(QPainter& p, const Item& it) {
    if (it.opacity >= 1) {
        paintItems(p, it.children);
        return;
    }
    // Group opacity applies to the group as a whole, as in SVG: draw it on a layer first.
    const QRect device = p.viewport();
    QImage layer(device.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHints(p.renderHints());
        lp.setTransform(p.transform());
        paintItems(lp, it.children);
    }
    p.save();
    p.resetTransform();
    p.setOpacity(p.opacity() * it.opacity);
    p.drawImage(0, 0, layer);
    p.restore();
}

void paintItems(QPainter& p, const std::vector<Item>& items) {
    for (const Item& it : items) {
        switch (it.kind) {
            case Item::Path: paintPath(p, it); break;
            case Item::Text: paintText(p, it); break;
            case Item::Picture: paintPicture(p, it); break;
            case Item::Group: paintGroup(p, it); break;
        }
    }
}

}  // namespace

bool loadPictureFonts() { return family() != QStringLiteral("sans-serif"); }

void paintDisplayList(QPainter& painter, const DisplayList& list) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    paintItems(painter, list.items);
}

void paintDisplayListCached(QPainter& painter, const DisplayList& list) {
    rasterPictures = true;
    paintDisplayList(painter, list);
    rasterPictures = false;
}

QImage renderImage(const DisplayList& list, int width, int height, std::string_view background) {
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
    image.fill(background.empty() ? QColor(Qt::transparent) : colourOf(checkedColour(background, "#ffffff")));
    QPainter p(&image);
    paintDisplayList(p, list);
    p.end();
    return image;
}

std::optional<QByteArray> pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
    return bytes;
}

}  // namespace corvane::graphics
