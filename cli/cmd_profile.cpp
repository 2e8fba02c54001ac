// corvane-cli profile LON,LAT LON,LAT [--pack ID | --training-area] [--samples N] [--json]: the
// terrain profile of a measured line, with the statistics the profile dialog shows, from the
// training area's ground or from an offline pack's elevation tiles (never the network).

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cmath>
#include <memory>
#include <string>

#include "core/geo.h"
#include "core/number_cast.h"
#include "core/json.h"
#include "core/json_parse.h"
#include "core/json_write.h"
#include "cli/cli.h"
#include "map/elevation.h"
#include "map/engine/pmtiles.h"
#include "map/tile_elevation.h"
#include "map/training_area.h"

namespace {

namespace map = corvane::map;
namespace geo = corvane::geo;
namespace pmtiles = corvane::map::engine::pmtiles;
using corvane::json::Value;

// Limits are inclusive, and a position outside them is treated like unreadable text: nullopt,
// which the caller turns into the usage text.
std::optional<geo::Position> position(const std::string& text) {
    auto p = corvane::cli::parseLonLat(text);
    if (!p || (*p)[0] < -180 || (*p)[0] > 180 || (*p)[1] < -90 || (*p)[1] > 90) return std::nullopt;
    return *p;
}

// The id becomes a folder name in openPack, so it is held to 1 to 64 ASCII letters, digits and
// hyphens. That leaves no way to write a slash or "..". Comparing ranges by hand keeps the answer
// independent of the locale.
bool validPackId(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

// The offline packs' folder: CORVANE_MAPS_DIR when set, else the program's private data area.
QString mapsFolder() {
    // An empty variable counts as unset.
    const QByteArray over = qgetenv("CORVANE_MAPS_DIR");
    if (!over.isEmpty()) return QFile::decodeName(over);
    // Qt builds AppDataLocation from these two names, so they must be set before the path is asked
    // for, or it would point at another folder.
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("maps"));
}

// What the tile callback needs from an opened pack. The initial values stand in for an absent tile
// size or bounds in the manifest; bounds run west, south, east, north and start as the full extent
// of a Web Mercator map.
struct PackDem {
    std::string name;
    std::shared_ptr<pmtiles::Archive> archive;
    int minZoom = 0;
    int maxZoom = 0;
    int tileSize = 512;
    geo::Bounds bounds{-180, -85.0511287798066, 180, 85.0511287798066};
};

// Expects an id that has passed validPackId, since it goes straight into a path. On failure it
// returns nullopt and sets error to a sentence without its full stop; the caller adds the prefix
// and the stop.
std::optional<PackDem> openPack(const std::string& id, std::string& error) {
    const QDir folder(QDir(mapsFolder()).filePath(QString::fromStdString(id)));
    QFile manifestFile(folder.filePath(QStringLiteral("manifest.json")));
    if (!manifestFile.open(QIODevice::ReadOnly)) {
        error = "There is no offline map " + id;
        return std::nullopt;
    }
    const auto manifest = corvane::json::parse(manifestFile.readAll().toStdString());
    // The conditional yields a temporary, whose life this const reference extends to the end of
    // the function.
    const Value& dem = manifest ? manifest->get("dem") : Value();
    // The manifest must repeat the id its folder is named after, so a pack folder that was renamed
    // by hand is refused here too.
    if (!manifest || manifest->get("id").stringOr("") != id || !dem.isObject() || !dem.get("file").isString()) {
        error = "The offline map " + id + " has no elevation tiles";
        return std::nullopt;
    }
    PackDem out;
    out.name = std::string(manifest->get("name").stringOr(id));
    out.minZoom = corvane::clampedInteger<int>(dem.get("minZoom").asNumber());
    out.maxZoom = corvane::clampedInteger<int>(dem.get("maxZoom").asNumber());
    // A missing, zero or negative size leaves the default of 512 in place.
    if (auto t = dem.get("tileSize").number(); t && *t > 0) out.tileSize = corvane::clampedInteger<int>(*t);
    const Value& b = manifest->get("bounds");
    // Anything but four entries leaves the default bounds, so the area test in the tile callback
    // then lets the whole map through.
    if (b.size() == 4) out.bounds = {b[0].asNumber(), b[1].asNumber(), b[2].asNumber(), b[3].asNumber()};
    // The file name comes from the manifest: it must stay inside the pack's folder.
    const std::string file = dem.get("file").asString();
    // A name like "../x" is caught by its slash; ".." has none and needs its own test. Backslashes
    // are refused as well because they separate folders on Windows.
    if (file.empty() || file.find('/') != std::string::npos || file.find('\\') != std::string::npos || file == "..") {
        error = "The offline map " + id + " is damaged";
        return std::nullopt;
    }
    std::string why;
    out.archive =
        pmtiles::Archive::openFile(QFile::encodeName(folder.filePath(QString::fromStdString(file))).toStdString(), &why);
    if (!out.archive) {
        error = "The elevation tiles of " + id + " cannot be read: " + why;
        return std::nullopt;
    }
    return out;
}

// A sample without a height keeps its entry, with an empty Value under "height", so the list has
// as many entries as the line has samples.
Value sampleJson(const map::ProfileSample& s) {
    return Value::object({{"at", Value::array({Value(s.at[0]), Value(s.at[1])})},
                          {"distance", Value(s.distance)},
                          {"height", s.height ? Value(*s.height) : Value()}});
}

// Chooses an elevation source, samples the line through it, then prints text or JSON. Both sources
// sit behind ElevationService, so the steps after that choice do not depend on which one was
// picked.
int profile(const std::vector<std::string>& argv, corvane::cli::Io& io) {
    corvane::cli::Args args(argv, {"pack", "samples"}, {"training-area", "json"});
    if (!args.ok() || args.positional().size() != 2) return corvane::cli::usage(io, "profile");
    const auto a = position(args.positional()[0]);
    const auto b = position(args.positional()[1]);
    const auto packId = args.value("pack");
    // The two sources exclude each other. Giving neither is allowed and means the training area.
    if (!a || !b || (packId && args.flag("training-area"))) return corvane::cli::usage(io, "profile");
    int samples = map::kDialogProfileSamples;
    if (auto text = args.value("samples")) {
        const auto n = corvane::cli::parseNumber(*text);
        // Two is the least that can hold both ends of the line. Fractions are refused, not
        // rounded.
        if (!n || *n < 2 || *n > map::kMaxProfileSamples || *n != std::floor(*n)) return corvane::cli::usage(io, "profile");
        samples = static_cast<int>(*n);
    }

    std::unique_ptr<map::ElevationService> service;
    // Declared out here because the service draws its tiles through cache->getter() long after the
    // branch below has ended.
    std::unique_ptr<map::DemTileCache> cache;
    if (packId) {
        if (!validPackId(*packId)) {
            io.err << "corvane-cli: There is no offline map " << *packId << ".\n";
            return corvane::cli::kRefused;
        }
        std::string error;
        auto pack = openPack(*packId, error);
        if (!pack) {
            io.err << "corvane-cli: " << error << ".\n";
            return corvane::cli::kRefused;
        }
        // Shared ownership lets the callback keep the open archive alive after this block, even if
        // the callback is copied.
        auto shared = std::make_shared<PackDem>(std::move(*pack));
        cache = std::make_unique<map::DemTileCache>([shared](int z, int x, int y) {
            namespace engine = corvane::map::engine;
            // A zoom the pack does not cover is answered as not found, not as a failure.
            if (z < shared->minZoom || z > shared->maxZoom) return engine::TileResponse::notFound();
            // Tiles outside the pack's area are not asked for.
            const geo::Position nw = geo::fromWorldPixel({x * 512.0, y * 512.0}, z);
            const geo::Position se = geo::fromWorldPixel({(x + 1) * 512.0, (y + 1) * 512.0}, z);
            // True when the tile lies wholly west, east, south or north of the bounds. For bounds
            // from 0 to 10 degrees east, a tile starting at 11.25 is skipped; one that just
            // touches an edge is still read.
            if (se[0] < shared->bounds[0] || nw[0] > shared->bounds[2] || nw[1] < shared->bounds[1] || se[1] > shared->bounds[3])
                return engine::TileResponse::notFound();
            std::string bytes, error;
            switch (shared->archive->tile(z, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), bytes, &error)) {
                case pmtiles::Archive::Status::Found: return engine::TileResponse::ok(std::move(bytes));
                case pmtiles::Archive::Status::Missing: return engine::TileResponse::notFound();
                // A tile that is absent and one that could not be read stay distinct: this case
                // carries the archive's error text along.
                default: return engine::TileResponse::failed(error);
            }
        });
        service = std::make_unique<map::TileElevation>(map::TileElevationSource{shared->name, shared->maxZoom, shared->tileSize},
                                                       cache->getter());
    } else {
        service = std::make_unique<map::TrainingAreaElevation>();
    }

