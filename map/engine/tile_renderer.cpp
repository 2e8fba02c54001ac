/*
 * Draws one view tile into an image by walking the style's layers in order, so later layers cover
 * earlier ones. For each layer it takes the source tiles held under the same index as the layer's
 * source, works out where each lies in the view tile, and paints backgrounds, pictures, hillshade,
 * fills, lines and circles. Symbols are not painted: they are gathered as label candidates in the
 * result. Features that pass their filter can also be recorded for queries. Painter state is
 * shared by all layers, so each branch puts back what it changed.
 */
#include "map/engine/tile_renderer.h"

#include "map/engine/labels.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvane::map::engine {

namespace {


// Maps the coordinates of a source tile into the picture of a view tile.
struct Placement {
    double scale = 1;        // device pixels per tile unit
    double ox = 0, oy = 0;   // device pixels
    double layoutScale = 1;  // layout pixels per tile unit
    double lx = 0, ly = 0;   // layout pixels
    // Painting uses device pixels, while labels and query boxes use layout pixels; the two differ
    // only by the pixel ratio.
    QPointF device(const TilePoint& p) const { return {ox + p.x * scale, oy + p.y * scale}; }
    QPointF layout(const TilePoint& p) const { return {lx + p.x * layoutScale, ly + p.y * layoutScale}; }
};

// Works for source tiles above or below the view tile's zoom. View tile 3/5/2 with source tile
// 2/2/1, extent 4096 and layout size 512: f is 2, one unit is 512 * 2 / 4096 = 0.25 pixels, lx is
// (4 - 5) * 512 = -512 and ly is 0. The source tile is thus 1024 pixels wide and shows its upper
// right quarter.
Placement placementFor(const RenderInput& in, double layoutSize, int sz, int sx, int sy, std::uint32_t extent) {
    Placement pl;
    double f = std::ldexp(1.0, in.z - sz);  // view tiles per source tile (may be < 1)
    pl.layoutScale = layoutSize * f / extent;
    pl.lx = (sx * f - in.x) * layoutSize;
    pl.ly = (sy * f - in.y) * layoutSize;
    pl.scale = pl.layoutScale * in.ratio;
    pl.ox = pl.lx * in.ratio;
    pl.oy = pl.ly * in.ratio;
    return pl;
}

// Appends to the path it is given, so many features can be gathered into one. Parts of fewer than
// two points have nothing to draw and are skipped.
void addPath(QPainterPath& path, const Feature& f, const Placement& pl, bool closeRings) {
    for (const auto& part : f.geometry) {
        if (part.size() < 2) continue;
        path.moveTo(pl.device(part[0]));
        for (std::size_t i = 1; i < part.size(); ++i) path.lineTo(pl.device(part[i]));
        if (closeRings) path.closeSubpath();
    }
}

// The box is in layout pixels. A lone point gives a box of zero size, and a feature without points
// leaves the limits infinite and returns a null rectangle.
QRectF featureBox(const Feature& f, const Placement& pl) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& part : f.geometry)
        for (const auto& p : part) {
            QPointF q = pl.layout(p);
            x0 = std::min(x0, q.x());
            y0 = std::min(y0, q.y());
            x1 = std::max(x1, q.x());
            y1 = std::max(y1, q.y());
        }
    if (!std::isfinite(x0)) return {};
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

// Unknown names fall back to the flat cap, which is also what "butt" means.
Qt::PenCapStyle capStyle(const std::string& s) {
    if (s == "round") return Qt::RoundCap;
    if (s == "square") return Qt::SquareCap;
    return Qt::FlatCap;
}
Qt::PenJoinStyle joinStyle(const std::string& s) {
    if (s == "round") return Qt::RoundJoin;
    if (s == "bevel") return Qt::BevelJoin;
    return Qt::MiterJoin;
}

