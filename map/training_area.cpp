/*
 * Builds an invented landscape from fixed tables, one height formula and one seeded random
 * sequence, and answers lookups on it. generate() samples the formula on a lattice for the
 * contours, smooths the river and roads, then scatters buildings along those roads; ground() keeps
 * one result for the process, which search() and edgeGrid() read. Height lookups and grid
 * references skip that result and compute from the formula and constants. Work is done in local
 * metres with y pointing south, flipped on conversion to longitude and latitude. The order of
 * random draws is part of the result: an added draw changes whatever is drawn after it.
 */
#include "map/training_area.h"
#include "core/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace corvane::map::training {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLattice = 50;  // metres between height samples for the contours
// Both edges are sampled, so there is one more sample than cells: 10,000 / 50 + 1 = 201. A change
// to kLattice or to the area's size needs new values here and in kRows.
constexpr int kColumns = 201;    // x = 0, 50, ..., 10,000
constexpr int kRows = 141;       // y = 0, 50, ..., 7,000

// Starts at x = -200 and ends at 10,200, beyond both edges, so the river and its valley reach the
// border. generate() draws from this table and valleyLine() shapes the ground from it, which keeps
// water and valley together.
const std::vector<Point> kRiver{{-200, 3900}, {1200, 3750}, {2400, 3500}, {3400, 3700}, {4300, 4000}, {5300, 3420},
                                {6200, 3700}, {7100, 4150}, {8000, 4100}, {9000, 3700}, {10200, 3800}};

struct RoadTable {
    const char* kind;
    std::vector<Point> points;
};

// Roads join by repeating coordinates: {5300, 3300} lies on the main road and starts both a minor
// road and a track. Moving a junction means editing each row that holds it, and the settlement
// placed there.
const std::vector<RoadTable>& roadTable() {
    static const std::vector<RoadTable> table{
        {"main",
         {{-100, 4850},
          {900, 4700},
          {1600, 4600},
          {2500, 4500},
          {3300, 4300},
          {4400, 3700},
          {5300, 3300},
          {6200, 3250},
          {7000, 3150},
          {7900, 2900},
          {8700, 2800},
          {10100, 2450}}},
        {"minor", {{5300, 3300}, {4700, 2800}, {3900, 2300}, {3500, 1500}, {3400, 800}, {3650, -100}}},
        {"minor", {{1600, 4600}, {1700, 5400}, {1450, 6200}, {1550, 7100}}},
        {"minor", {{8700, 2800}, {8900, 3700}, {8500, 4800}, {8800, 6000}, {8700, 7100}}},
        {"minor", {{1600, 4600}, {1400, 3600}, {1700, 2700}, {1300, 1700}, {1600, 600}, {1400, -100}}},
        {"track", {{5300, 3300}, {5900, 2900}, {6500, 2450}, {7200, 2100}, {7900, 1700}}},
        {"track", {{2600, 5500}, {3500, 5350}, {4400, 5300}, {5300, 5450}, {6200, 5800}}},
        {"track", {{3900, 2300}, {3000, 1900}, {2400, 1400}}},
    };
    return table;
}

// A Gaussian bump for height(): a is the rise in metres at the centre, sx and sy are the spreads
// in metres along the hill's own axes, and r turns those axes, in radians.
struct Hill {
    double x, y, a, sx, sy, r;
    const char* name;  // empty: unnamed
};

constexpr Hill kHills[] = {
    {6800, 2400, 125, 1500, 950, 0.5, "Hartley Down"},
    {2500, 1500, 85, 1100, 850, -0.3, "Crow Hill"},
    {8400, 5700, 95, 1300, 800, 0.2, "Beacon Knap"},
    {4300, 5450, 70, 2300, 520, -0.12, "Long Ridge"},
    {900, 6000, 45, 700, 650, 0, ""},
    {9300, 1100, 60, 900, 700, 0.8, ""},
};

struct Settlement {
    const char* name;
    double x, y;
    int buildings;
    // Besides the label kind, this sets the radius addBuildings() searches for road points and the
    // label's distance. With 5 buildings, Kestrel Farm is the one entry that counts as a farm.
    bool town() const { return buildings > 10; }
};

constexpr Settlement kSettlements[] = {
    {"Ashcombe", 1600, 4600, 26},
    {"Millbrook", 5300, 3300, 22},
    {"Fenwick", 8700, 2800, 18},
    {"Kestrel Farm", 3900, 2300, 5},
};

struct Wood {
    double x, y, r;
};

