// corvane-cli places search TEXT [--limit N] [--json]: the places "Find a place" offers for a text
// on a real map without offline packs: a typed position, else the shipped place index.

#include <string>

#include "core/geo.h"
#include "core/json.h"
#include "core/json_write.h"
#include "cli/cli.h"
#include "map/place_search.h"

namespace {

namespace map = corvane::map;
using corvane::json::Value;

// The limit is applied twice, once in the index search and once on the finished list, and the text
// and JSON outputs both print that same shortened list.
int places(const std::vector<std::string>& argv, corvane::cli::Io& io) {
    corvane::cli::Args args(argv, {"limit"}, {"json"});
    if (!args.ok() || args.positional().size() != 2 || args.positional()[0] != "search") return corvane::cli::usage(io, "places");
    int limit = map::kPlaceResultLimit;
    if (auto text = args.value("limit")) {
        const auto n = corvane::cli::parseNumber(*text);
        // The order of the tests matters: the cast comes last, so a number outside 1 to 1000 is
        // refused before it could overflow an int. 2.5 then fails because the cast gives 2.
        if (!n || *n < 1 || *n > 1000 || *n != static_cast<int>(*n)) return corvane::cli::usage(io, "places");
        limit = static_cast<int>(*n);
    }
    const std::string& query = args.positional()[1];
    // The index search is handed over as a callback, so findPlace decides whether the index is
    // consulted and with what text.
    const map::PlaceOutcome found =
        map::findPlace(query, [&](std::string_view text) { return map::Gazetteer::shipped().search(text, limit); });
    if (found.error) {
        io.err << "corvane-cli: " << *found.error << ".\n";
        return corvane::cli::kRefused;
    }
    // A copy, because found is const and the list may be cut below.
    std::vector<map::PlaceResult> results = found.results;
    if (results.size() > static_cast<std::size_t>(limit)) results.resize(static_cast<std::size_t>(limit));
    if (args.flag("json")) {
        corvane::json::Array list;
        for (const map::PlaceResult& r : results) {
            corvane::json::Object o{{"name", Value(r.name)}};
            // JSON drops an empty detail, while the text output writes "Place" in that column so
            // that it is not blank.
            if (!r.detail.empty()) o.push_back({"detail", Value(r.detail)});
            o.push_back({"at", Value::array({Value(r.at[0]), Value(r.at[1])})});
            o.push_back({"zoom", Value(r.zoomOr())});
            list.push_back(Value::object(std::move(o)));
        }
        io.out << corvane::json::write(Value::array(std::move(list))) << '\n';
        return corvane::cli::kOk;
    }
    // Finding nothing is still a success, unlike found.error above. With --json this point is not
    // reached, and no match is an empty array.
    if (results.empty()) {
        io.out << "No match. Try a nearby town or coordinates.\n";
        return corvane::cli::kOk;
    }
    namespace geo = corvane::geo;
    for (const map::PlaceResult& r : results) {
        // Text puts latitude first, the reverse of the JSON pair: a place at [-1.5, 51.25] reads
        // "51.2500, -1.5000".
        io.out << r.name << '\t' << (r.detail.empty() ? std::string("Place") : r.detail) << '\t' << geo::toFixed(r.at[1], 4)
               << ", " << geo::toFixed(r.at[0], 4) << '\n';
    }
    return corvane::cli::kOk;
}

}  // namespace

CORVANE_CLI_COMMAND(places, "search TEXT [--limit N] [--json]", places)
