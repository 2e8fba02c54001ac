/*
 * Decodes elevation pictures into heights and shades relief from them. decodeDem checks the
 * picture and brings it to plain RGBA bytes, which demFromRgba turns into a DemTile.
 * DemNeighbourhood maps coordinates just past the centre tile onto the tiles around it. hillshade
 * takes a 3 x 3 window of heights around a pixel, derives the slope and colours the pixel by how
 * it faces the light.
 */
#include "map/engine/dem.h"
#include "core/geo.h"

#include <algorithm>
#include <cmath>

namespace corvane::map::engine {

namespace {
// Pixels per side of an elevation tile: real ones are 256 or 512; four thousand keeps a decoded
// tile's heights under 64 MB.
constexpr int kMaxDemSide = 4096;

// Terrarium (128, 0, 0) is 128 * 256 - 32768 = 0 m. Mapbox (1, 134, 160) is step 100000, so -10000
// + 10000 = 0 m.
float decodeHeight(unsigned r, unsigned g, unsigned b, DemEncoding e) {
    if (e == DemEncoding::Terrarium) return static_cast<float>(r * 256.0 + g + b / 256.0 - 32768.0);
    return static_cast<float>(-10000.0 + (r * 65536.0 + g * 256.0 + b) * 0.1);
}
}  // namespace

std::shared_ptr<DemTile> demFromRgba(const unsigned char* rgba, std::size_t bytes, int side, DemEncoding encoding,
                                     std::string* error) {
    std::size_t expected = static_cast<std::size_t>(side) * side * 4;
    // A side of 0 with an empty buffer would match the expected size, so it is refused by itself.
    // The error pointer may be null.
    if (side <= 0 || bytes != expected) {
        if (error)
            *error = "Expected " + std::to_string(expected) + " bytes for a " + std::to_string(side) + " px tile, got " +
                     std::to_string(bytes);
        return nullptr;
    }
    auto dem = std::make_shared<DemTile>();
    dem->size = side;
    dem->heights.resize(static_cast<std::size_t>(side) * side);
    for (std::size_t i = 0; i < dem->heights.size(); ++i)
        dem->heights[i] = decodeHeight(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], encoding);
    return dem;
}

std::shared_ptr<DemTile> decodeDem(std::string_view bytes, DemEncoding encoding, std::string* error) {
    QImage img;
    if (!img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()))) {
        if (error) *error = "The elevation tile is not a picture.";
        return nullptr;
    }
    if (img.width() != img.height() || img.width() > kMaxDemSide) {
        if (error) *error = "The elevation tile is not a square of at most 4096 pixels.";
        return nullptr;
    }
    // This format fixes the byte order as R, G, B, A and is not premultiplied, which demFromRgba
    // relies on when it indexes the bytes.
    img = img.convertToFormat(QImage::Format_RGBA8888);
    const int side = img.width();
    std::vector<unsigned char> buf(static_cast<std::size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y)
        std::copy_n(img.constScanLine(y), side * 4, buf.data() + static_cast<std::size_t>(y) * side * 4);
    return demFromRgba(buf.data(), buf.size(), side, encoding, error);
}

// Picks the tile by column and row, then shifts into its own pixels: with n 256, (-1, 10) reads
// tiles[3] at (255, 10). The centre tile must be there, since the fallback reads it with clamped
// coordinates.
float DemNeighbourhood::at(int x, int y) const {
    const int n = size();
    const int col = x < 0 ? 0 : (x >= n ? 2 : 1);
    const int row = y < 0 ? 0 : (y >= n ? 2 : 1);
    const auto& t = tiles[static_cast<std::size_t>(row * 3 + col)];
    if (t && t->size == n) return t->at(x - (col - 1) * n, y - (row - 1) * n);
    return tiles[4]->at(x, y);
}

bool DemNeighbourhood::has(int x, int y) const {
    const int n = size();
    if (x < -n || y < -n || x >= 2 * n || y >= 2 * n) return false;
    const int col = x < 0 ? 0 : (x >= n ? 2 : 1);
    const int row = y < 0 ? 0 : (y >= n ? 2 : 1);
    const auto& t = tiles[static_cast<std::size_t>(row * 3 + col)];
    return t && t->size == n;
}

QImage hillshade(const DemTile& dem, int z, int tileY, const HillshadeStyle& st) {
    DemNeighbourhood alone(std::shared_ptr<const DemTile>(&dem, [](const DemTile*) {}));
    return hillshade(alone, z, tileY, st);
}

