/*
 * Chooses which labels of the visible tiles can be shown without colliding, and paints them.
 * Candidates are sorted by priority, shaped into cached pictures, tested against the boxes already
 * taken and, if they fit, recorded as drawing steps; painting begins only once all of them are
 * decided. Placement works in layout pixels of the view, and `ratio` converts to device pixels
 * when pictures are made and painted. The shape caches live in the painter object and are shared
 * between frames, so their keys must cover whatever changes a picture.
 */
#include "map/engine/labels.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace corvane::map::engine {

namespace {


// Boxes already taken, bucketed by a coarse grid of view pixels.
class CollisionIndex {
public:
    // At least one column and one row, so even an empty area has a cell. A width of 1536 gives
    // 1536 / 48 = 32 columns.
    explicit CollisionIndex(const QRectF& area) : area_(area) {
        cols_ = std::max(1, static_cast<int>(std::ceil(area.width() / kCell)));
        rows_ = std::max(1, static_cast<int>(std::ceil(area.height() / kCell)));
        cells_.resize(static_cast<std::size_t>(cols_) * rows_);
    }
    // Two boxes that overlap inside the area share a cell, so looking only at the cells under `r`
    // is enough. The return leaves just the current cell's scan; the others are still visited.
    bool hits(const QRectF& r) const {
        bool hit = false;
        visit(r, [&](const std::vector<QRectF>& cell) {
            for (const auto& b : cell)
                if (b.intersects(r)) {
                    hit = true;
                    return;
                }
        });
        return hit;
    }
    // The box is stored in every cell it touches, which is what lets hits look no further than its
    // own cells.
    void insert(const QRectF& r) {
        visitMutable(r, [&](std::vector<QRectF>& cell) { cell.push_back(r); });
    }

private:
    static constexpr double kCell = 48;
    template <typename F>
    void visit(const QRectF& r, F f) const {
        int c0, c1, r0, r1;
        if (!range(r, c0, c1, r0, r1)) return;
        for (int y = r0; y <= r1; ++y)
            for (int x = c0; x <= c1; ++x) f(cells_[static_cast<std::size_t>(y) * cols_ + x]);
    }
    template <typename F>
    void visitMutable(const QRectF& r, F f) {
        int c0, c1, r0, r1;
        if (!range(r, c0, c1, r0, r1)) return;
        for (int y = r0; y <= r1; ++y)
            for (int x = c0; x <= c1; ++x) f(cells_[static_cast<std::size_t>(y) * cols_ + x]);
    }
    // Turns a box into inclusive cell ranges cut to the grid. From 100 to 150 pixels right of the
    // area's edge is columns 2 to 3. A box past the right or bottom end gives an empty range and
    // returns false, so it neither hits nor is stored.
    bool range(const QRectF& r, int& c0, int& c1, int& r0, int& r1) const {
        c0 = std::max(0, static_cast<int>((r.left() - area_.left()) / kCell));
        c1 = std::min(cols_ - 1, static_cast<int>((r.right() - area_.left()) / kCell));
        r0 = std::max(0, static_cast<int>((r.top() - area_.top()) / kCell));
        r1 = std::min(rows_ - 1, static_cast<int>((r.bottom() - area_.top()) / kCell));
        return c0 <= c1 && r0 <= r1;
    }
    QRectF area_;
    int cols_ = 1, rows_ = 1;
    std::vector<std::vector<QRectF>> cells_;
};

// Where the block's top-left sits relative to the anchor, for a block of w x h.
QPointF anchorShift(const std::string& a, double w, double h) {
    // Centred unless the name says otherwise. For a block of 100 x 20, "bottom-left" gives (0,
    // -20) and "left" gives (0, -10).
    double x = -w / 2, y = -h / 2;
    if (a.find("left") != std::string::npos) x = 0;
    if (a.find("right") != std::string::npos) x = -w;
    if (a.rfind("top", 0) == 0) y = 0;
    if (a.rfind("bottom", 0) == 0) y = -h;
    return {x, y};
}

// Breaks at spaces and keeps explicit newlines, with an empty paragraph staying as a blank line.
// maxWidth sets the number of lines to aim for and is not a hard limit: a long word is never
// split.
QStringList wrapLines(const QString& text, const QFontMetricsF& fm, double maxWidth) {
    QStringList out;
    for (const QString& para : text.split('\n')) {
        QStringList words = para.split(' ', Qt::SkipEmptyParts);
        if (words.isEmpty()) {
            out << QString();
            continue;
        }
        // Even lines: aim for the fewest lines the width allows, then share the words out.
        double total = fm.horizontalAdvance(para);
        // A text 300 wide with maxWidth 200 needs 2 lines, so the target is 150 each instead of a
        // full line and a short rest.
        int lines = std::max(1, static_cast<int>(std::ceil(total / std::max(1.0, maxWidth))));
        double target = total / lines;
        QString cur;
        for (const QString& w : words) {
            QString tryLine = cur.isEmpty() ? w : cur + ' ' + w;
            // Breaks only when the next word would pass the target by more than 15% and the line
            // is at least half full. With a target of 150 that means past 172.5 and not below 75.
            if (!cur.isEmpty() && fm.horizontalAdvance(tryLine) > std::max(target * 1.15, 1.0) &&
                fm.horizontalAdvance(cur) >= target * 0.5) {
                out << cur;
                cur = w;
            } else {
                cur = tryLine;
            }
        }
        out << cur;
    }
    return out;
}

// In radians. As y grows downwards, positive angles turn clockwise on screen, which matches
// QPainter::rotate.
double segmentAngle(const QPointF& a, const QPointF& b) { return std::atan2(b.y() - a.y(), b.x() - a.x()); }

}  // namespace

void loadEngineFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* f : {":/fonts/Geist-Regular.ttf", ":/fonts/Geist-Medium.ttf", ":/fonts/Geist-SemiBold.ttf"})
            QFontDatabase::addApplicationFont(QString::fromLatin1(f));
    });
}

// Splits a font name into family and style words, wherever they stand: "Noto Sans Bold Italic"
// gives the family "Noto Sans", bold and italic. If several weights appear, the last one wins. A
// family that is absent or not installed is replaced by Geist, keeping the weight and slant.
QFont fontForStack(const std::string& name, double pixelSize) {
    QStringList words = QString::fromStdString(name).split(' ', Qt::SkipEmptyParts);
    int weight = QFont::Normal;
    bool italic = false;
    QStringList family;
    for (const QString& w : words) {
        QString l = w.toLower();
        if (l == "italic" || l == "oblique") italic = true;
        else if (l == "thin") weight = QFont::Thin;
        else if (l == "light") weight = QFont::Light;
        else if (l == "regular") weight = QFont::Normal;
        else if (l == "medium") weight = QFont::Medium;
        else if (l == "semibold") weight = QFont::DemiBold;
        else if (l == "bold") weight = QFont::Bold;
        else if (l == "black" || l == "heavy") weight = QFont::Black;
        else family << w;
    }
    QString fam = family.join(' ');
    // Asking the font database goes through fontconfig each time; the answer does not change.
    static std::mutex knownMutex;
    // Shared by all callers in the process, hence the lock around both lookup and insert.
    static QHash<QString, bool> known;
    bool has = false;
    if (!fam.isEmpty()) {
        std::lock_guard lock(knownMutex);
        auto it = known.constFind(fam);
        if (it == known.constEnd()) it = known.insert(fam, QFontDatabase::hasFamily(fam));
        has = *it;
    }
    if (!has) fam = QStringLiteral("Geist");
    QFont f(fam);
    // Qt takes whole pixels and refuses sizes below 1, so 13.6 becomes 14 and 0.3 becomes 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setItalic(italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// The bundled fonts must be registered before any text is measured, or the Geist fallback would
// not be found.
LabelPainter::LabelPainter() { loadEngineFonts(); }

void LabelPainter::setSprite(QImage sheet, json::Value index, double pixelRatio) {
    sprite_ = std::move(sheet);
    spriteIndex_ = std::move(index);
    // A ratio of zero or less becomes 1, because draw divides by it for icons that carry no ratio
    // of their own.
    spriteRatio_ = pixelRatio > 0 ? pixelRatio : 1;
}

// Renders text into a picture at device resolution. Letter spacing, wrap width and line height are
// given in multiples of the font size and become pixels here. The returned width and height
// describe the text block alone, without the margin round it.
std::shared_ptr<LabelPainter::Shaped> LabelPainter::shapeText(const QString& text, const LabelCandidate& c, double ratio,
                                                              bool wrap) {
    QFont font = fontForStack(c.font, c.size);
    if (c.letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, c.letterSpacing * c.size);
    QFontMetricsF fm(font);
    QStringList lines = wrap ? wrapLines(text, fm, c.maxWidth * c.size) : QStringList{text};
    const double lh = c.lineHeight * c.size;
    double width = 0;
    for (const auto& l : lines) width = std::max(width, fm.horizontalAdvance(l));
    const double height = lh * lines.size();
    QPainterPath path;
    for (int i = 0; i < lines.size(); ++i) {
        double lw = fm.horizontalAdvance(lines[i]);
        double x = c.justify == "left" ? 0 : c.justify == "right" ? width - lw : (width - lw) / 2;
        // Centres the font's ascent and descent within the line. With a line height of 19.2,
        // ascent 15 and descent 4, the first baseline is at 0.1 + 15 = 15.1 and the second at
        // 34.3.
        double baseline = i * lh + (lh - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
        path.addText(QPointF(x, baseline), font, lines[i]);
    }
    auto s = std::make_shared<Shaped>();
    // Room for the halo and one more pixel for smoothed edges. The negative origin lets draw place
    // the text block and still have the margin fall outside it.
    const double margin = c.haloWidth + 1;
    s->width = width;
    s->height = height;
    s->origin = QPointF(-margin, -margin);
    // The picture is in device pixels: width 40 with a halo of 2 at ratio 2 gives (40 + 6) * 2 + 1
    // = 93.
    QSize px(static_cast<int>(std::ceil((width + 2 * margin) * ratio)) + 1,
             static_cast<int>(std::ceil((height + 2 * margin) * ratio)) + 1);
    s->image = QImage(px, QImage::Format_ARGB32_Premultiplied);
    s->image.fill(Qt::transparent);
    QPainter p(&s->image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling first keeps the translation and the path in layout pixels.
    p.scale(ratio, ratio);
    p.translate(margin, margin);
    if (c.haloWidth > 0 && c.halo.a > 0) {
        // A stroke is centred on the outline, so only half of it shows outside; the pen is twice
        // the halo width for that reason. The fill comes later and covers the inner half.
        QPen pen(toQColor(c.halo), c.haloWidth * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.strokePath(path, pen);
    }
    p.fillPath(path, toQColor(c.colour));
    return s;
}

// Covers the style fields that change a single glyph's picture. A new field that shapeText uses
// has to be added here, or in labelShapeKey if it only affects blocks; otherwise labels would
// share a wrong picture.
std::string labelStyleKey(const LabelCandidate& c, double ratio) {
    return c.font + "|" + std::to_string(c.size) + "|" + std::to_string(c.letterSpacing) + "|" + colourText(c.colour) +
           colourText(c.halo) + "|" + std::to_string(c.haloWidth) + "|" + std::to_string(ratio);
}

std::string labelShapeKey(const LabelCandidate& c, double ratio) {
    std::string key = c.text + "\x1f" + labelStyleKey(c, ratio);
    // Line labels are neither wrapped nor justified and use a fixed line height, so leaving these
    // fields out lets more of them share a run.
    if (!c.line) key += "|" + std::to_string(c.maxWidth) + c.justify + std::to_string(c.lineHeight);
    return key;
}

std::shared_ptr<LabelPainter::Shaped> LabelPainter::shapeBlock(const LabelCandidate& c, double ratio) {
    // A key supplied with the candidate is used unchecked, so it must tell apart all that
    // labelShapeKey would.
    const std::string& key = c.shapeKey.empty() ? labelShapeKey(c, ratio) : c.shapeKey;
    auto it = blocks_.find(key);
    if (it != blocks_.end()) return it->second;
    auto s = shapeText(QString::fromStdString(c.text), c, ratio, true);
    blocks_[key] = s;
    return s;
}

// Prepares text that follows a line: one picture per character, with the distance of its centre
// from the start of the text. Pictures are cached separately from runs, so different names in the
// same style share their letters.
std::shared_ptr<LabelPainter::GlyphRun> LabelPainter::shapeRun(const LabelCandidate& c, double ratio) {
    const std::string key = c.shapeKey.empty() ? labelShapeKey(c, ratio) : c.shapeKey;
    auto it = runs_.find(key);
    if (it != runs_.end()) return it->second;
    const std::string sk = labelStyleKey(c, ratio);
    auto run = std::make_shared<GlyphRun>();
    QFont font = fontForStack(c.font, c.size);
    QFontMetricsF fm(font);
    const QString text = QString::fromStdString(c.text);
    double x = 0;
    for (int i = 0; i < text.size();) {
        // Keeps a surrogate pair together, as half of one cannot be drawn.
        int len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QString g = text.mid(i, len);
        i += len;
        double adv = fm.horizontalAdvance(g) + c.letterSpacing * c.size;
        run->glyphs.push_back(g);
        // Centres are what draw puts on the line. Advances of 10 and 8 give centres 5 and 14 and a
        // width of 18.
        run->centres.push_back(x + adv / 2);
        std::string gk = g.toStdString() + "\x1f" + sk;
        auto git = glyphs_.find(gk);
        std::shared_ptr<Shaped> pic;
        if (git != glyphs_.end()) pic = git->second;
        else {
            LabelCandidate one = c;
            // The spacing is already in the advance, and the line height is fixed because the
            // glyph key does not contain it.
            one.letterSpacing = 0;
            one.lineHeight = 1.2;
            pic = shapeText(g, one, ratio, false);
            glyphs_[gk] = pic;
        }
        run->pictures.push_back(pic);
        x += adv;
    }
    run->width = x;
    run->height = c.size * 1.2;
    runs_[key] = run;
    return run;
}

void LabelPainter::trimCaches() {
    // Shaped texts are cheap to remake; a bound keeps a long session's memory flat.
    if (blocks_.size() > 6000) blocks_.clear();
    // Each cache is emptied whole. The entries are shared pointers, so a shape held elsewhere
    // outlives the clearing.
    if (runs_.size() > 3000) runs_.clear();
    if (glyphs_.size() > 6000) glyphs_.clear();
}

// Places and paints the labels and returns what was placed, for each with its box in layout
// pixels. The result is built from the addresses of the candidates, so the tiles must outlive it.
// Without `project` the flat positions are used directly; with it, a position may come back as
// nothing, which means it cannot be seen.
std::vector<PlacedLabel> LabelPainter::draw(QPainter& painter, const std::vector<TileOnScreen>& tiles, const QRectF& view,
                                            double ratio, int layerCount, const ViewProjection* project) {
    (void)layerCount;
    trimCaches();
    struct Item {
        const LabelCandidate* c;
        QPointF origin;
        double scale;
    };
    std::vector<Item> items;
    for (const auto& t : tiles)
        for (const auto& c : t.tile->labels) items.push_back({&c, t.origin, t.scale});
    auto toView = [&](const QPointF& flat) -> std::optional<QPointF> {
        if (!project) return flat;
        return (*project)(flat);
    };
    // Upper layers first; within a layer, lower sort keys first.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        // Earlier items take the space first. The sort is stable, so ties keep the tile order and
        // the same input gives the same labels.
        if (a.c->layer != b.c->layer) return a.c->layer > b.c->layer;
        return a.c->sortKey < b.c->sortKey;
    });
    // Labels anchored up to 128 pixels outside the view still take part, so one that reaches in
    // from the edge is drawn and holds its space.
    const QRectF area = view.adjusted(-128, -128, 128, 128);
    CollisionIndex index(area);
    std::vector<PlacedLabel> placed;
    // Labels are drawn bottom layer first, so collect the drawing and replay it reversed.
    struct Draw {
        std::shared_ptr<Shaped> pic;
        QPointF at;     // layout pixels of the picture's anchor point
        QPointF shift;  // layout offset of the picture's top-left from `at`, before rotation
        double angle;   // degrees
        double opacity;
        // When set, the step paints an icon and the picture fields above are not read.
        const QImage* icon = nullptr;
        QRectF iconSource;
        QRectF iconTarget;
    };
    // One entry per candidate. Entries are replayed in reverse, but the steps within one keep
    // their order.
    std::vector<std::vector<Draw>> draws;
    for (const auto& it : items) {
        const LabelCandidate& c = *it.c;
        std::vector<Draw> out;
        std::vector<QRectF> boxes, iconBoxes;
        bool hasText = !c.text.empty();
        // Icon.
        QRectF iconBox;
        QRectF iconSrc;
        if (!c.icon.empty() && !sprite_.isNull()) {
            const json::Value& e = spriteIndex_.get(c.icon);
            // An icon the sprite index lacks leaves iconBox null, and the candidate goes on with
            // its text alone.
            if (e.isObject()) {
                iconSrc =
                    QRectF(e.get("x").asNumber(), e.get("y").asNumber(), e.get("width").asNumber(), e.get("height").asNumber());
                double pr = e.get("pixelRatio").number().value_or(spriteRatio_);
                // Sheet pixels to layout pixels: 40 wide at ratio 2 with iconSize 1.5 gives 30.
                QSizeF sz(iconSrc.width() / pr * c.iconSize, iconSrc.height() / pr * c.iconSize);
                auto projected = toView(it.origin + c.anchor * it.scale);
                // An anchor that cannot be seen drops the whole candidate, its text included.
                if (!projected) continue;
                QPointF a = *projected;
                QPointF s = anchorShift(c.iconAnchor, sz.width(), sz.height());
                iconBox = QRectF(a + s + QPointF(c.iconOffsetX * c.iconSize, c.iconOffsetY * c.iconSize), sz);
            }
        }
        if (c.line) {
            if (!hasText) continue;
            auto run = shapeRun(c, ratio);
            if (run->glyphs.empty()) continue;
            // The line in the view, and the same vertices on the flat view (for which tile owns a
            // stretch). Vertices that cannot be seen split the line; the longest run is kept.
            std::vector<QPointF> path, flat;
            {
                std::vector<QPointF> runView, runFlat;
                auto keep = [&] {
                    // Longest here means the most vertices, not the greatest length; on a tie the
                    // first run stays.
                    if (runView.size() > path.size()) {
                        path = runView;
                        flat = runFlat;
                    }
                    runView.clear();
                    runFlat.clear();
                };
                for (const auto& p : c.path) {
                    QPointF f = it.origin + p * it.scale;
                    auto v = toView(f);
                    if (!v) {
                        keep();
                        continue;
                    }
                    runView.push_back(*v);
                    runFlat.push_back(f);
                }
                // Takes in the run that reaches the end of the line, which no hidden vertex has
                // closed.
                keep();
            }
            if (path.size() < 2) continue;
            // dist[i] is the length along the line from its start to vertex i, so it never
            // decreases and can be searched by halving.
            std::vector<double> dist(path.size(), 0);
            for (std::size_t i = 1; i < path.size(); ++i)
                dist[i] = dist[i - 1] + std::hypot(path[i].x() - path[i - 1].x(), path[i].y() - path[i - 1].y());
            const double total = dist.back();
            if (total < run->width + 2) continue;
            // Finds the point `d` pixels along the line. With distances 0, 10, 30 and d = 15 it
            // picks the second segment at t = 5 / 20 = 0.25. The clamp keeps d = 30 on the last
            // segment, and a segment of no length gives t = 0. `path` and `flat` have matching
            // indices, so the same t serves both.
            auto pointAt = [&](double d, double& angle, QPointF* onFlat = nullptr) {
                auto up = std::upper_bound(dist.begin(), dist.end(), d);
                std::size_t i = std::clamp<std::size_t>(static_cast<std::size_t>(up - dist.begin()), 1, path.size() - 1);
                double seg = dist[i] - dist[i - 1];
                double t = seg > 0 ? (d - dist[i - 1]) / seg : 0;
                angle = segmentAngle(path[i - 1], path[i]);
                if (onFlat) *onFlat = flat[i - 1] + (flat[i] - flat[i - 1]) * t;
                return path[i - 1] + (path[i] - path[i - 1]) * t;
            };
            std::vector<double> anchors;
            if (c.centreOnly) anchors.push_back(total / 2);
            else {
                // Splits the line into equal stretches and anchors at their middles: 1000 pixels
                // with a spacing of 250 gives 125, 375, 625 and 875. A line shorter than the
                // spacing still gets one.
                int n = std::max(1, static_cast<int>(std::floor(total / std::max(c.spacing, 1.0))));
                for (int k = 0; k < n; ++k) anchors.push_back(total * (k + 0.5) / n);
            }
            std::vector<Draw> best;
            std::vector<QRectF> allBoxes;
            for (double s : anchors) {
                // The whole text must fit on the line on both sides of the anchor.
                if (s - run->width / 2 < 0 || s + run->width / 2 > total) continue;
                double ang = 0;
                QPointF anchorFlat;
                QPointF anchorPt = pointAt(s, ang, &anchorFlat);
                // Each tile labels the stretches of line whose anchor it owns.
                if (!c.tileBox.contains((anchorFlat - it.origin) / it.scale) || !area.contains(anchorPt)) continue;
                double a0, a1;
                QPointF p0 = pointAt(s - run->width / 2, a0), p1 = pointAt(s + run->width / 2, a1);
                // Judged by the two ends of the text: if it would finish left of where it starts,
                // it is laid out from the other end.
                bool reverse = c.keepUpright && p1.x() < p0.x();
                std::vector<Draw> glyphDraws;
                std::vector<QRectF> gboxes;
                bool ok = true;
                // NAN marks the first glyph, which has no neighbour to compare with.
                double prevAngle = NAN;
                for (std::size_t g = 0; g < run->glyphs.size(); ++g) {
                    double offset = run->centres[g] - run->width / 2;
                    // Reversed, a first glyph with offset -20 goes to s + 20, and the half turn
                    // below sets it upright.
                    double d = reverse ? s - offset : s + offset;
                    double angle = 0;
                    QPointF gp = pointAt(d, angle);
                    if (reverse) angle += M_PI;
                    if (!std::isnan(prevAngle)) {
                        // The remainder folds the difference into half a turn either way, so going
                        // from 179 to -179 degrees counts as 2 and not 358. One bend that is too
                        // sharp rejects this anchor, not the whole line.
                        double diff = std::fabs(std::remainder(angle - prevAngle, 2 * M_PI));
                        if (diff > c.maxAngle * M_PI / 180) {
                            ok = false;
                            break;
                        }
                    }
                    prevAngle = angle;
                    const auto& pic = run->pictures[g];
                    Draw dr;
                    dr.pic = pic;
                    dr.at = gp;
                    // Puts the middle of the glyph's block on the line; adding the origin moves
                    // the picture back by its margin.
                    dr.shift = QPointF(-pic->width / 2, -pic->height / 2) + pic->origin;
                    dr.angle = angle * 180 / M_PI;
                    dr.opacity = c.opacity;
                    glyphDraws.push_back(dr);
                    // A circle round the turned glyph: half its advance along the line, half
                    // the line height across it, the halo and the padding.
                    const double advance = g + 1 < run->centres.size() ? run->centres[g + 1] - run->centres[g]
                                           : g > 0                     ? run->centres[g] - run->centres[g - 1]
                                                                       : c.size * 0.6;
                    // With size 16 and a gap of 8 to the next centre, the radius is hypot(4, 9.6)
                    // = 10.4 before halo and padding. The index holds rectangles, so the square
                    // round the circle is stored.
                    double r = std::hypot(advance / 2, c.size * 0.6) + c.haloWidth + c.padding;
                    gboxes.emplace_back(gp.x() - r, gp.y() - r, 2 * r, 2 * r);
                }
                if (!ok) continue;
                bool free = c.allowOverlap;
                if (!free) {
                    free = true;
                    // All the boxes are tested before any is inserted, as neighbouring glyphs of
                    // one label overlap each other.
                    for (const auto& b : gboxes)
                        if (index.hits(b)) {
                            free = false;
                            break;
                        }
                }
                if (!free) continue;
                // allowOverlap skips only the test above; whether the label blocks later ones is
                // decided separately here.
                if (!c.ignorePlacement)
                    for (const auto& b : gboxes) index.insert(b);
                out.insert(out.end(), glyphDraws.begin(), glyphDraws.end());
                QRectF u;
                for (const auto& b : gboxes) u = u.united(b);
                // Recorded once per anchor, so the same candidate can appear several times in the
                // result.
                placed.push_back({&c, u});
            }
            if (!out.empty()) draws.push_back(std::move(out));
            continue;
        }
        auto projectedAnchor = toView(it.origin + c.anchor * it.scale);
        if (!projectedAnchor) continue;
        QPointF anchor = *projectedAnchor;
        if (!area.contains(anchor)) continue;
        std::shared_ptr<Shaped> block;
        QRectF textBox;
        QPointF textShift;
        if (hasText) {
            block = shapeBlock(c, ratio);
            // Text offsets count in font sizes: 1.2 at size 16 moves the text by 19.2 pixels.
            textShift = anchorShift(c.anchorName, block->width, block->height) + QPointF(c.offsetX * c.size, c.offsetY * c.size);
            textBox = QRectF(anchor + textShift, QSizeF(block->width, block->height));
            if (c.rotate != 0)
                textBox = QTransform()
                              .translate(anchor.x(), anchor.y())
                              .rotate(c.rotate)
                              .translate(-anchor.x(), -anchor.y())
                              .mapRect(textBox);
            textBox.adjust(-c.padding, -c.padding, c.padding, c.padding);
        }
        // Text and icon are both tested before either is inserted, so they cannot block each
        // other.
        bool textOk = hasText && (c.allowOverlap || !index.hits(textBox));
        bool hasIcon = !iconBox.isNull();
        bool iconOk = hasIcon && (c.iconAllowOverlap || !index.hits(iconBox.adjusted(-2, -2, 2, 2)));
        bool showText = hasText && textOk, showIcon = hasIcon && iconOk;
        if (hasText && hasIcon) {
            if (!(textOk && iconOk)) {
                // When just one of the two fits, it is shown alone only if the other is marked
                // optional. If neither fits, the last branch hides both.
                if (c.optional && iconOk) showText = false;
                else if (c.iconOptional && textOk) showIcon = false;
                else showText = showIcon = false;
            }
        }
        if (!showText && !showIcon) continue;
        if (showText) {
            Draw dr;
            dr.pic = block;
            dr.at = anchor;
            dr.shift = textShift + block->origin;
            dr.angle = c.rotate;
            dr.opacity = c.opacity;
            out.push_back(dr);
            if (!c.ignorePlacement) index.insert(textBox);
        }
        if (showIcon) {
            Draw dr;
            dr.icon = &sprite_;
            dr.iconSource = iconSrc;
            dr.iconTarget = iconBox;
            dr.opacity = c.iconOpacity;
            // Placed ahead of the text so that the icon is painted under it.
            out.insert(out.begin(), dr);
            // Stored with the same 2 pixel margin that the test used.
            if (!c.iconIgnorePlacement) index.insert(iconBox.adjusted(-2, -2, 2, 2));
        }
        // The box covers only what is shown; a lone text is united with itself, which changes
        // nothing.
        placed.push_back({&c, showText ? textBox.united(showIcon ? iconBox : textBox) : iconBox});
        draws.push_back(std::move(out));
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Going backwards paints the first placed, uppermost labels last, on top of the others.
    for (auto d = draws.rbegin(); d != draws.rend(); ++d) {
        for (const auto& dr : *d) {
            // Set for each step, as the opacity of the previous one would otherwise carry over.
            painter.setOpacity(std::clamp(dr.opacity, 0.0, 1.0));
            if (dr.icon) {
                QRectF t(dr.iconTarget.topLeft() * ratio, dr.iconTarget.size() * ratio);
                painter.drawImage(t, *dr.icon, dr.iconSource);
                continue;
            }
            if (dr.angle == 0) {
                QPointF tl = (dr.at + dr.shift) * ratio;
                // Upright text is set on whole device pixels, since a picture made at this ratio
                // would blur between them.
                painter.drawImage(QPointF(std::round(tl.x()), std::round(tl.y())), dr.pic->image);
            } else {
                painter.save();
                // Moving to the anchor before turning makes the picture rotate about it, as the
                // collision box did.
                painter.translate(dr.at * ratio);
                painter.rotate(dr.angle);
                painter.drawImage(dr.shift * ratio, dr.pic->image);
                painter.restore();
            }
        }
    }
    painter.restore();
    return placed;
}

}  // namespace corvane::map::engine
