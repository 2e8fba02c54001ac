// corvane-cli measure LON,LAT LON,LAT [--json]: the distance and bearing texts the map shows.

#include <charconv>
#include <cmath>
#include <optional>

#include "board/geo.h"
#include "board/json.h"
#include "board/json_write.h"
#include "cli/cli.h"

namespace {

using corvane::geo::Position;

std::optional<double> number(std::string_view s) {
    double d = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), d);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<Position> position(const std::string& text) {
    const auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    auto lon = number(std::string_view(text).substr(0, comma));
    auto lat = number(std::string_view(text).substr(comma + 1));
    if (!lon || !lat || *lon < -180 || *lon > 180 || *lat < -90 || *lat > 90) return std::nullopt;
    return Position{*lon, *lat};
}

int measure(const std::vector<std::string>& argv, corvane::cli::Io& io) {
    corvane::cli::Args args(argv, {}, {"json"});
    if (!args.ok() || args.positional().size() != 2) return corvane::cli::usage(io, "measure");
    auto a = position(args.positional()[0]);
    auto b = position(args.positional()[1]);
    if (!a || !b) return corvane::cli::usage(io, "measure");

    namespace geo = corvane::geo;
    const double metres = geo::distance(*a, *b);
    const double degrees = geo::initialBearing(*a, *b);
    const std::string distance = geo::formatDistance(metres);
    const std::string bearing = geo::formatBearing(degrees);
    if (args.flag("json")) {
        using corvane::json::Value;
        const Value report = Value::object({{"metres", metres},
                                            {"degrees", degrees},
                                            {"mils", geo::degreesToMils(degrees)},
                                            {"distance", distance},
                                            {"bearing", bearing}});
        io.out << corvane::json::write(report) << '\n';
    } else {
        io.out << distance << " \u00b7 " << bearing << '\n';
    }
    return corvane::cli::kOk;
}

}  // namespace

CORVANE_CLI_COMMAND(measure, "LON,LAT LON,LAT [--json]", measure)
