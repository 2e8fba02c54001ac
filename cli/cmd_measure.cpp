// corvane-cli measure LON,LAT LON,LAT [--json]: the distance and bearing texts the map shows.

#include <charconv>
#include <cmath>
#include <optional>

#include "core/geo.h"
#include "core/json.h"
#include "core/json_write.h"
#include "cli/cli.h"

namespace {

using corvane::geo::Position;


// Both limits are inclusive, so 180,90 passes and 181,0 gives nullopt. The caller cannot tell
// unreadable text from a position out of range; both lead to the usage text.
std::optional<Position> position(const std::string& text) {
    auto p = corvane::cli::parseLonLat(text);
    if (!p || (*p)[0] < -180 || (*p)[0] > 180 || (*p)[1] < -90 || (*p)[1] > 90) return std::nullopt;
    return *p;
}

// The two positions are ordered: the bearing is the one at the first position looking towards the
// second, so swapping the arguments changes it.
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
        // Carries the unrounded numbers beside the display texts, so a script need not take the
        // texts apart. The mils come from the unrounded degrees too, not from the bearing text.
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
