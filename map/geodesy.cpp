#include "map/geodesy.h"

#include <GeographicLib/MGRS.hpp>
#include <GeographicLib/TransverseMercator.hpp>
#include <GeographicLib/UTMUPS.hpp>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace corvane::map {

namespace {

// WGS 84 to the National Grid. The seven Helmert parameters are published for OSGB36 to WGS 84
// (position vector convention), so this direction runs the Helmert step inverted, exactly as the
// EPSG transformation "OSGB36 to WGS 84 (6)" is inverted; run forwards they put every reference
// some 230 m astray. Heights are carried through unchanged (push/pop) as in that transformation.
constexpr const char* kBritishGrid =
    "+proj=pipeline"
    " +step +proj=unitconvert +xy_in=deg +xy_out=rad"
    " +step +proj=push +v_3"
    " +step +proj=cart +ellps=WGS84"
    " +step +inv +proj=helmert +x=446.448 +y=-125.157 +z=542.06 +rx=0.15 +ry=0.247 +rz=0.842"
    " +s=-20.489 +convention=position_vector"
    " +step +inv +proj=cart +ellps=airy"
    " +step +proj=pop +v_3"
    " +step +proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +ellps=airy";

// PROJ objects must not be shared between threads: each thread gets its own context and pipeline.
struct ProjPipeline {
    PJ_CONTEXT* context = nullptr;
    PJ* pipeline = nullptr;
    ProjPipeline() {
        context = proj_context_create();
        if (context) {
            proj_log_level(context, PJ_LOG_NONE);
            pipeline = proj_create(context, kBritishGrid);
        }
    }
    ~ProjPipeline() {
        if (pipeline) proj_destroy(pipeline);
        if (context) proj_context_destroy(context);
    }
    ProjPipeline(const ProjPipeline&) = delete;
    ProjPipeline& operator=(const ProjPipeline&) = delete;

    std::optional<Point> run(PJ_DIRECTION direction, double a, double b) {
        if (!pipeline) return std::nullopt;
        proj_errno_reset(pipeline);
        const PJ_COORD out = proj_trans(pipeline, direction, proj_coord(a, b, 0, 0));
        if (proj_errno(pipeline) != 0 || !std::isfinite(out.v[0]) || !std::isfinite(out.v[1]) || out.v[0] == HUGE_VAL ||
            out.v[1] == HUGE_VAL) {
            return std::nullopt;
        }
        return Point{out.v[0], out.v[1]};
    }
};

ProjPipeline& britishGrid() {
    thread_local ProjPipeline pipeline;
    return pipeline;
}

constexpr double kUtmFalseEasting = 500000;     // metres
constexpr double kUtmFalseNorthing = 10000000;  // metres, southern hemisphere

double centralMeridian(int zone) { return 6.0 * zone - 183; }

class StandardGeodesy final : public Geodesy {
public:
    std::optional<std::string> mgrs(const Position& at, int figures) const override {
        using namespace GeographicLib;
        const double lon = at[0];
        const double lat = at[1];
        if (!(lat >= -80 && lat <= 84) || !(std::fabs(lon) <= 180)) return std::nullopt;
        try {
            // The library puts 84° N itself on the polar grid, whose references the UTM reading
            // refuses; the top edge of band X belongs to its UTM zone, as the band's name says.
            const double zoneLatitude = lat < 84 ? lat : std::nextafter(84.0, 0.0);
            const int zone = UTMUPS::StandardZone(zoneLatitude, lon);
            int usedZone = 0;
            bool north = true;
            double x = 0, y = 0;
            UTMUPS::Forward(lat, lon, usedZone, north, x, y, zone);
            std::string out;
            MGRS::Forward(usedZone, north, x, y, lat, std::clamp(figures, 1, 5), out);
            return out;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    std::optional<Square> mgrsSquare(const std::string& compact) const override {
        using namespace GeographicLib;
        try {
            Square square{};
            int zone = 0, prec = 0;
            bool north = true;
            double x = 0, y = 0;
            MGRS::Reverse(compact, zone, north, x, y, prec, true);
            if (zone == UTMUPS::UPS || prec < 0) return std::nullopt;
            UTMUPS::Reverse(zone, north, x, y, square.centre[1], square.centre[0]);
            square.zone = zone;
            square.north = north;
            square.size = std::pow(10.0, 5 - prec);
            square.corner = {x - square.size / 2, y - square.size / 2};
            return square;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    std::optional<Point> toBritishGrid(const Position& at) const override { return britishGrid().run(PJ_FWD, at[0], at[1]); }

    std::optional<Position> fromBritishGrid(const Point& en) const override { return britishGrid().run(PJ_INV, en[0], en[1]); }

    std::optional<Point> toUtm(int zone, bool north, const Position& at) const override {
        if (zone < 1 || zone > 60 || !std::isfinite(at[0]) || !(std::fabs(at[1]) <= 90)) return std::nullopt;
        double x = 0, y = 0;
        GeographicLib::TransverseMercator::UTM().Forward(centralMeridian(zone), at[1], at[0], x, y);
        if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
        return Point{x + kUtmFalseEasting, y + (north ? 0 : kUtmFalseNorthing)};
    }

    std::optional<Position> fromUtm(int zone, bool north, const Point& en) const override {
        if (zone < 1 || zone > 60 || !std::isfinite(en[0]) || !std::isfinite(en[1])) return std::nullopt;
        double lat = 0, lon = 0;
        GeographicLib::TransverseMercator::UTM().Reverse(centralMeridian(zone), en[0] - kUtmFalseEasting,
                                                         en[1] - (north ? 0 : kUtmFalseNorthing), lat, lon);
        if (!std::isfinite(lat) || !std::isfinite(lon)) return std::nullopt;
        return Position{lon, lat};
    }
};

}  // namespace

const Geodesy& standardGeodesy() {
    static const StandardGeodesy instance;
    return instance;
}

void installStandardGeodesy() { installGeodesy(&standardGeodesy()); }

}  // namespace corvane::map