QImage hillshade(const DemNeighbourhood& around, int z, int tileY, const HillshadeStyle& st) {
    const int n = around.size();
    QImage out(n, n, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (n == 0) return out;
    const DemTile& dem = *around.tiles[4];
    const double az = st.direction * M_PI / 180;
    const double alt = 45 * M_PI / 180;
    // Unit vector towards a light 45 degrees high. x points east and y south, as the rows run,
    // hence the minus: light from the north has a negative ly.
    const double lx = std::sin(az) * std::cos(alt), ly = -std::cos(az) * std::cos(alt), lz = std::sin(alt);
    const double e = std::clamp(st.exaggeration, 0.0, 1.0);
    // Steeper-looking relief at small scales, where slopes over a pixel are gentle.
    const double boost = 1.0 + 6.0 * e;
    const double worldPx = n * std::ldexp(1.0, z);
    for (int y = 0; y < n; ++y) {
        // Pixel centre as a share of the world's height, 0 at the top. The next line undoes the
        // Mercator projection: 0.5 gives latitude 0.
        double my = (tileY * n + y + 0.5) / worldPx;
        double lat = std::atan(std::sinh(M_PI * (1 - 2 * my)));
        double cell = geo::kEarthCircumference * std::cos(lat) / worldPx;  // metres per pixel
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < n; ++x) {
            // Beyond the tile's edge: the neighbour's pixel, or where there is no neighbour the
            // surface extended in a straight line.
            auto h = [&](int i, int j) {
                if (around.has(i, j)) return static_cast<double>(around.at(i, j));
                int ci = std::clamp(i, 0, n - 1), cj = std::clamp(j, 0, n - 1);
                // Adds the last step inside the tile once more: an edge of 100 m after 90 m
                // continues to 110 m. At a corner both directions are added.
                double v = dem.at(ci, cj);
                if (i != ci && n > 1) v += v - dem.at(ci + (i < 0 ? 1 : -1), cj);
                if (j != cj && n > 1) v += dem.at(ci, cj) - dem.at(ci, cj + (j < 0 ? 1 : -1));
                return v;
            };
            double a = h(x - 1, y - 1), b = h(x, y - 1), c = h(x + 1, y - 1);
            double d = h(x - 1, y), f = h(x + 1, y);
            double g = h(x - 1, y + 1), hh = h(x, y + 1), i = h(x + 1, y + 1);
            // The outer columns are two pixels apart and the weights sum to 4, hence 8 * cell. A
            // rise of 10 m per 10 m pixel gives 1 before the boost.
            double gx = ((c + 2 * f + i) - (a + 2 * d + g)) / (8 * cell) * boost;
            double gy = ((g + 2 * hh + i) - (a + 2 * b + c)) / (8 * cell) * boost;
            double len = std::sqrt(gx * gx + gy * gy + 1);
            double shade = (-gx * lx - gy * ly + lz) / len;  // cosine of the light on the surface
            double delta = shade - lz;
            double slope = std::atan(std::sqrt(gx * gx + gy * gy) / boost);
            Rgba col{0, 0, 0, 0};
            double alpha = 0;
            // Level ground has delta 0 and so gets alpha 0: it stays clear but for the accent,
            // which is also 0 without a slope.
            if (delta < 0) {
                col = st.shadow;
                alpha = std::min(1.0, -delta * 2.4) * (0.45 + 0.8 * e);
            } else {
                col = st.highlight;
                alpha = std::min(1.0, delta * 2.4) * (0.35 + 0.6 * e);
            }
            double accent = std::clamp(slope / (M_PI / 4), 0.0, 1.0) * 0.35 * e * st.accent.a;
            // Mix the accent in over the shade colour.
            double ar = col.r * alpha * col.a, ag = col.g * alpha * col.a, ab = col.b * alpha * col.a, aa = alpha * col.a;
            // The channels are premultiplied, so the accent goes over them by scaling what is
            // below by 1 - accent. The picture's format expects this form too.
            ar = ar * (1 - accent) + st.accent.r * accent;
            ag = ag * (1 - accent) + st.accent.g * accent;
            ab = ab * (1 - accent) + st.accent.b * accent;
            aa = aa * (1 - accent) + accent;
            auto ch = [](double v) { return static_cast<int>(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
            line[x] = qRgba(ch(ar), ch(ag), ch(ab), ch(aa));
        }
    }
    return out;
}

}  // namespace corvane::map::engine
