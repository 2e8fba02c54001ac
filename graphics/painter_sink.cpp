#include "graphics/painter_sink.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QBuffer>
#include <QSvgRenderer>
#include <cmath>
#include <mutex>
#include <optional>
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

struct Glyphs {
    QPainterPath outline;  // at kGlyphSize, baseline at 0, starting at x = 0
    double width = 0;
};

// Laying glyph outlines out costs far more than drawing them, and the map draws the same few
// names on every frame: keep the outlines of recent texts. UI thread and export workers both
// draw, hence the lock.
// Answered by value: another thread may empty the cache meanwhile (the copies share their data).
Glyphs glyphsOf(const std::string& text, int weight) {
    static std::mutex lock;
    static std::unordered_map<std::string, Glyphs> cache;
    constexpr std::size_t kMaxCached = 4096;
    const std::lock_guard<std::mutex> hold(lock);
    std::string key = std::to_string(weight);
    key += '\n';
    key += text;
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    if (cache.size() >= kMaxCached) cache.clear();
    QFont font(family());
    font.setPixelSize(static_cast<int>(kGlyphSize));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    const QString s = QString::fromStdString(text);
    Glyphs g;
    g.outline.addText(0, 0, font, s);
    g.width = QFontMetricsF(font).horizontalAdvance(s);
    return cache.emplace(std::move(key), std::move(g)).first->second;
}

QPainterPath textPath(const std::string& text, double size, int weight) {
    const Glyphs g = glyphsOf(text, weight);
    QTransform t;
    const double k = size / kGlyphSize;
    t.scale(k, k);
    // Centred on the anchor: half the advance to the left, the baseline 0.35 em below.
    t.translate(-g.width / 2, kTextCentreShift * kGlyphSize);
    return t.map(g.outline);
}

void paintItems(QPainter& p, const std::vector<Item>& items);

thread_local bool screenMode = false;

// Douglas-Peucker on one run of points: the points that stay within `tolerance` of the kept
// chords are left out.
void simplifyRun(const std::vector<Point>& pts, std::size_t a, std::size_t b, double tolerance, std::vector<bool>& keep) {
    if (b <= a + 1) return;
    double worst = -1;
    std::size_t at = a;
    for (std::size_t i = a + 1; i < b; ++i) {
        const double d = geo::distanceToSegment(pts[i], pts[a], pts[b]);
        if (d > worst) {
            worst = d;
            at = i;
        }
    }
    if (worst <= tolerance) return;
    keep[at] = true;
    simplifyRun(pts, a, at, tolerance, keep);
    simplifyRun(pts, at, b, tolerance, keep);
}

// A dense polyline (a smoothed ink stroke, a ring) drawn with fewer vertices where the dropped
// ones lie within a quarter of a device pixel: the stroker's cost grows with every vertex and
// its join. Paths with curves, and short ones, are kept as they are.
QPainterPath screenPath(const PathData& d, double scale) {
    if (d.segs.size() < 32 || scale <= 0) return toPath(d);
    for (const Segment& s : d.segs)
        if (s.kind == Segment::Quad || s.kind == Segment::Cubic) return toPath(d);
    const double tolerance = 0.25 / scale;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    std::vector<Point> run;
    const auto flush = [&](bool close) {
        if (run.empty()) return;
        std::vector<bool> keep(run.size(), false);
        keep.front() = keep.back() = true;
        simplifyRun(run, 0, run.size() - 1, tolerance, keep);
        path.moveTo(qp(run.front()));
        for (std::size_t i = 1; i < run.size(); ++i)
            if (keep[i]) path.lineTo(qp(run[i]));
        if (close) path.closeSubpath();
        run.clear();
    };
    for (const Segment& s : d.segs) {
        switch (s.kind) {
            case Segment::Move:
                flush(false);
                run.push_back(s.p);
                break;
            case Segment::Line: run.push_back(s.p); break;
            case Segment::Close: flush(true); break;
            default: break;
        }
    }
    flush(false);
    return path;
}

