/*
 * Builds a small invented town in memory and writes it to disk as map test data: two PMTiles
 * archives, a folder of loose vector tiles, a folder of tinted raster tiles and an icon sprite.
 * Shapes are laid out in metres around a centre point, turned into GeoJSON layers once per
 * process, then cut and encoded tile by tile, while heights come from a formula sampled at each
 * pixel. Finished tiles are collected in lists and handed to the archive writer, which orders,
 * deduplicates and indexes them. The random numbers come from one sequence with a fixed seed, so
 * the town keeps its shape from run to run.
 */
#include "tests/map/fixtures.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <array>
#include <cmath>
#include <map>
#include <zlib.h>

#include "core/json.h"
#include "map/engine/geojson.h"
#include "map/engine/mvt.h"

namespace corvane::map::testing {

namespace eng = corvane::map::engine;

namespace {

// Overwrites bytes in place, lowest byte first, so the string must already reach at + bytes. The
// header in writeArchive is therefore allocated at full size before any field is set.
void putLe(std::string& s, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Writes seven bits per byte, lowest group first, with the top bit set on every byte but the last.
// For example 300 becomes 0xAC 0x02, and 0 still produces one byte.
void varint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7f) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

// One directory row: run consecutive tile ids starting at id share the same length bytes at
// offset. A run of 0 marks a row that points to a leaf directory instead of a tile.
struct DirEntry {
    std::uint64_t id, offset, length, run;
};

// Stores the rows column by column: count, ids, runs, lengths, then offsets. Ids are written as
// differences from the previous one, so the rows must be sorted by ascending id or the unsigned
// subtraction wraps to a huge number.
std::string directory(const std::vector<DirEntry>& es) {
    std::string out;
    varint(out, es.size());
    std::uint64_t last = 0;
    for (const auto& e : es) {
        varint(out, e.id - last);
        last = e.id;
    }
    for (const auto& e : es) varint(out, e.run);
    for (const auto& e : es) varint(out, e.length);
    for (std::size_t i = 0; i < es.size(); ++i) {
        // A row whose bytes start right where the previous row's end is written as 0, and other
        // offsets are shifted up by one to keep 0 free. Offsets 0 and 10 with a first length of 10
        // are written as 1 and 0. The first row has no predecessor, so it is always explicit.
        bool follows = i > 0 && es[i].offset == es[i - 1].offset + es[i - 1].length;
        varint(out, follows ? 0 : es[i].offset + 1);
    }
    return out;
}

// Deterministic pseudo-random numbers for the town.
struct Rng {
    std::uint32_t s;
    double next() {
        // The state wraps modulo 2^32 by unsigned arithmetic. Only the upper 24 bits are used,
        // because the low bits of such a generator repeat quickly, and dividing by 2^24 keeps the
        // result at or above 0 and strictly below 1.
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0;
    }
};

constexpr double kMetresPerDegLat = 111320.0;
// A degree of longitude shrinks with the cosine of the latitude. The centre's latitude is used for
// the whole town, which keeps the conversion linear and lets demoHeight invert it with the same
// factor.
double metresPerDegLon() { return kMetresPerDegLat * std::cos(kDemoLat * M_PI / 180); }
// Local metres (east, north) from the town centre to [lon, lat].
std::array<double, 2> lonLatAt(double e, double n) { return {kDemoLon + e / metresPerDegLon(), kDemoLat + n / kMetresPerDegLat}; }

json::Value pos(double e, double n) {
    auto p = lonLatAt(e, n);
    return json::Value(json::Array{json::Value(p[0]), json::Value(p[1])});
}

json::Value feature(const char* type, json::Value coords, json::Object props) {
    return json::Value::object({{"type", "Feature"},
                                {"geometry", json::Value::object({{"type", type}, {"coordinates", coords}})},
                                {"properties", json::Value(std::move(props))}});
}

// Takes an open list of corners and repeats the first one at the end, since GeoJSON rings must be
// closed. The list must not be empty. The extra outer array is the polygon's list of rings, here
// just the outer one.
json::Value ring(const std::vector<std::array<double, 2>>& pts) {
    json::Array r;
    for (const auto& p : pts) r.push_back(pos(p[0], p[1]));
    r.push_back(pos(pts[0][0], pts[0][1]));
    return json::Value(json::Array{json::Value(std::move(r))});
}

// Makes a lumpy closed shape by varying the radius with two sine waves of random phase. The factor
// f stays between 0.68 and 1.32, so a radius of 650 gives points roughly 442 to 858 metres from
// the centre. Each call draws two numbers from the caller's generator.
std::vector<std::array<double, 2>> blob(double cx, double cy, double r, Rng& rng) {
    double p1 = rng.next() * 6, p2 = rng.next() * 6;
    std::vector<std::array<double, 2>> pts;
    for (int k = 0; k < 24; ++k) {
        double t = 2 * M_PI * k / 24;
        double f = 1 + 0.2 * std::sin(2 * t + p1) + 0.12 * std::sin(3 * t + p2);
        pts.push_back({cx + std::cos(t) * r * f, cy - std::sin(t) * r * f});
    }
    return pts;
}

// Layers of the town as GeoJSON, built once.
const std::map<std::string, std::shared_ptr<eng::GeoJsonData>>& demoLayers() {
    // The static initialiser runs on the first call only, and later calls return the same parsed
    // layers, so tiles cut at different zooms agree with each other.
    static const auto layers = [] {
        std::map<std::string, json::Array> f;
        // Everything below draws from this one generator in program order. Adding, removing or
        // reordering a draw changes every random shape that comes after it, buildings included.
        Rng rng{7};
        // Water: a lake and a river crossing the area.
        f["water"].push_back(feature("Polygon", ring(blob(-2200, 1800, 650, rng)), {{"class", json::Value("lake")}}));
        json::Array river;
        for (int i = 0; i <= 40; ++i) {
            double e = -4600 + i * 230.0;
            river.push_back(pos(e, -900 + 500 * std::sin(e / 1300.0)));
        }
        f["waterway"].push_back(
            feature("LineString", json::Value(river), {{"class", json::Value("river")}, {"name", json::Value("River Wend")}}));
        // Woods.
        for (int i = 0; i < 14; ++i) {
            double cx = (rng.next() - 0.5) * 8000, cy = (rng.next() - 0.5) * 8000;
            // Keeps woods out of the town centre. A rejected candidate has already used two
            // numbers but not the ones for its size and outline, so changing this distance also
            // alters the shapes that follow.
            if (std::hypot(cx, cy) < 1800) continue;
            f["landcover"].push_back(
                feature("Polygon", ring(blob(cx, cy, 300 + rng.next() * 400, rng)), {{"class", json::Value("wood")}}));
        }
        // Roads: two main roads and a grid of minor streets in the town.
        const char* names[] = {"Mill Lane", "Church Street", "Station Road",  "High Street", "Bridge Road",
                               "Kings Way", "Orchard Close", "Market Street", "Hill Rise",   "Park Avenue"};
        json::Array a, b;
        for (int i = 0; i <= 40; ++i) {
            a.push_back(pos(-4500 + i * 225.0, 150 * std::sin(i / 5.0)));
            b.push_back(pos(200 * std::cos(i / 6.0), -4500 + i * 225.0));
        }
        for (auto* line : {&a, &b}) {
            bool first = line == &a;
            json::Object props{{"class", json::Value("primary")}, {"ref", json::Value(first ? "A12" : "B3040")}};
            f["transportation"].push_back(feature("LineString", json::Value(*line), props));
            // The name is appended only after the plain road feature has been made, so
            // transportation carries class and ref while transportation_name carries the name as
            // well. The minor streets below follow the same order.
            props.push_back({"name", json::Value(first ? "London Road" : "North Road")});
            f["transportation_name"].push_back(feature("LineString", json::Value(*line), props));
        }
        int n = 0;
        for (int k = -7; k <= 7; ++k) {
            // The two main roads already run through the middle, so no minor street is laid there.
            // That leaves 14 positions on each axis, 28 streets in all, and the ten names are
            // reused in turn.
            if (k == 0) continue;
            for (int axis = 0; axis < 2; ++axis) {
                double c = k * 200.0;
                // With axis 0 the street runs west to east at a fixed northing c, and with axis 1
                // it runs south to north at a fixed easting c.
                json::Array line{axis ? pos(c, -1500) : pos(-1500, c), axis ? pos(c, 1500) : pos(1500, c)};
                json::Object props{{"class", json::Value("minor")}};
                f["transportation"].push_back(feature("LineString", json::Value(line), props));
                props.push_back({"name", json::Value(names[n++ % 10])});
                f["transportation_name"].push_back(feature("LineString", json::Value(line), props));
                // Buildings on both sides of the street, every 30 m.
                for (double t = -1450; t < 1450; t += 30) {
                    // The expression is the distance from t to the nearest multiple of 200, where
                    // the cross streets lie. For t = -1390 it gives |1490 mod 200 - 100| = 10, so
                    // that spot is left empty, while t = -1450 gives 50 and gets buildings.
                    if (std::fabs(std::fmod(std::fabs(t) + 100, 200.0) - 100) < 20) continue;  // crossings
                    for (int side = -1; side <= 1; side += 2) {
                        // The centre of the building lies 18 to 26 metres from the street line, on
                        // the side given by the sign. The footprint is 8 to 14 metres wide and 8
                        // to 13 deep, so even the largest one stays clear of the line.
                        double off = side * (18 + rng.next() * 8), w = 8 + rng.next() * 6, d = 8 + rng.next() * 5;
                        double e = axis ? c + off : t, nn = axis ? t : c + off;
                        std::vector<std::array<double, 2>> rect{
                            {e - w / 2, nn - d / 2}, {e + w / 2, nn - d / 2}, {e + w / 2, nn + d / 2}, {e - w / 2, nn + d / 2}};
                        f["building"].push_back(feature("Polygon", ring(rect), {}));
                    }
                }
            }
        }
        // Places.
        struct P {
            const char* name;
            const char* cls;
            double e, n;
            int rank;
        };
        const P places[] = {{"Ashcombe", "town", 0, 0, 8},
                            {"Millbrook", "village", -3200, -2600, 12},
                            {"Fenwick", "village", 3100, 2900, 12},
                            {"Kestrel Farm", "hamlet", 2600, -3000, 16},
                            {"Crow Hill", "hamlet", -3000, 3400, 16}};
        for (const auto& p : places)
            f["place"].push_back(
                feature("Point", pos(p.e, p.n),
                        {{"name", json::Value(p.name)}, {"class", json::Value(p.cls)}, {"rank", json::Value(p.rank)}}));
        f["mountain_peak"].push_back(
            feature("Point", pos(2200, 2000), {{"name", json::Value("Hartley Down")}, {"ele", json::Value(412)}}));
        std::map<std::string, std::shared_ptr<eng::GeoJsonData>> out;
        // Each feature list is moved into its collection, so f is used up by this loop. The map
        // keys become the layer names that minZoomOf and demoVectorTile work with.
        for (auto& [k, list] : f) {
            auto v = json::Value::object({{"type", "FeatureCollection"}, {"features", json::Value(std::move(list))}});
            out[k] = eng::parseGeoJson(v, nullptr);
        }
        return out;
    }();
    return layers;
}

// Lowest zoom at which a layer is put into tiles, which keeps the many buildings and street names
// out of the low zooms. The names must match the keys used in demoLayers, as an unknown name falls
// through to 0.
int minZoomOf(const std::string& layer) {
    if (layer == "building") return 13;
    if (layer == "transportation_name") return 12;
    return 0;
}

}  // namespace

std::uint64_t hilbertTileId(int z, std::uint32_t x, std::uint32_t y) {
    // Walk the quadrants from the top; each level's quadrant number depends on the orientation
    // left by the levels above it.
    std::uint64_t id = 0;
    // Counts the tiles of all lower zooms, 4^i for each, so ids of different zooms never overlap.
    // Zoom 2 starts at 1 + 4 = 5.
    for (int i = 0; i < z; ++i) id += std::uint64_t{1} << (2 * i);
    std::uint64_t d = 0;
    std::uint64_t px = x, py = y;
    for (int level = z - 1; level >= 0; --level) {
        std::uint64_t s = std::uint64_t{1} << level;
        std::uint64_t rx = (px >> level) & 1, ry = (py >> level) & 1;
        // The quadrants are numbered along the curve as (0,0), (0,1), (1,1), (1,0), giving 0 to 3,
        // and each holds s * s tiles. Tile 1/1/0 therefore gets 1 + 3 = 4.
        d += s * s * ((3 * rx) ^ ry);
        // Rotate the remaining low bits into the sub-square's own frame.
        std::uint64_t mask = s - 1;
        std::uint64_t lx = px & mask, ly = py & mask;
        // The curve is turned only in the two quadrants with ry 0. Without the flip and swap, the
        // end of one quadrant would not touch the start of the next, and neighbouring ids would no
        // longer be neighbouring tiles.
        if (ry == 0) {
            if (rx == 1) {
                lx = mask - lx;
                ly = mask - ly;
            }
            std::swap(lx, ly);
        }
        px = lx;
        py = ly;
    }
    return id + d;
}

std::string gzipBytes(const std::string& raw) {
    z_stream zs{};
    // A window setting of 31 is 15 for the largest window plus 16, which asks zlib for a gzip
    // wrapper instead of its own.
    deflateInit2(&zs, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    // The buffer is sized for the worst case, with spare room for the larger gzip wrapper, so that
    // a single deflate call with Z_FINISH can write the whole stream. It is cut to the real length
    // afterwards.
    std::string out(compressBound(static_cast<uLong>(raw.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    zs.avail_in = static_cast<uInt>(raw.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Packs tiles into one PMTiles archive held in memory. Input order does not matter, because tiles
// are sorted by id first. The directories and the metadata are compressed here, but tile bytes are
// stored exactly as given, so the caller must set tileCompression to match them.
std::string writeArchive(std::vector<ArchiveTile> tiles, const ArchiveOptions& o) {
    struct T {
        std::uint64_t id;
        std::string bytes;
    };
    std::vector<T> ts;
    for (auto& t : tiles) ts.push_back({hilbertTileId(t.z, t.x, t.y), std::move(t.bytes)});
    std::sort(ts.begin(), ts.end(), [](const T& a, const T& b) { return a.id < b.id; });
    std::string data;
    std::map<std::string, std::uint64_t> stored;
    std::vector<DirEntry> entries;
    int minZ = 99, maxZ = 0;
    for (auto& t : ts) {
        // Identical tiles are stored once, found by comparing their full contents. Compressed
        // tiles benefit too, since gzipBytes gives the same output for the same input.
        auto it = stored.find(t.bytes);
        std::uint64_t off;
        if (it == stored.end()) {
            off = data.size();
            stored[t.bytes] = off;
            data += t.bytes;
        } else {
            off = it->second;
        }
        // A tile extends the previous row only if it has the same bytes and the very next id. Ids
        // 5, 6 and 9 with equal contents give a row for 5 with run 2 and a second row for 9 at the
        // same offset.
        if (!entries.empty() && entries.back().offset == off && entries.back().id + entries.back().run == t.id)
            ++entries.back().run;
        else entries.push_back({t.id, off, t.bytes.size(), 1});
    }
    // The bytes have been moved out of these tiles by now, but their zoom values are still intact.
    for (const auto& t : tiles) {
        minZ = std::min(minZ, t.z);
        maxZ = std::max(maxZ, t.z);
    }
    std::string root, leaves;
    // With a positive leafSize the rows are split into separately compressed leaf directories, and
    // the root only points to them. With 130 rows and a size of 64, the leaves hold 64, 64 and 2
    // rows.
    if (o.leafSize > 0) {
        std::vector<DirEntry> rootEntries;
        for (std::size_t i = 0; i < entries.size(); i += o.leafSize) {
            std::vector<DirEntry> chunk(entries.begin() + i, entries.begin() + std::min(entries.size(), i + o.leafSize));
            std::string leaf = gzipBytes(directory(chunk));
            // The root row carries the first id of its leaf, and its offset counts from the start
            // of the leaf section, not of the archive.
            rootEntries.push_back({chunk.front().id, leaves.size(), leaf.size(), 0});
            leaves += leaf;
        }
        root = gzipBytes(directory(rootEntries));
    } else {
        root = gzipBytes(directory(entries));
    }
    std::string meta = gzipBytes(o.metadata);
    std::string h(127, '\0');
    h.replace(0, 7, "PMTiles");
    h[7] = 3;
    // The sections follow each other without gaps, in the same order as the final concatenation,
    // so the two must be changed together. With a root of 200 bytes and metadata of 50, the
    // metadata starts at 327 and the leaves at 377.
    std::uint64_t rootOff = 127, metaOff = rootOff + root.size(), leafOff = metaOff + meta.size(),
                  dataOff = leafOff + leaves.size();
    putLe(h, 8, rootOff, 8);
    putLe(h, 16, root.size(), 8);
    putLe(h, 24, metaOff, 8);
    putLe(h, 32, meta.size(), 8);
    putLe(h, 40, leafOff, 8);
    putLe(h, 48, leaves.size(), 8);
    putLe(h, 56, dataOff, 8);
    putLe(h, 64, data.size(), 8);
    // Three different counts: tiles passed in, directory rows after joining runs, and distinct
    // tile contents. The example of ids 5, 6 and 9 gives 3, 2 and 1.
    putLe(h, 72, ts.size(), 8);
    putLe(h, 80, entries.size(), 8);
    putLe(h, 88, stored.size(), 8);
    h[96] = 1;
    h[97] = 2;
    h[98] = static_cast<char>(o.tileCompression);
    h[99] = static_cast<char>(o.tileType);
    h[100] = static_cast<char>(tiles.empty() ? 0 : minZ);
    h[101] = static_cast<char>(tiles.empty() ? 0 : maxZ);
    // Degrees are stored as signed 32-bit integers scaled by 1e7, which still fits at 180. Going
    // through int32 and then uint32 keeps the two's complement pattern, so negative longitudes
    // survive putLe.
    for (int i = 0; i < 4; ++i)
        putLe(h, 102 + 4 * i, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(o.bounds[i] * 1e7))), 4);
    h[118] = static_cast<char>((minZ + maxZ) / 2);
    putLe(h, 119, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround((o.bounds[0] + o.bounds[2]) / 2 * 1e7))), 4);
    putLe(h, 123, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround((o.bounds[1] + o.bounds[3]) / 2 * 1e7))), 4);
    return h + root + meta + leaves + data;
}

// Ground height in metres from a gentle wave between 105 and 135 plus five bell-shaped hills. Each
// hill adds its full a at its centre and about 61 percent of it at distance s, so the first adds
// 290 at the top and about 176 at 1300 metres. The result is always positive.
double demoHeight(double lon, double lat) {
    double e = (lon - kDemoLon) * metresPerDegLon(), n = (lat - kDemoLat) * kMetresPerDegLat;
    double h = 120 + 15 * std::sin(e / 900) * std::cos(n / 1100);
    struct Hill {
        double e, n, a, s;
    };
    const Hill hills[] = {{2200, 2000, 290, 1300},
                          {-2600, -2400, 210, 1100},
                          {3200, -2800, 170, 900},
                          {-3500, 3000, 150, 1000},
                          {600, -600, 60, 700}};
    for (const auto& hl : hills) h += hl.a * std::exp(-((e - hl.e) * (e - hl.e) + (n - hl.n) * (n - hl.n)) / (2 * hl.s * hl.s));
    return h;
}

// Lists the tiles covering the demo area row by row, including those that hold its corners. World
// y grows southwards, which is why the north-west corner gives the lower bounds. The margins must
// agree with the bounds set in writeDemoFixtures.
std::vector<std::array<int, 3>> demoTiles(int z) {
    auto nw = eng::lonLatToWorld(kDemoLon - 0.07, kDemoLat + 0.05);
    auto se = eng::lonLatToWorld(kDemoLon + 0.07, kDemoLat - 0.05);
    double n = std::ldexp(1.0, z);
    std::vector<std::array<int, 3>> out;
    for (int y = static_cast<int>(nw.y * n); y <= static_cast<int>(se.y * n); ++y)
        for (int x = static_cast<int>(nw.x * n); x <= static_cast<int>(se.x * n); ++x) out.push_back({z, x, y});
    return out;
}

std::string demoVectorTile(int z, int x, int y) {
    std::vector<eng::EncodeLayer> layers;
    for (const auto& [name, data] : demoLayers()) {
        if (z < minZoomOf(name)) continue;
        auto vt = eng::geoJsonTile(*data, z, x, y, 4096, 64.0 / 512);
        const auto& l = vt.layers[0];
        eng::EncodeLayer el;
        el.name = name;
        for (const auto& f : l.features) {
            eng::EncodeFeature ef;
            ef.type = f.type;
            ef.geometry = f.geometry;
            // Tags are pairs of indexes into the layer's key and value tables. They are resolved
            // here because the encoder takes the actual pairs. The bound i + 1 ignores an unpaired
            // last index.
            for (std::size_t i = 0; i + 1 < f.tags.size(); i += 2)
                ef.properties.emplace_back(l.keys[f.tags[i]], l.values[f.tags[i + 1]]);
            el.features.push_back(std::move(ef));
        }
        // Layers with nothing in this tile are left out, so a tile may end up with no layers at
        // all.
        if (!el.features.empty()) layers.push_back(std::move(el));
    }
    return eng::encodeVectorTile(layers);
}

std::string demoTerrariumPng(int z, int x, int y, int size) {
    QImage img(size, size, QImage::Format_RGB32);
    double n = std::ldexp(1.0, z);
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i) {
            // Samples the height at the pixel's centre, hence the added half.
            auto ll = eng::worldToLonLat((x + (i + 0.5) / size) / n, (y + (j + 0.5) / size) / n);
            double v = demoHeight(ll[0], ll[1]) + 32768;
            // Splits the shifted height into 256s, whole metres and 1/256 metre steps. A height of
            // 120.5 becomes 32888.5 and is stored as 128, 120, 128. Truncation equals rounding
            // down here because the value is positive.
            int r = static_cast<int>(v / 256), g = static_cast<int>(v) % 256;
            int b = static_cast<int>((v - std::floor(v)) * 256);
            img.setPixel(i, j, qRgb(r, g, b));
        }
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes.toStdString();
}

