// corvane-cli grid format LON,LAT [--format ID] [--digits N]: a position as the map writes it.
// corvane-cli grid parse TEXT [--format ID]: a typed position or grid reference as LON,LAT.

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "core/geo.h"
#include "cli/cli.h"
#include "map/coordinate_format.h"
#include "map/geodesy.h"

namespace {

using corvane::geo::Position;
namespace map = corvane::map;


// The formats a planner can ask for by name; the picture format writes nothing.
const map::CoordinateFormat* namedFormat(const std::string& id) {
    // Both commands then answer with the usage text, the same as for an id that is not in the
    // list.
    if (id == "picture-local") return nullptr;
    // Binding by reference matters, because the address returned below must be that of the list's
    // entry; a copy would be gone once the loop ends.
    for (const map::CoordinateFormat& f : map::coordinateFormats()) {
        if (f.id == id) return &f;
    }
    return nullptr;
}

// The word "format" is itself positional 0, so two positionals mean one position. Bad arguments
// end in the usage text, while a valid position that the format cannot write ends in kRefused.
int formatCommand(const corvane::cli::Args& args, corvane::cli::Io& io) {
    if (args.positional().size() != 2) return corvane::cli::usage(io, "grid");
    const auto at = corvane::cli::parseLonLat(args.positional()[1]);
    const map::CoordinateFormat* format = namedFormat(args.value("format").value_or("latlon"));
    if (!at || !format) return corvane::cli::usage(io, "grid");
    int digits = format->defaultDigits;
    if (auto d = args.value("digits")) {
        auto n = corvane::cli::parseNumber(*d);
        // Whole numbers from 0 to 16 pass: 2.5 fails because its floor is 2, and 17 is over the
        // top. Checking before the cast means the int holds exactly what was typed.
        if (!n || *n != std::floor(*n) || *n < 0 || *n > 16) return corvane::cli::usage(io, "grid");
        digits = static_cast<int>(*n);
    }
    const std::string text = format->format(*at, digits);
    // A format reports failure through its text, either kOutsideGrid or its own blank text. Both
    // are caught here, before anything is printed as a position.
    if (text == map::kOutsideGrid) {
        io.err << "corvane-cli: Outside grid\n";
        return corvane::cli::kRefused;
    }
    if (text == format->blank) {
        io.err << "corvane-cli: Outside " << corvane::map::coordinateFormat("training-area").name << " coverage\n";
        return corvane::cli::kRefused;
    }
    io.out << text << '\n';
    return corvane::cli::kOk;
}

int parseCommand(const corvane::cli::Args& args, corvane::cli::Io& io) {
    if (args.positional().size() < 2) return corvane::cli::usage(io, "grid");
    // The reference may come as one quoted word or as several ("SU 1234 5678").
    std::string text;
    // Starts at 1 because positional 0 is the word "parse".
    for (std::size_t i = 1; i < args.positional().size(); ++i) {
        if (i > 1) text += ' ';
        text += args.positional()[i];
    }
    std::optional<Position> at;
    // A named format is the sole parser tried: text it cannot read is refused, with no second
    // attempt through parseAnyPosition.
    if (auto id = args.value("format")) {
        const map::CoordinateFormat* format = namedFormat(*id);
        if (!format) return corvane::cli::usage(io, "grid");
        at = format->parse(text);
    } else if (auto any = map::parseAnyPosition(text)) {
        at = any->at;
    }
    if (!at) {
        io.err << "corvane-cli: Not a position or grid reference: " << corvane::cli::terminalText(text) << '\n';
        return corvane::cli::kRefused;
    }
    // Longitude comes first, the order the format subcommand takes, so this output can be passed
    // back to it.
    io.out << corvane::geo::toFixed((*at)[0], 7) << ',' << corvane::geo::toFixed((*at)[1], 7) << '\n';
    return corvane::cli::kOk;
}

int grid(const std::vector<std::string>& argv, corvane::cli::Io& io) {
    corvane::cli::Args args(argv, {"format", "digits"});
    if (!args.ok() || args.positional().empty()) return corvane::cli::usage(io, "grid");
    map::installStandardGeodesy();
    if (args.positional()[0] == "format") return formatCommand(args, io);
    // Args accepts --digits for the whole command, so parse has to turn it away here; it then
    // falls through to the usage text.
    if (args.positional()[0] == "parse" && !args.value("digits")) return parseCommand(args, io);
    return corvane::cli::usage(io, "grid");
}

}  // namespace

// The format names are typed out here, while namedFormat searches coordinateFormats(), so a new
// format needs adding to this text as well.
CORVANE_CLI_COMMAND(grid,
                    "format LON,LAT [--format latlon|mgrs|bng|training-area] [--digits N] | "
                    "parse TEXT [--format latlon|mgrs|bng|training-area]",
                    grid)