    std::vector<map::ProfileSample> line;
    std::optional<map::ProfileStats> stats;
    // A throw from either call leaves stats empty, which is the one failure signal used below. If
    // profileStats is the one that throws, line is already filled and the JSON still lists its
    // samples.
    try {
        line = service->profile({*a, *b}, {samples, std::nullopt});
        stats = map::profileStats(line);
    } catch (const std::exception&) {
        stats.reset();
    }
    const std::string header = geo::formatDistance(map::lineLength({*a, *b})) + " \u00b7 " + service->name();
    if (args.flag("json")) {
        corvane::json::Array list;
        for (const auto& s : line) list.push_back(sampleJson(s));
        corvane::json::Object report{{"service", Value(service->name())},
                                     {"length", Value(map::lineLength({*a, *b}))},
                                     {"samples", Value::array(std::move(list))}};
        // A report has either "stats" or "error", not both, so a reader can tell the outcome from
        // the keys.
        if (stats) {
            report.push_back({"stats", Value::object({{"low", Value(stats->low)},
                                                      {"high", Value(stats->high)},
                                                      {"ascent", Value(stats->ascent)},
                                                      {"descent", Value(stats->descent)},
                                                      {"steepest", Value(stats->steepest)},
                                                      {"firstObstruction",
                                                       stats->firstObstruction ? Value(*stats->firstObstruction) : Value()}})});
        } else {
            report.push_back({"error", Value(map::kProfileMissing)});
        }
        io.out << corvane::json::write(Value::object(std::move(report))) << '\n';
        // The JSON is written to the output even on failure; the exit code still says refused.
        return stats ? corvane::cli::kOk : corvane::cli::kRefused;
    }
    // Printed before the check, so length and source are shown even when the profile itself is
    // refused.
    io.out << header << '\n';
    if (!stats) {
        io.err << "corvane-cli: " << map::kProfileMissing << '\n';
        return corvane::cli::kRefused;
    }
    io.out << map::profileSummary(*stats) << '\n' << map::sightLineText(*stats) << '\n';
    // Each sample must have a height here, as it is dereferenced without a test. The loop is
    // reached only once profileStats has given a result.
    for (const auto& s : line) io.out << geo::formatNumber(s.distance, 1) << '\t' << geo::formatNumber(*s.height, 1) << '\n';
    return corvane::cli::kOk;
}

}  // namespace

CORVANE_CLI_COMMAND(profile, "LON,LAT LON,LAT [--pack ID | --training-area] [--samples N] [--json]", profile)