// Writes the whole set of fixtures below dir, creating folders as needed and replacing files of
// the same name.
void writeDemoFixtures(const std::string& dir) {
    QDir().mkpath(QString::fromStdString(dir));
    auto write = [&](const std::string& rel, const std::string& bytes) {
        QString path = QString::fromStdString(dir + "/" + rel);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    };
    std::vector<ArchiveTile> vector, dem;
    for (int z = 0; z <= 14; ++z)
        for (auto t : demoTiles(z)) {
            std::string raw = demoVectorTile(t[0], t[1], t[2]);
            vector.push_back({t[0], t[1], t[2], gzipBytes(raw)});
            // From zoom 10 up the same tiles are also written as loose files, uncompressed,
            // whereas the archive gets the gzipped form.
            if (z >= 10)
                write("folder/" + std::to_string(z) + "/" + std::to_string(t[1]) + "/" + std::to_string(t[2]) + ".pbf", raw);
        }
    ArchiveOptions vo;
    vo.metadata = R"({"name":"Ashcombe","vector_layers":[{"id":"transportation"},{"id":"water"}]})";
    vo.bounds[0] = kDemoLon - 0.07;
    vo.bounds[1] = kDemoLat - 0.05;
    vo.bounds[2] = kDemoLon + 0.07;
    vo.bounds[3] = kDemoLat + 0.05;
    vo.leafSize = 64;
    write("demo.pmtiles", writeArchive(vector, vo));
    for (int z = 0; z <= 12; ++z)
        for (auto t : demoTiles(z)) dem.push_back({t[0], t[1], t[2], demoTerrariumPng(t[0], t[1], t[2], 256)});
    // Copied from the vector options so that both archives share the same bounds. Leaf size 0 puts
    // all rows in the root, which gives the two archives different directory layouts.
    ArchiveOptions dopts = vo;
    dopts.tileType = 2;
    dopts.tileCompression = 1;
    dopts.leafSize = 0;
    dopts.metadata = R"({"name":"Ashcombe heights","encoding":"terrarium"})";
    write("dem.pmtiles", writeArchive(dem, dopts));
    // A raster folder: 256-pixel tiles tinted by their address, so placement errors show.
    for (int z = 12; z <= 13; ++z)
        for (auto t : demoTiles(z + 1)) {
            QImage img(256, 256, QImage::Format_RGB32);
            // Stepping one tile east turns the hue by 47 degrees and one tile south by 91, so
            // direct neighbours get clearly different tints.
            img.fill(QColor::fromHsv((t[1] * 47 + t[2] * 91) % 360, 60, 235));
            QPainter p(&img);
            p.setPen(QPen(QColor(90, 90, 90), 2));
            p.drawRect(1, 1, 253, 253);
            // The painter has to finish before the image it draws on is saved.
            p.end();
            QByteArray bytes;
            QBuffer buf(&bytes);
            buf.open(QIODevice::WriteOnly);
            img.save(&buf, "PNG");
            write("raster/" + std::to_string(t[0]) + "/" + std::to_string(t[1]) + "/" + std::to_string(t[2]) + ".png",
                  bytes.toStdString());
        }
    // A sprite with one icon, a peak triangle, for pixel ratios 1 and 2.
    for (int r : {1, 2}) {
        QImage sprite(14 * r, 14 * r, QImage::Format_ARGB32);
        sprite.fill(Qt::transparent);
        {
            // The inner block destroys the painter, and so ends the drawing, before the sprite is
            // saved.
            QPainter p(&sprite);
            p.setRenderHint(QPainter::Antialiasing);
            // The triangle is given in 14-unit coordinates for both ratios, and the scale maps it
            // to 14 or 28 pixels. The JSON lists the size in real pixels, so ratio 2 reports 28.
            p.scale(r, r);
            p.setBrush(QColor("#8a7560"));
            p.setPen(QPen(QColor("#f7f8f7"), 1));
            p.drawPolygon(QPolygonF({QPointF(7, 2), QPointF(12.5, 12), QPointF(1.5, 12)}));
        }
        QByteArray sb;
        QBuffer sbuf(&sb);
        sbuf.open(QIODevice::WriteOnly);
        sprite.save(&sbuf, "PNG");
        const std::string name = r == 1 ? "sprite" : "sprite@2x";
        write(name + ".png", sb.toStdString());
        write(name + ".json", R"({"peak":{"x":0,"y":0,"width":)" + std::to_string(14 * r) + R"(,"height":)" +
                                  std::to_string(14 * r) + R"(,"pixelRatio":)" + std::to_string(r) + "}}");
    }
}

}  // namespace corvane::map::testing