// Each entry costs three random draws in blob(), so adding or removing a wood reshapes the pond
// and moves the buildings too.
constexpr Wood kWoods[] = {
    {3300, 3000, 420}, {4800, 1600, 600}, {7600, 4600, 520}, {1000, 3000, 380}, {5900, 5900, 650}, {2200, 6300, 400},
    {9100, 3700, 330}, {3600, 6450, 300}, {6200, 950, 450},  {500, 1300, 320},  {7500, 6500, 380}, {6000, 4500, 260},
};

// The river centre line smoothed coarsely, for the valley it cuts into the height function.
const std::vector<Point>& valleyLine() {
    // Kept in a static because height() walks the whole line on each call, and generate() alone
    // makes 201 x 141 = 28,341 calls for the lattice.
    static const std::vector<Point> line = geo::smoothLine(kRiver, false, 2);
    return line;
}

// Projects p on the segment and clamps to its ends. For p = (5, 3), a = (0, 0), b = (4, 0), t is
// 20 / 16, clamped to 1, and the result is 1 + 9 = 10. A zero-length segment keeps t at 0 and
// measures to a. The square is returned as it is because the exponent in height() wants it.
double squaredDistanceToSegment(const Point& p, const Point& a, const Point& b) {
    const double dx = b[0] - a[0];
    const double dy = b[1] - a[1];
    const double len2 = dx * dx + dy * dy;
    double t = 0;
    if (len2 > 0) t = std::clamp(((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2, 0.0, 1.0);
    const double ex = p[0] - (a[0] + t * dx);
    const double ey = p[1] - (a[1] + t * dy);
    return ex * ex + ey * ey;
}

// A wobbly closed outline; draws three random phases.
std::vector<Point> blob(Random& random, double cx, double cy, double r, double wobble) {
    // Separate statements fix the order of the draws; as arguments of a single call they could be
    // evaluated in any order.
    const double p1 = 6 * random.next();
    const double p2 = 6 * random.next();
    const double p3 = 6 * random.next();
    std::vector<Point> points;
    points.reserve(14);
    for (int k = 0; k < 14; ++k) {
        const double theta = 2 * kPi * k / 14;
        // The three waves add up to at most twice the wobble, so at 0.22 the factor stays within
        // 0.56 to 1.44 and the radius stays positive. The y term below is also scaled by 0.8,
        // which flattens the outline north to south.
        const double factor = 1 + wobble * std::sin(2 * theta + p1) + 0.6 * wobble * std::sin(3 * theta + p2) +
                              0.4 * wobble * std::sin(5 * theta + p3);
        points.push_back({cx + std::cos(theta) * r * factor, cy + std::sin(theta) * r * factor * 0.8});
    }
    return geo::smoothLine(points, true, 4);
}

struct RoadPoint {
    Point p, next, previous;
};

void addBuildings(Random& random, const std::vector<Road>& roads, Ground& g) {
    std::vector<RoadPoint> along;
    for (const Road& road : roads) {
        if (road.kind == "track") continue;
        const auto& pts = road.points;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            // At either end of a road the missing neighbour is replaced by the point itself, so
            // the direction there comes from one side only.
            along.push_back({pts[i], pts[std::min(i + 1, pts.size() - 1)], pts[i == 0 ? 0 : i - 1]});
        }
    }
    for (const Settlement& s : kSettlements) {
        const double radius = s.town() ? 420 : 160;
        std::vector<const RoadPoint*> candidates;
        for (const RoadPoint& rp : along) {
            const double dx = rp.p[0] - s.x;
            const double dy = rp.p[1] - s.y;
            // Pointers into along stay valid because the vector is complete before this loop
            // starts.
            if (dx * dx + dy * dy <= radius * radius) candidates.push_back(&rp);
        }
        if (candidates.empty()) continue;
        for (int n = 0; n < s.buildings; ++n) {
            // Each building takes six draws, in statement order. With 40 candidates a draw of 0.51
            // picks index 20; the min below keeps the index in range whatever the rounding.
            const auto pick = static_cast<std::size_t>(std::floor(random.next() * static_cast<double>(candidates.size())));
            const RoadPoint& c = *candidates[std::min(pick, candidates.size() - 1)];
            double dx = c.next[0] - c.previous[0];
            double dy = c.next[1] - c.previous[1];
            double len = std::hypot(dx, dy);
            // Avoids a division by zero when both neighbours have the same coordinates.
            if (len == 0) len = 1;
            dx /= len;
            dy /= len;
            const double side = random.next() < 0.5 ? -1 : 1;
            // The centre lands 32 to 78 m to one side of the road point and up to 30 m along the
            // road from it.
            const double setBack = 32 + 46 * random.next();
            const double shift = (random.next() - 0.5) * 60;
            const double nx = -dy;
            const double ny = dx;
            const double cx = c.p[0] + dx * shift + nx * setBack * side;
            const double cy = c.p[1] + dy * shift + ny * setBack * side;
            const double halfLength = (16 + 14 * random.next()) / 2;
            const double halfWidth = (10 + 6 * random.next()) / 2;
            // Corners follow the rectangle's edge in turn; another order would make the closed
            // outline cross itself.
            g.buildings.push_back({
                {cx - dx * halfLength - nx * halfWidth, cy - dy * halfLength - ny * halfWidth},
                {cx + dx * halfLength - nx * halfWidth, cy + dy * halfLength - ny * halfWidth},
                {cx + dx * halfLength + nx * halfWidth, cy + dy * halfLength + ny * halfWidth},
                {cx - dx * halfLength + nx * halfWidth, cy - dy * halfLength + ny * halfWidth},
            });
        }
    }
}

std::string twoDigits(long long n) {
    // The second remainder keeps negative input in 0 to 99: -3 becomes 97, where a single % would
    // leave -3 and give characters that are not digits.
    n = ((n % 100) + 100) % 100;
    return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

// Restores leading zeros lost in to_string: 53 at width 4 becomes "0053". A longer number is not
// cut, so callers reduce it first.
std::string padded(long long n, int width) {
    std::string s = std::to_string(n);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // std::tolower is undefined for negative values other than EOF, which a plain char above 127
    // can be, hence the cast.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}


}  // namespace

double Random::next() {
    // Mulberry32, in 32-bit unsigned arithmetic (the same bits as JavaScript's Math.imul form).
    state_ += 0x6D2B79F5u;
    std::uint32_t t = (state_ ^ (state_ >> 15)) * (1u | state_);
    t = (t + ((t ^ (t >> 7)) * (61u | t))) ^ t;
    // Dividing a 32-bit value by 2^32 is exact in a double, and the largest result stays below 1.
    return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
}

// The anchor is the south-west corner while local y counts from the north edge, so y = 7000
// becomes a northward offset of 0. toLocal() applies the same flip in reverse.
Position toLonLat(const Point& local) { return geo::offsetBy(kAnchor, local[0], kHeight - local[1]); }

Point toLocal(const Position& lonLat) {
    const Point en = geo::localOffset(kAnchor, lonLat);
    return {en[0], kHeight - en[1]};
}

bool inside(const Point& local) { return local[0] >= 0 && local[0] <= kWidth && local[1] >= 0 && local[1] <= kHeight; }

geo::Bounds bounds() {
    const Position sw = toLonLat({0, kHeight});
    const Position ne = toLonLat({kWidth, 0});
    return {sw[0], sw[1], ne[0], ne[1]};
}

double height(const Point& local) {
    const double x = local[0];
    const double y = local[1];
    // The waves add at most 6 + 4 + 3 = 13, so the ground lies between 42 and 68 m before hills
    // and valley.
    double h = 55 + 6 * std::sin(x / 430 + 1.3) * std::cos(y / 370 - 0.7) + 4 * std::sin((x + y) / 260) +
               3 * std::cos((x - 2 * y) / 610);
    for (const Hill& hill : kHills) {
        const double c = std::cos(hill.r);
        const double s = std::sin(hill.r);
        // Turns the offset from the centre into the hill's own axes. At the centre u and v are 0
        // and the hill adds its full a, 125 m for Hartley Down.
        const double u = (x - hill.x) * c + (y - hill.y) * s;
        const double v = -(x - hill.x) * s + (y - hill.y) * c;
        h += hill.a * std::exp(-(u * u / (2 * hill.sx * hill.sx) + v * v / (2 * hill.sy * hill.sy)));
    }
    const auto& valley = valleyLine();
    double d2 = INFINITY;
    for (std::size_t i = 0; i + 1 < valley.size(); ++i) {
        d2 = std::min(d2, squaredDistanceToSegment(local, valley[i], valley[i + 1]));
    }
    // The valley is 30 m deep on the centre line and about 18.2 m deep 450 m away from it. Only
    // the nearest segment counts, so bends do not deepen it.
    h -= 30 * std::exp(-d2 / (2 * 450.0 * 450.0));
    return h;
}

std::optional<double> heightAt(const Position& lonLat) {
    if (!std::isfinite(lonLat[0]) || !std::isfinite(lonLat[1])) return std::nullopt;
    const Point local = toLocal(lonLat);
    if (!inside(local)) return std::nullopt;
    return height(local);
}

// Takes each cell of four neighbouring samples by itself and emits zero, one or two separate
// segments; they are not joined into lines. Fewer than two rows or columns give an empty result.
std::vector<Segment> contourSegments(const std::vector<float>& lattice, int columns, int rows, double step, double level) {
    std::vector<Segment> out;
    const auto at = [&](int col, int row) -> double {
        return lattice[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(col)];
    };
    // The share of the way from p to q at which the level is crossed. Used edges have one end
    // above the level and one not, so q - p is not zero there.
    const auto f = [level](double p, double q) { return (level - p) / (q - p); };
    for (int row = 0; row + 1 < rows; ++row) {
        for (int col = 0; col + 1 < columns; ++col) {
            const double a = at(col, row);          // top left
            const double b = at(col + 1, row);      // top right
            const double c = at(col + 1, row + 1);  // bottom right
            const double d = at(col, row + 1);      // bottom left
            // A corner equal to the level counts as not above. With a = 62, b = 58, c = 57, d = 59
            // and level 60 the mask is 1; T lies 0.5 and L two thirds of a step from the top left
            // corner.
            const int cell = (a > level ? 1 : 0) + (b > level ? 2 : 0) + (c > level ? 4 : 0) + (d > level ? 8 : 0);
            if (cell == 0 || cell == 15) continue;
            const double x0 = col * step;
            const double y0 = row * step;
            // Crossings are computed only for the edges a case uses: the others may divide by zero.
            const auto T = [&] { return Point{x0 + f(a, b) * step, y0}; };
            const auto R = [&] { return Point{x0 + step, y0 + f(b, c) * step}; };
            const auto B = [&] { return Point{x0 + f(d, c) * step, y0 + step}; };
            const auto L = [&] { return Point{x0, y0 + f(a, d) * step}; };
            // Going from the first point to the second, with north up, the higher ground is on the
            // left in each case. A new or changed case has to keep that order.
            switch (cell) {
                case 1: out.push_back({L(), T()}); break;
                case 2: out.push_back({T(), R()}); break;
                case 3: out.push_back({L(), R()}); break;
                case 4: out.push_back({R(), B()}); break;
                // Two opposite corners are high. Each is cut off by its own segment, so the lower
                // ground connects through the middle; case 10 does the same for the other
                // diagonal.
                case 5:
                    out.push_back({L(), T()});
                    out.push_back({R(), B()});
                    break;
                case 6: out.push_back({T(), B()}); break;
                case 7: out.push_back({L(), B()}); break;
                case 8: out.push_back({B(), L()}); break;
                case 9: out.push_back({B(), T()}); break;
                case 10:
                    out.push_back({T(), R()});
                    out.push_back({B(), L()});
                    break;
                case 11: out.push_back({B(), R()}); break;
                case 12: out.push_back({R(), L()}); break;
                case 13: out.push_back({R(), T()}); break;
                case 14: out.push_back({T(), L()}); break;
                default: break;
            }
        }
    }
    return out;
}

Ground generate() {
    Ground g;
    Random random(kSeed);

    // Random draws in a fixed order: the woods, the pond, then the buildings.
    for (const Wood& w : kWoods) g.woods.push_back(blob(random, w.x, w.y, w.r, 0.22));
    g.pond = blob(random, 1450, 2650, 230, 0.15);

    // Heights are sampled as 32-bit floats, as the contour lattice is stored.
    std::vector<float> lattice(static_cast<std::size_t>(kColumns) * kRows);
    for (int row = 0; row < kRows; ++row) {
        for (int col = 0; col < kColumns; ++col) {
            lattice[static_cast<std::size_t>(row) * kColumns + static_cast<std::size_t>(col)] =
                static_cast<float>(height({col * kLattice, row * kLattice}));
        }
    }
    for (int level = 40; level <= 220; level += 10) {
        g.contours.push_back({level, level % 50 == 0, contourSegments(lattice, kColumns, kRows, kLattice, level)});
    }

    g.river = geo::smoothLine(kRiver, false, 10);
    for (const RoadTable& r : roadTable()) g.roads.push_back({r.kind, geo::smoothLine(r.points, false, 8)});
    // Needs the smoothed roads, and continues the sequence after 39 draws: twelve woods and the
    // pond, three each.
    addBuildings(random, g.roads, g);

    for (const Settlement& s : kSettlements) {
        // A smaller y is further north, so the name sits above the settlement.
        g.labels.push_back({{s.x, s.y - (s.town() ? 260 : 120)}, s.name, s.town() ? "town" : "farm", {}});
    }
    for (const Hill& hill : kHills) {
        // An unnamed hill still shapes height() but gets no label, spot height or place.
        if (!*hill.name) continue;
        g.labels.push_back({{hill.x, hill.y + 170}, hill.name, "hill", {}});
        g.labels.push_back(
            {{hill.x, hill.y}, std::to_string(static_cast<long long>(geo::jsRound(height({hill.x, hill.y})))), "spot", {}});
    }
    g.labels.push_back({{7300, 4330}, "River Wend", "water", 3.0});
    g.labels.push_back({{1450, 2350}, "Millpond", "water", {}});

    for (const Settlement& s : kSettlements) g.places.push_back({s.name, {s.x, s.y}});
    for (const Hill& hill : kHills) {
        if (*hill.name) g.places.push_back({hill.name, {hill.x, hill.y}});
    }
    // Repeats a point of kRiver, as the next line repeats the pond's centre given to blob(). If
    // either moves, its place has to follow.
    g.places.push_back({"Millbrook bridge", {5300, 3420}});
    g.places.push_back({"Millpond", {1450, 2650}});

    for (int x = 0; x <= kWidth; x += 1000) {
        g.eastings.push_back({static_cast<double>(x), twoDigits((static_cast<long long>(kEastingMin) + x) / 1000)});
    }
    for (int y = 0; y <= kHeight; y += 1000) {
        // Northings fall as y grows: y = 0 gives "37" and y = 7000 gives "30".
        g.northings.push_back({static_cast<double>(y), twoDigits((static_cast<long long>(kNorthingMax) - y) / 1000)});
    }
    return g;
}

const Ground& ground() {
    static const Ground built = generate();  // thread-safe first use
    return built;
}

std::optional<std::string> gridReference(const Point& local, int digits) {
    if (!std::isfinite(local[0]) || !std::isfinite(local[1]) || !inside(local)) return std::nullopt;
    const int k = (digits == 4 || digits == 6 || digits == 8) ? digits / 2 : 4;
    const auto easting = static_cast<long long>(geo::jsRound(kEastingMin + local[0]));
    const auto northing = static_cast<long long>(geo::jsRound(kNorthingMax - local[1]));
    long long unit = 1;
    for (int i = 0; i < 5 - k; ++i) unit *= 10;
    long long modulus = 1;
    for (int i = 0; i < k; ++i) modulus *= 10;
    // Division cuts rather than rounds, so the reference names the square that holds the point.
    // With 6 figures k is 3 and unit 100: {5300, 3420} is 45300, 33580 and becomes "453 335".
    return padded((easting / unit) % modulus, k) + " " + padded((northing / unit) % modulus, k);
}

std::optional<Point> parseGridReference(std::string_view text) {
    std::string digits;
    for (char c : text) {
        // Blanks are dropped wherever they stand and the digits are then split in half by count,
        // so "45303363" reads like "4530 3363".
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (c < '0' || c > '9') return std::nullopt;
        digits += c;
    }
    if (digits.size() != 4 && digits.size() != 6 && digits.size() != 8) return std::nullopt;
    const int k = static_cast<int>(digits.size()) / 2;
    double unit = 1;
    for (int i = 0; i < 5 - k; ++i) unit *= 10;
    // Half a unit moves the result from the square's corner to its centre: "453 336" gives 45350
    // and 33650, which is local {5350, 3350}.
    const double e = std::stod(digits.substr(0, static_cast<std::size_t>(k))) * unit + unit / 2;
    const double n = std::stod(digits.substr(static_cast<std::size_t>(k))) * unit + unit / 2;
    const Point local{e - kEastingMin, kNorthingMax - n};
    if (!inside(local)) return std::nullopt;
    return local;
}

std::vector<SearchResult> search(std::string_view query) {
    const std::string q = lower(text::trimmedAscii(query));
    std::vector<SearchResult> out;
    // find() matches an empty string at position 0, so without this a blank query would return
    // every place.
    if (q.empty()) return out;
    for (const Place& place : ground().places) {
        // Matches any part of the name, in table order: "mill" finds Millbrook, Millbrook bridge
        // and Millpond.
        if (lower(place.name).find(q) == std::string::npos) continue;
        out.push_back({place.name, "Place \u00b7 " + gridReference(place.at, 6).value_or(""), toLonLat(place.at), placeZoom()});
    }
    return out;
}

EdgeGrid edgeGrid() {
    EdgeGrid grid;
    for (const GridLine& e : ground().eastings) grid.eastings.push_back({toLonLat({e.at, 0})[0], e.label});
    for (const GridLine& n : ground().northings) grid.northings.push_back({toLonLat({0, n.at})[1], n.label});
    return grid;
}

double maxZoom() { return geo::zoomForMetresPerPixel(0, 0.5); }
double placeZoom() { return geo::zoomForMetresPerPixel(0, 2.6); }

}  // namespace corvane::map::training