// The opacity is handed back rather than mixed into the pen, so the caller must set it on the
// painter before stroking and reset it afterwards.
QPen linePen(const LayerSpec& l, const EvalContext& ctx, double ratio, double& opacity, bool& visible) {
    Rgba colour = colourProp(l, "line-color", ctx, {0, 0, 0, 1});
    opacity = numberProp(l, "line-opacity", ctx, 1);
    double width = numberProp(l, "line-width", ctx, 1);
    // Callers must skip the stroke when this is false: Qt treats a pen of width 0 as a one-pixel
    // line, not as no line.
    visible = width > 0 && opacity > 0 && colour.a > 0;
    QPen pen(toQColor(colour));
    pen.setWidthF(width * ratio);
    pen.setCapStyle(capStyle(textProp(l, "line-cap", ctx, "butt")));
    pen.setJoinStyle(joinStyle(textProp(l, "line-join", ctx, "miter")));
    pen.setMiterLimit(numberProp(l, "line-miter-limit", ctx, 2));
    auto dashes = numbersProp(l, "line-dasharray", ctx);
    // An empty dash array, or one without a positive number, leaves the pen solid.
    bool any = false;
    for (double d : dashes) any = any || d > 0;
    if (any) {
        if (dashes.size() % 2) dashes.insert(dashes.end(), dashes.begin(), dashes.end());
        QList<qreal> pattern;
        // A zero-length dash is a dot with round caps; Qt draws nothing for exactly zero.
        for (double d : dashes) pattern.push_back(std::max(d, 0.01));
        // Qt counts dash lengths in pen widths, so the numbers are not multiplied by the pixel
        // ratio; the scaled pen width already does that.
        pen.setDashPattern(pattern);
    }
    return pen;
}

// GeoJSON tiles are not matched by name: their first layer is taken. The index is written only
// when a layer is found, so it means nothing after a null result.
const Layer* sourceLayerOf(const VectorTile& t, const LayerSpec& l, SourceType type, int& index) {
    for (std::size_t i = 0; i < t.layers.size(); ++i) {
        if (type == SourceType::GeoJson || t.layers[i].name == l.sourceLayer) {
            index = static_cast<int>(i);
            return &t.layers[i];
        }
    }
    return nullptr;
}

// A point inside a polygon for its label: the middle of the widest run across the ring's middle
// row, which stays inside concave shapes where a centroid would not.
QPointF polygonLabelPoint(const std::vector<TilePoint>& ring) {
    float minY = INFINITY, maxY = -INFINITY;
    for (auto p : ring) {
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    double y = (minY + maxY) / 2.0;
    std::vector<double> xs;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        auto a = ring[i], b = ring[i + 1];
        // The comparison takes in one end of an edge and leaves out the other, so a vertex lying
        // on the row is not counted for both edges that pass through it. It also rules out level
        // edges, which would divide by zero. The edge from (0, 0) to (10, 20) crosses row 10 at 0
        // + 10 / 20 * 10 = 5.
        if ((a.y <= y && b.y > y) || (b.y <= y && a.y > y)) xs.push_back(a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x));
    }
    std::sort(xs.begin(), xs.end());
    // Sorted crossings pair up as entry and exit, hence the step of two. Crossings 0, 4, 6 and 16
    // give runs of width 4 and 10, and the label goes to 11. A ring with no height has no
    // crossings and keeps the x of its first point.
    double best = -1, bx = ring.empty() ? 0 : ring[0].x;
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
        if (xs[i + 1] - xs[i] > best) {
            best = xs[i + 1] - xs[i];
            bx = (xs[i] + xs[i + 1]) / 2;
        }
    return {bx, y};
}

