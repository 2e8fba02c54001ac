#include "map/darv_scheme.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <regex>

#include "core/json_write.h"
#include "map/engine/contours.h"
#include "map/engine/dem.h"
#include "map/world_style.h"

namespace corvane::map::world {

namespace {

QColor qc(const char* key) { return QColor(QString::fromLatin1(colour(key).data(), static_cast<int>(colour(key).size()))); }

struct TileAddress {
    int z = 0, x = 0, y = 0;
};

// "{z}/{x}/{y}" with plain decimal numbers in range; nothing else.
std::optional<TileAddress> readZxy(const std::string& text) {
    static const std::regex kZxy(R"(^(\d{1,2})/(\d{1,7})/(\d{1,7})$)");
    std::smatch m;
    if (!std::regex_match(text, m, kZxy)) return std::nullopt;
    TileAddress a{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
    // Zoom is tested first because the short circuit then keeps 1 << z from shifting by as much as
    // 99. At zoom 3 the valid columns and rows are 0 to 7, so 3/8/0 is refused.
    if (a.z > 24 || a.x >= (1 << a.z) || a.y >= (1 << a.z)) return std::nullopt;
    return a;
}

}  // namespace

QImage drawSprite(int pixelRatio) {
    const int r = pixelRatio >= 2 ? 2 : 1;
    QImage image(spriteWidth() * r, spriteHeight() * r, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(r, r);
    // Pictures are drawn by position: entries 0, 1 and 2 must stay the peak, station and airfield
    // places, or one icon would appear under another's name. Coordinates below are in ratio 1
    // units, since the painter is scaled.
    const auto& icons = spriteIcons();
    // peak: a triangle with a halo-coloured edge
    {
        p.save();
        p.translate(icons[0].x, icons[0].y);
        QPainterPath tri;
        tri.moveTo(6, 1.6);
        tri.lineTo(10.6, 10);
        tri.lineTo(1.4, 10);
        tri.closeSubpath();
        p.setPen(QPen(qc("halo"), 1));
        p.setBrush(qc("peak"));
        p.drawPath(tri);
        p.restore();
    }
    // station: a rail-coloured square on a halo square
    {
        p.save();
        p.translate(icons[1].x, icons[1].y);
        p.setPen(Qt::NoPen);
        p.setBrush(qc("halo"));
        p.drawRect(QRectF(1, 1, 8, 8));
        p.setBrush(qc("rail"));
        p.drawRect(QRectF(2.2, 2.2, 5.6, 5.6));
        p.restore();
    }
    // airfield: a ringed circle with a diagonal
    {
        p.save();
        p.translate(icons[2].x, icons[2].y);
        p.setPen(QPen(qc("labelMinor"), 1.3));
        p.setBrush(qc("halo"));
        p.drawEllipse(QPointF(7, 7), 5.2, 5.2);
        p.setPen(QPen(qc("labelMinor"), 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4.2, 9.8), QPointF(9.8, 4.2));
        p.restore();
    }
    return image;
}

std::string spritePng(int pixelRatio) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    drawSprite(pixelRatio).save(&buffer, "PNG");
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

DarvScheme::DarvScheme(packs::PackLibrary& library, tiles::TileSourceChain& chain) : library_(library), chain_(chain) {}

engine::TileResponse DarvScheme::handle(const engine::TileRequest& request) {
    const std::string prefix = "darv://";
    if (request.url.rfind(prefix, 0) != 0) return engine::TileResponse::notFound();
    const std::string rest = request.url.substr(prefix.size());
    if (rest.rfind("sprite/topo", 0) == 0) {
        const std::string tail = rest.substr(std::string("sprite/topo").size());
        const int ratio = tail.rfind("@2x", 0) == 0 ? 2 : 1;
        const std::string ext = ratio == 2 ? tail.substr(3) : tail;
        if (ext == ".json") return engine::TileResponse::ok(json::write(spriteIndex(ratio)));
        if (ext == ".png") return engine::TileResponse::ok(spritePng(ratio));
        return engine::TileResponse::notFound();
    }
    const auto chainTile = [&](tiles::Layer layer, const std::string& zxy) {
        const auto a = readZxy(zxy);
        if (!a) return engine::TileResponse::notFound();
        const tiles::TileAnswer t = chain_.tile(layer, a->z, a->x, a->y, request.aborted);
        // Kept apart from not found, so that the fetcher is not told a tile is missing when its
        // request was only cancelled.
        if (t.outcome == tiles::TileAnswer::Outcome::Aborted)
            return engine::TileResponse{engine::TileResponse::Status::Aborted, {}, {}};
        if (t.outcome == tiles::TileAnswer::Outcome::Unavailable || !t.bytes) {
            // A basemap tile known to be empty draws as empty; so does an elevation tile left out.
            return engine::TileResponse::notFound();
        }
        return engine::TileResponse::ok(*t.bytes);
    };
    if (rest.rfind("basemap/", 0) == 0) return chainTile(tiles::Layer::Basemap, rest.substr(8));
    if (rest.rfind("dem/", 0) == 0) return chainTile(tiles::Layer::Dem, rest.substr(4));
    if (rest.rfind("pack/", 0) == 0) {
        const std::string after = rest.substr(5);
        const auto slash = after.find('/');
        if (slash == std::string::npos) return engine::TileResponse::notFound();
        const std::string id = after.substr(0, slash);
        // Checked before any use: the id names a folder.
        if (!packs::isValidPackId(id)) return engine::TileResponse::notFound();
        // Pack addresses read this pack's archive directly and do not fall back to the chain, so a
        // tile absent from it is not found even if the chain has it.
        const auto a = readZxy(after.substr(slash + 1));
        const auto pack = library_.pack(id);
        if (!a || !pack || !pack->basemap) return engine::TileResponse::notFound();
        std::string bytes;
        if (pack->basemap->tile(a->z, static_cast<std::uint32_t>(a->x), static_cast<std::uint32_t>(a->y), bytes, nullptr) !=
                engine::pmtiles::Archive::Status::Found ||
            bytes.empty()) {
            return engine::TileResponse::notFound();
        }
        return engine::TileResponse::ok(std::move(bytes));
    }
    return engine::TileResponse::notFound();
}

std::shared_ptr<const engine::DemTile> DarvScheme::demTile(int z, int x, int y, const tiles::AbortFlag& abort) {
    const int n = 1 << z;
    if (y < 0 || y >= n) return nullptr;
    // Columns wrap round the antimeridian while rows stop at the poles: at zoom 3, x -1 becomes 7
    // and 8 becomes 0. Adding n before the second remainder is needed because C++ gives -1 % 8 as
    // -1.
    x = ((x % n) + n) % n;
    const std::string key = std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y);
    {
        std::lock_guard lock(mutex_);
        if (auto it = dem_.find(key); it != dem_.end()) {
            order_.remove(key);
            order_.push_front(key);
            return it->second;
        }
    }
    const tiles::TileAnswer t = chain_.tile(tiles::Layer::Dem, z, x, y, abort);
    // Not cached: a stored null means the tile is missing, and a cancelled request has not shown
    // that.
    if (t.outcome == tiles::TileAnswer::Outcome::Aborted) return nullptr;
    std::shared_ptr<const engine::DemTile> tile;
    if (t.bytes) {
        std::string error;
        tile = engine::decodeDem(*t.bytes, engine::DemEncoding::Terrarium, &error);
    }
    std::lock_guard lock(mutex_);
    dem_[key] = tile;
    order_.push_front(key);
    // The front is the latest used key, so the back goes first. Erasing only drops the cache's
    // reference; a caller still holding the shared pointer keeps its tile.
    while (order_.size() > 80) {
        dem_.erase(order_.back());
        order_.pop_back();
    }
    return tile;
}

engine::TileResponse DarvScheme::contour(const engine::TileRequest& request) {
    const std::string prefix = "darv-contour://";
    if (request.url.rfind(prefix, 0) != 0) return engine::TileResponse::notFound();
    const auto a = readZxy(request.url.substr(prefix.size()));
    if (!a || a->z < 8) return engine::TileResponse::notFound();
    const int demMax = chain_.elevation().maxZoom;
    const int demZ = std::min(a->z, demMax);
    const int shift = a->z - demZ;
    // Beyond the deepest elevation zoom the covering ancestor is used: with demMax 12, tile
    // 14/8500/5400 has shift 2 and reads 12/2125/1350.
    const int dx = a->x >> shift, dy = a->y >> shift;
    auto centre = demTile(demZ, dx, dy, request.aborted);
    // demTile() returns null for both a cancelled and a missing tile, so the abort is asked about
    // first.
    if (request.isAborted()) return engine::TileResponse{engine::TileResponse::Status::Aborted, {}, {}};
    if (!centre) return engine::TileResponse::notFound();
    engine::DemNeighbourhood hood(centre);
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            if (i == 0 && j == 0) continue;
            // Row by row from the north-west: the centre is index 4, and i = 1, j = -1 gives 2. A
            // neighbour may be null, as it is above the top row.
            hood.tiles[static_cast<std::size_t>((j + 1) * 3 + (i + 1))] = demTile(demZ, dx + i, dy + j, request.aborted);
        }
    }
    engine::ContourOptions options;
    options.steps.clear();
    for (const auto& step : contourIntervals()) options.steps.push_back({step.fromZoom, step.minor, step.index});
    return engine::TileResponse::ok(engine::contourTile(hood, demZ, dx, dy, a->z, a->x, a->y, options));
}

void DarvScheme::dropCaches() {
    std::lock_guard lock(mutex_);
    dem_.clear();
    order_.clear();
}

}  // namespace corvane::map::world