void paintPath(QPainter& p, const Item& it) {
    const PathStyle& s = it.style;
    const QTransform& t = p.transform();
    const QPainterPath path = screenMode ? screenPath(it.path, std::hypot(t.m11(), t.m12())) : toPath(it.path);
    p.save();
    p.setOpacity(p.opacity() * s.opacity);
    // drawPath with a pen or a brush takes the raster engine's direct paths; fillPath and
    // strokePath build an outline first and cost two to four times as much on a busy map.
    if (!s.fill.empty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(colourOf(s.fill, s.fillOpacity));
        p.drawPath(path);
    }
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
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    p.restore();
}

// Text drawn from kept pictures instead of outlines (the screen's option): stroking the halo
// round every glyph curve is the dearest thing a busy map draws.
thread_local bool textSprites = false;

struct Sprite {
    QImage image;    // device pixels
    QPointF origin;  // of the image's top-left, in text units about the anchor
};

Sprite spriteOf(const Item& it, double scale) {
    static std::mutex lock;
    static std::unordered_map<std::string, Sprite> cache;
    constexpr std::size_t kMaxSprites = 2048;
    const TextStyle& s = it.textStyle;
    std::string key = it.text;
    key += '\n' + std::to_string(s.size) + ' ' + std::to_string(s.weight) + ' ' + s.fill + ' ' + std::to_string(s.halo) + ' ' +
           std::to_string(scale);
    const std::lock_guard<std::mutex> hold(lock);
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    if (cache.size() >= kMaxSprites) cache.clear();
    const QPainterPath path = textPath(it.text, s.size, s.weight);
    const QRectF r = path.boundingRect().adjusted(-s.halo - 1, -s.halo - 1, s.halo + 1, s.halo + 1);
    Sprite sprite;
    sprite.origin = r.topLeft();
    sprite.image = QImage(std::max(1, int(std::ceil(r.width() * scale))), std::max(1, int(std::ceil(r.height() * scale))),
                          QImage::Format_ARGB32_Premultiplied);
    sprite.image.fill(Qt::transparent);
    {
        QPainter q(&sprite.image);
        q.setRenderHint(QPainter::Antialiasing);
        q.scale(scale, scale);
        q.translate(-r.topLeft());
        if (s.halo > 0) {
            q.setPen(QPen(Qt::white, s.halo, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            q.setBrush(Qt::NoBrush);
            q.drawPath(path);
        }
        q.setPen(Qt::NoPen);
        q.setBrush(colourOf(s.fill));
        q.drawPath(path);
    }
    return cache.emplace(std::move(key), std::move(sprite)).first->second;
}

void paintText(QPainter& p, const Item& it) {
    const TextStyle& s = it.textStyle;
    if (it.text.empty()) return;
    p.save();
    p.translate(it.at[0], it.at[1]);
    if (s.rot != 0) p.rotate(s.rot);
    // Device pixels per text unit, the device's pixel ratio included: on a ratio-2 screen or layer
    // the sprite is made at twice the size, not scaled up from a ratio-1 one (blurred, and drawn
    // through the painter's slow resampling path).
    const QTransform t = p.deviceTransform();
    const double scale = std::hypot(t.m11(), t.m12());
    if (textSprites && scale > 0 && scale < 8) {
        const Sprite sprite = spriteOf(it, scale);
        if (s.rot != 0) p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(sprite.origin, QSizeF(sprite.image.width() / scale, sprite.image.height() / scale)), sprite.image);
        p.restore();
        return;
    }
    const QPainterPath path = textPath(it.text, s.size, s.weight);
    if (s.halo > 0) {
        p.setPen(QPen(Qt::white, s.halo, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colourOf(s.fill));
    p.drawPath(path);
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

// One cache for every painting thread (the map paints busy layers on two): a picture drawn once
// is copied from then on, whichever thread asks. QImage copies share their pixels.
std::mutex rasterLock;
std::unordered_map<RasterKey, QImage, RasterKeyHash> rasterCache;

std::optional<QImage> rasterPicture(const Embedded& e, int width, int height) {
    std::mutex& lock = rasterLock;
    auto& cache = rasterCache;
    const RasterKey key{(e.svgHash ? e.svgHash : std::hash<std::string>{}(e.svg)) ^ e.svg.size(), width, height};
    {
        std::lock_guard<std::mutex> held(lock);
        auto it = cache.find(key);
        if (it != cache.end()) return it->second;
    }
    QSvgRenderer renderer(QByteArray::fromStdString(e.svg));
    if (!renderer.isValid()) return std::nullopt;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter q(&image);
        q.setRenderHint(QPainter::Antialiasing);
        renderer.render(&q, QRectF(0, 0, width, height));
    }
    std::lock_guard<std::mutex> held(lock);
    if (cache.size() >= kRasterLimit) cache.clear();
    return cache.emplace(key, std::move(image)).first->second;
}

// Set while painting for a screen (PaintOptions::pictureRasters).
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
            if (const std::optional<QImage> image = rasterPicture(e, w, h)) {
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

// What a list of items covers, in its own units, with room for strokes and haloes.
QRectF itemsBounds(const std::vector<Item>& items) {
    QRectF out;
    for (const Item& it : items) {
        QRectF r;
        switch (it.kind) {
            case Item::Path: {
                const double pad = it.style.stroke.empty() ? 1 : it.style.strokeWidth * 2 + 1;
                r = toPath(it.path).controlPointRect().adjusted(-pad, -pad, pad, pad);
                break;
            }
            case Item::Text: {
                const double reach = (it.text.size() + 2) * it.textStyle.size + it.textStyle.halo;
                r = QRectF(it.at[0] - reach, it.at[1] - reach, 2 * reach, 2 * reach);
                break;
            }
            case Item::Picture: {
                const Embedded& e = it.picture;
                r = QRectF(e.x - e.ax * e.scale, e.y - e.ay * e.scale, e.width * e.scale, e.height * e.scale);
                break;
            }
            case Item::Group: r = itemsBounds(it.children); break;
        }
        out = out.united(r);
    }
    return out;
}

void paintGroup(QPainter& p, const Item& it) {
    if (it.opacity >= 1) {
        paintItems(p, it.children);
        return;
    }
    // Group opacity applies to the group as a whole, as in SVG: draw it on a layer first, only
    // as large as what the group covers (a layer the size of the device per group would make a
    // busy map crawl).
    const QRect device = p.viewport();
    const QRectF covered = p.transform().mapRect(itemsBounds(it.children));
    const QRect area = covered.toAlignedRect().intersected(device);
    if (area.isEmpty()) return;
    const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1;
    QImage layer(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHints(p.renderHints());
        lp.setTransform(p.transform() * QTransform::fromTranslate(-area.x(), -area.y()));
        paintItems(lp, it.children);
    }
    p.save();
    p.resetTransform();
    p.setOpacity(p.opacity() * it.opacity);
    p.drawImage(area.topLeft(), layer);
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

void preparePictureRaster(const std::string& svg, std::size_t svgHash, double width, double height) {
    // The same rounding as the paint, which asks for the picture's device rectangle.
    const int w = static_cast<int>(std::lround(width)), h = static_cast<int>(std::lround(height));
    if (w <= 0 || h <= 0 || w > kRasterMaxSide || h > kRasterMaxSide) return;
    Embedded e;
    e.svg = svg;
    e.svgHash = svgHash;
    rasterPicture(e, w, h);
}

void clearPictureRasters() {
    std::lock_guard<std::mutex> held(rasterLock);
    rasterCache.clear();
}

bool loadPictureFonts() { return family() != QStringLiteral("sans-serif"); }

void paintDisplayList(QPainter& painter, const DisplayList& list) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    paintItems(painter, list.items);
}

void paintDisplayList(QPainter& painter, const DisplayList& list, const PaintOptions& options) {
    const bool was = textSprites, wasScreen = screenMode, wasRasters = rasterPictures;
    textSprites = options.textSprites;
    screenMode = options.simplifyPaths;
    rasterPictures = options.pictureRasters;
    paintDisplayList(painter, list);
    textSprites = was;
    screenMode = wasScreen;
    rasterPictures = wasRasters;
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