// Turns the features of one vector layer into label candidates. Each feature is filtered, its text
// and icon are resolved, its style values are read, and then its geometry decides how many
// candidates it yields: one per line part, at most one per polygon, or one per point inside the
// tile.
void symbolCandidates(const RenderInput& in, const RenderedTile& out, int li, const LayerSpec& l, const Layer& vl,
                      const Placement& pl, const EvalContext& zctx, const std::shared_ptr<const SourceTile>& st, int vlIndex,
                      std::vector<LabelCandidate>& labels) {
    // Placement is read without a feature, so it is one choice for the whole layer.
    const std::string placement = textProp(l, "symbol-placement", zctx, "point");
    const QRectF tileBox(0, 0, out.layoutSize, out.layoutSize);
    int order = 0;
    for (std::size_t fi = 0; fi < vl.features.size(); ++fi) {
        const Feature& f = vl.features[fi];
        TileFeature tf(vl, f);
        EvalContext ctx{in.zoom, &tf};
        if (!l.filter.isNull() && !evaluateFilter(l.filter, ctx)) continue;
        LabelCandidate c;
        c.layer = li;
        // Counted before the test for empty text and icon, so the numbers can have gaps but still
        // follow the order of the features. Counting starts again at 0 for each call.
        c.order = order++;
        c.tile = st;
        c.vectorLayer = vlIndex;
        c.feature = static_cast<int>(fi);
        c.text = replaceTokens(textProp(l, "text-field", ctx, ""), &tf);
        std::string transform = textProp(l, "text-transform", ctx, "none");
        if (transform != "none") {
            QString t = QString::fromStdString(c.text);
            // Any value other than "none" and "uppercase" gives lower case. The detour through
            // QString changes letters outside ASCII correctly, which a change byte by byte would
            // not.
            c.text = (transform == "uppercase" ? t.toUpper() : t.toLower()).toStdString();
        }
        c.icon = replaceTokens(textProp(l, "icon-image", ctx, ""), &tf);
        if (c.text.empty() && c.icon.empty()) continue;
        auto fonts = textsProp(l, "text-font", ctx);
        // Only the first font of the list is used.
        if (!fonts.empty()) c.font = fonts.front();
        c.sortKey = numberProp(l, "symbol-sort-key", ctx, 0);
        c.size = numberProp(l, "text-size", ctx, 16);
        c.maxWidth = numberProp(l, "text-max-width", ctx, 10);
        c.lineHeight = numberProp(l, "text-line-height", ctx, 1.2);
        c.letterSpacing = numberProp(l, "text-letter-spacing", ctx, 0);
        c.anchorName = textProp(l, "text-anchor", ctx, "center");
        c.justify = textProp(l, "text-justify", ctx, "center");
        auto off = numbersProp(l, "text-offset", ctx);
        // An offset without exactly two numbers is ignored, and the candidate keeps its default.
        if (off.size() == 2) {
            c.offsetX = off[0];
            c.offsetY = off[1];
        }
        c.rotate = numberProp(l, "text-rotate", ctx, 0);
        c.padding = numberProp(l, "text-padding", ctx, 2);
        c.spacing = numberProp(l, "symbol-spacing", ctx, 250);
        c.maxAngle = numberProp(l, "text-max-angle", ctx, 45);
        c.keepUpright = boolProp(l, "text-keep-upright", ctx, true);
        c.allowOverlap = boolProp(l, "text-allow-overlap", ctx, false);
        c.ignorePlacement = boolProp(l, "text-ignore-placement", ctx, false);
        c.optional = boolProp(l, "text-optional", ctx, false);
        c.iconAllowOverlap = boolProp(l, "icon-allow-overlap", ctx, false);
        c.iconIgnorePlacement = boolProp(l, "icon-ignore-placement", ctx, false);
        c.iconOptional = boolProp(l, "icon-optional", ctx, false);
        c.iconSize = numberProp(l, "icon-size", ctx, 1);
        c.iconAnchor = textProp(l, "icon-anchor", ctx, "center");
        auto ioff = numbersProp(l, "icon-offset", ctx);
        if (ioff.size() == 2) {
            c.iconOffsetX = ioff[0];
            c.iconOffsetY = ioff[1];
        }
        c.colour = colourProp(l, "text-color", ctx, {0, 0, 0, 1});
        c.halo = colourProp(l, "text-halo-color", ctx, {0, 0, 0, 0});
        c.haloWidth = numberProp(l, "text-halo-width", ctx, 0);
        c.opacity = numberProp(l, "text-opacity", ctx, 1);
        c.iconOpacity = numberProp(l, "icon-opacity", ctx, 1);
        c.tileBox = tileBox;
        // Polygons take this way too, so their rings are labelled like lines. Point features have
        // no line to follow and go on to the point placement below.
        if ((placement == "line" || placement == "line-center") && f.type != GeometryType::Point) {
            c.line = true;
            c.centreOnly = placement == "line-center";
            // The key is computed from the candidate itself, so it has to come after the fields
            // above are filled. The copies made for each part carry the same key.
            c.shapeKey = labelShapeKey(c, in.ratio);
            for (const auto& part : f.geometry) {
                if (part.size() < 2) continue;
                LabelCandidate lc = c;
                // The whole path is kept, including what lies outside the tile; unlike points,
                // lines are not tested against the tile box here.
                lc.path.reserve(part.size());
                for (const auto& p : part) lc.path.push_back(pl.layout(p));
                labels.push_back(std::move(lc));
            }
            continue;
        }
        c.shapeKey = labelShapeKey(c, in.ratio);
        if (f.type == GeometryType::Polygon) {
            if (f.geometry.empty()) continue;
            // Only the first ring is looked at, so holes do not move the label and further rings
            // get none of their own.
            QPointF p = polygonLabelPoint(f.geometry[0]);
            c.anchor = QPointF(pl.lx + p.x() * pl.layoutScale, pl.ly + p.y() * pl.layoutScale);
            if (tileBox.contains(c.anchor)) labels.push_back(c);
            continue;
        }
        for (const auto& part : f.geometry) {
            if (part.empty()) continue;
            // A line under point placement is labelled at its middle vertex, not at half its
            // length: of five vertices it is the one with index 2.
            const TilePoint& p = f.type == GeometryType::LineString ? part[part.size() / 2] : part[0];
            // Point features may hold several points, and each gets its own candidate; the loop
            // runs once for other types.
            for (std::size_t i = 0; i < (f.type == GeometryType::Point ? part.size() : 1); ++i) {
                const TilePoint& q = f.type == GeometryType::Point ? part[i] : p;
                c.anchor = pl.layout(q);
                // Tiles overlap by a buffer; each point is labelled by the tile that owns it.
                if (tileBox.contains(c.anchor)) labels.push_back(c);
            }
        }
    }
}

}  // namespace

// Returns the shaded picture of this tile, made on first use and then kept by key. The style is
// not compared, so the key must hold every value that changes the picture. The lock stays held
// while shading, so a second thread wanting the same picture waits for it instead of computing it
// again. Without elevation data the result is a null image, which is kept too.
QImage SourceTile::shade(const HillshadeStyle& style, const std::string& key) const {
    std::lock_guard lock(shadeMutex_);
    auto it = shades_.find(key);
    if (it != shades_.end()) return it->second;
    QImage img;
    if (dem) {
        DemNeighbourhood around(dem);
        for (std::size_t i = 0; i < demAround.size(); ++i)
            if (i != 4) around.tiles[i] = demAround[i];
        img = hillshade(around, dataZ, dataY, style);
    }
    // The test comes before the insertion, so up to nine pictures are kept and a tenth clears the
    // rest. Images already handed out stay valid, because QImage shares its pixels by reference
    // count.
    if (shades_.size() > 8) shades_.clear();
    shades_[key] = img;
    return img;
}

// Returns null when the work was aborted, so callers must check. A source tile that failed does
// not stop the drawing; it only marks the result as incomplete.
std::shared_ptr<RenderedTile> renderTile(const RenderInput& in, const std::atomic<bool>* aborted) {
    auto out = std::make_shared<RenderedTile>();
    out->z = in.z;
    out->x = in.x;
    out->y = in.y;
    out->zoom = in.zoom;
    out->ratio = in.ratio;
    out->layoutSize = 512.0 * std::pow(2.0, in.zoom - in.z);
    // At zoom 4.5 a tile of level 4 is 512 * 2^0.5, about 724.08 layout pixels wide; with ratio 1
    // that rounds up to 725 and the side becomes 726.
    const int side = static_cast<int>(std::ceil(out->layoutSize * in.ratio)) + 1;
    const Style& style = *in.style;
    // Holds no feature, so it serves only for values that depend on the zoom alone.
    const EvalContext zctx{in.zoom, nullptr};
    // A tile whose first visible layer is an opaque background has no transparent pixel: it is
    // kept without alpha, so that putting the frame together is a plain copy rather than a blend.
    for (const auto& l : style.layers) {
        if (!l.showsAt(in.zoom)) continue;
        if (l.type == LayerType::Background) {
            Rgba c = colourProp(l, "background-color", zctx, {0, 0, 0, 1});
            out->opaque = c.a >= 1 && numberProp(l, "background-opacity", zctx, 1) >= 1;
        }
        break;
    }
    out->image = QImage(side, side, out->opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be filled before anything is blended onto it.
    out->image.fill(out->opaque ? Qt::black : Qt::transparent);
    // Declared after the result, so the painter is destroyed first, also on the early return that
    // frees the image it paints on.
    QPainter p(&out->image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (std::size_t li = 0; li < style.layers.size(); ++li) {
        // Checked once per layer, so an abort takes effect only after the current layer is
        // finished.
        if (aborted && aborted->load()) return nullptr;
        const LayerSpec& l = style.layers[li];
        if (!l.showsAt(in.zoom)) continue;
        if (l.type == LayerType::Background) {
            Rgba c = colourProp(l, "background-color", zctx, {0, 0, 0, 1});
            double op = numberProp(l, "background-opacity", zctx, 1);
            p.fillRect(QRect(0, 0, side, side), toQColor(c, op));
            continue;
        }
        // The tiles are ordered like the style's sources, one list per source. A layer naming an
        // unknown source gets a negative index and is skipped.
        int si = style.sourceIndex(l.source);
        if (si < 0 || si >= static_cast<int>(in.tiles.size())) continue;
        const SourceSpec& spec = style.sources[si];
        for (const auto& st : in.tiles[si]) {
            if (!st) continue;
            if (st->failed) out->complete = false;
            if (l.type == LayerType::Raster) {
                if (st->raster.isNull()) continue;
                // Saving keeps the opacity, the smoothing hint and the transform set below from
                // reaching later layers.
                p.save();
                p.setOpacity(numberProp(l, "raster-opacity", zctx, 1));
                bool nearest = textProp(l, "raster-resampling", zctx, "linear") == "nearest";
                p.setRenderHint(QPainter::SmoothPixmapTransform, !nearest);
                if (spec.type == SourceType::Image) {
                    // Four corners to a quad: the picture is stretched over it.
                    const double n = std::ldexp(1.0, in.z);
                    QPolygonF quad;
                    for (const auto& c : spec.coordinates) {
                        // The clamp keeps the logarithm below finite: at 90 degrees the sine is 1
                        // and the division would be by zero.
                        double lat = std::clamp(c[1], -85.0511287798066, 85.0511287798066);
                        double s = std::sin(lat * M_PI / 180);
                        // Web Mercator with the world running from 0 to 1 on both axes, y
                        // downwards. Longitude 0 and latitude 0 give 0.5 and 0.5; at zoom 1 that
                        // is tile position 1, the upper left corner of tile 1/1/1.
                        double wx = (c[0] + 180) / 360, wy = 0.5 - std::log((1 + s) / (1 - s)) / (4 * M_PI);
                        quad << QPointF((wx * n - in.x) * out->layoutSize * in.ratio,
                                        (wy * n - in.y) * out->layoutSize * in.ratio);
                    }
                    QTransform t;
                    QPolygonF src(QRectF(0, 0, st->raster.width(), st->raster.height()));
                    // Qt builds the polygon of a rectangle with its first corner repeated at the
                    // end, but quadToQuad needs exactly four points. They run in the same order as
                    // the source's coordinates: top left, top right, bottom right, bottom left.
                    src.pop_back();
                    if (QTransform::quadToQuad(src, quad, t)) {
                        p.setTransform(t);
                        p.drawImage(QPointF(0, 0), st->raster);
                    }
                } else {
                    // With an extent of 1 the whole source tile is one unit, so the scale is
                    // directly its width in device pixels.
                    Placement pl = placementFor(in, out->layoutSize, st->dataZ, st->dataX, st->dataY, 1);
                    QRectF target(pl.ox, pl.oy, pl.scale, pl.scale);
                    p.drawImage(target, st->raster);
                }
                p.restore();
                continue;
            }
            if (l.type == LayerType::Hillshade) {
                if (!st->dem) continue;
                HillshadeStyle hs;
                hs.exaggeration = numberProp(l, "hillshade-exaggeration", zctx, 0.5);
                hs.direction = numberProp(l, "hillshade-illumination-direction", zctx, 335);
                hs.shadow = colourProp(l, "hillshade-shadow-color", zctx, {0, 0, 0, 1});
                hs.highlight = colourProp(l, "hillshade-highlight-color", zctx, {1, 1, 1, 1});
                hs.accent = colourProp(l, "hillshade-accent-color", zctx, {0, 0, 0, 1});
                // Every value set in the hillshade style goes into the key, because the cached
                // picture is found by the key alone. A new style value has to be added here as
                // well.
                std::string key = l.id + "/" + std::to_string(hs.exaggeration) + "/" + colourText(hs.shadow) +
                                  colourText(hs.highlight) + colourText(hs.accent) + std::to_string(hs.direction);
                QImage shade = st->shade(hs, key);
                Placement pl = placementFor(in, out->layoutSize, st->dataZ, st->dataX, st->dataY, 1);
                p.drawImage(QRectF(pl.ox, pl.oy, pl.scale, pl.scale), shade);
                continue;
            }
            if (!st->vector) continue;
            int vlIndex = 0;
            const Layer* vl = sourceLayerOf(*st->vector, l, spec.type, vlIndex);
            if (!vl) continue;
            // Vector layers in one tile may differ in extent, so the placement is worked out only
            // once the layer is known.
            Placement pl = placementFor(in, out->layoutSize, st->dataZ, st->dataX, st->dataY, vl->extent);
            if (l.type == LayerType::Symbol) {
                symbolCandidates(in, *out, static_cast<int>(li), l, *vl, pl, zctx, st, vlIndex, out->labels);
                continue;
            }
            const bool filterByFeature = !l.filter.isNull();
            // Notes a feature for later queries by its tile and indices rather than copying it.
            // Items are added in drawing order, so later ones lie on top.
            auto record = [&](int fi, const Feature& f) {
                if (!in.queryable) return;
                QueryItem qi;
                qi.layer = static_cast<int>(li);
                qi.box = featureBox(f, pl);
                qi.tile = st;
                qi.vectorLayer = vlIndex;
                qi.feature = fi;
                out->items.push_back(std::move(qi));
            };
            if (l.type == LayerType::Fill) {
                // When a colour or opacity depends on the feature, each polygon is painted by
                // itself. Otherwise all go into one path painted in a single call, which is
                // cheaper, and translucent polygons that overlap do not darken each other.
                bool perFeature = false;
                for (const char* k : {"fill-color", "fill-opacity", "fill-outline-color"}) {
                    const Property* pr = l.find(k);
                    perFeature = perFeature || (pr && pr->readsFeature);
                }
                bool aa = boolProp(l, "fill-antialias", zctx, true);
                p.setRenderHint(QPainter::Antialiasing, aa);
                auto drawFill = [&](const QPainterPath& path, const EvalContext& ctx) {
                    Rgba c = colourProp(l, "fill-color", ctx, {0, 0, 0, 1});
                    double op = numberProp(l, "fill-opacity", ctx, 1);
                    p.fillPath(path, toQColor(c, op));
                    // The mere presence of the property asks for an outline; the fill colour is
                    // the fallback for its value.
                    if (l.find("fill-outline-color")) {
                        Rgba oc = colourProp(l, "fill-outline-color", ctx, c);
                        // A hairline of one device pixel at every pixel ratio, as outlines
                        // are drawn elsewhere; Qt's cosmetic stroker is many times faster than
                        // outlining a wide pen.
                        QPen pen(toQColor(oc, op));
                        pen.setWidthF(1);
                        pen.setCosmetic(true);
                        p.strokePath(path, pen);
                    }
                };
                QPainterPath batch;
                // Winding fill keeps overlapping polygons of the batch solid: two of the same
                // direction count 2, which is still filled, where the odd-even rule would cut a
                // gap. Holes stay open only if they run against their outer ring, as 1 - 1 = 0.
                batch.setFillRule(Qt::WindingFill);
                for (std::size_t fi = 0; fi < vl->features.size(); ++fi) {
                    const Feature& f = vl->features[fi];
                    if (f.type != GeometryType::Polygon) continue;
                    TileFeature tf(*vl, f);
                    EvalContext ctx{in.zoom, &tf};
                    if (filterByFeature && !evaluateFilter(l.filter, ctx)) continue;
                    record(static_cast<int>(fi), f);
                    if (perFeature) {
                        QPainterPath path;
                        path.setFillRule(Qt::WindingFill);
                        addPath(path, f, pl, true);
                        drawFill(path, ctx);
                    } else {
                        addPath(batch, f, pl, true);
                    }
                }
                if (!perFeature && !batch.isEmpty()) drawFill(batch, zctx);
                // Switched back on because fill-antialias may have turned it off, and the layers
                // that follow share the painter.
                p.setRenderHint(QPainter::Antialiasing, true);
            } else if (l.type == LayerType::Line) {
                bool perFeature = false;
                for (const char* k : {"line-color", "line-opacity", "line-width", "line-dasharray"}) {
                    const Property* pr = l.find(k);
                    perFeature = perFeature || (pr && pr->readsFeature);
                }
                QPainterPath batch;
                for (std::size_t fi = 0; fi < vl->features.size(); ++fi) {
                    const Feature& f = vl->features[fi];
                    if (f.type == GeometryType::Point) continue;
                    TileFeature tf(*vl, f);
                    EvalContext ctx{in.zoom, &tf};
                    if (filterByFeature && !evaluateFilter(l.filter, ctx)) continue;
                    // Recorded before the pen is known, so a feature whose line turns out
                    // invisible can still be found by a query.
                    record(static_cast<int>(fi), f);
                    if (perFeature) {
                        double op = 1;
                        bool vis = true;
                        QPen pen = linePen(l, ctx, in.ratio, op, vis);
                        if (!vis) continue;
                        QPainterPath path;
                        // Polygons in a line layer are drawn as outlines, so their rings are
                        // closed; lines stay open.
                        addPath(path, f, pl, f.type == GeometryType::Polygon);
                        p.setOpacity(op);
                        p.strokePath(path, pen);
                        p.setOpacity(1);
                    } else {
                        addPath(batch, f, pl, f.type == GeometryType::Polygon);
                    }
                }
                if (!perFeature && !batch.isEmpty()) {
                    double op = 1;
                    bool vis = true;
                    // The batch exists only when colour, opacity, width and dashes read no
                    // feature, so one pen made from the zoom alone fits all its lines.
                    QPen pen = linePen(l, zctx, in.ratio, op, vis);
                    if (vis) {
                        p.setOpacity(op);
                        p.strokePath(batch, pen);
                        p.setOpacity(1);
                    }
                }
            } else if (l.type == LayerType::Circle) {
                for (std::size_t fi = 0; fi < vl->features.size(); ++fi) {
                    const Feature& f = vl->features[fi];
                    if (f.type != GeometryType::Point) continue;
                    TileFeature tf(*vl, f);
                    EvalContext ctx{in.zoom, &tf};
                    if (filterByFeature && !evaluateFilter(l.filter, ctx)) continue;
                    record(static_cast<int>(fi), f);
                    double r = numberProp(l, "circle-radius", ctx, 5) * in.ratio;
                    double op = numberProp(l, "circle-opacity", ctx, 1);
                    Rgba c = colourProp(l, "circle-color", ctx, {0, 0, 0, 1});
                    double sw = numberProp(l, "circle-stroke-width", ctx, 0) * in.ratio;
                    Rgba sc = colourProp(l, "circle-stroke-color", ctx, {0, 0, 0, 1});
                    double sop = numberProp(l, "circle-stroke-opacity", ctx, 1);
                    for (const auto& part : f.geometry)
                        for (const auto& pt : part) {
                            // Points outside the tile are not left out, so a circle reaching over
                            // the edge still has its inner part drawn here.
                            QPointF q = pl.device(pt);
                            p.setPen(Qt::NoPen);
                            p.setBrush(toQColor(c, op));
                            p.drawEllipse(q, r, r);
                            if (sw > 0) {
                                p.setBrush(Qt::NoBrush);
                                QPen pen(toQColor(sc, sop));
                                pen.setWidthF(sw);
                                p.setPen(pen);
                                // The stroke lies wholly outside the filled circle. With radius 5
                                // and stroke width 2 the pen runs along radius 6 and covers 5 to
                                // 7.
                                p.drawEllipse(q, r + sw / 2, r + sw / 2);
                            }
                        }
                }
            }
        }
    }
    return out;
}

}  // namespace corvane::map::engine
