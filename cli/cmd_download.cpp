// corvane-cli download --bbox W,S,E,N --name NAME [--max-zoom Z] [--no-terrain] [--tiles URL]
// [--dem URL] [--continue ID] [--maps DIR]: downloads an area into an offline map, one press at a
// time as the window does, printing progress; presses go on until the area is complete.

#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

#include "cli/cli.h"
#include "cli/map_packs_cli.h"
#include "map/download.h"
#include "map/offline_estimate.h"
#include "map/tile_network.h"
#include "map/tile_source.h"

namespace {

namespace packs = corvane::map::packs;
namespace tiles = corvane::map::tiles;
namespace dl = corvane::map::download;
namespace offline = corvane::map::offline;
using corvane::cli::Io;

// Reads exactly four comma-separated numbers in the order west, south, east, north. "8,47,9,48"
// becomes {8, 47, 9, 48}, while a missing or unreadable part gives nothing.
std::optional<corvane::geo::Bounds> parseBbox(const std::string& text) {
    std::stringstream in(text);
    corvane::geo::Bounds b{};
    std::string part;
    for (int i = 0; i < 4; ++i) {
        if (!std::getline(in, part, ',')) return std::nullopt;
        const auto n = corvane::cli::parseNumber(part);
        if (!n) return std::nullopt;
        b[static_cast<std::size_t>(i)] = *n;
    }
    if (std::getline(in, part, ',')) return std::nullopt;
    // The strict comparisons refuse a box without width or height, and also one that crosses the
    // 180th meridian: 170,-10,-170,10 fails because 170 is not less than -170.
    if (!(b[0] < b[2] && b[1] < b[3]) || b[0] < -180 || b[2] > 180 || b[1] < -90 || b[3] > 90) return std::nullopt;
    return b;
}

// Checks all the options first, then starts a new map or resumes an old one, and finally presses
// on in a loop until the area is complete.
int download(const std::vector<std::string>& argv, Io& io) {
    corvane::cli::Args args(argv, {"bbox", "name", "max-zoom", "tiles", "dem", "maps", "continue"}, {"no-terrain", "once"});
    if (!args.ok() || !args.positional().empty()) return corvane::cli::usage(io, "download");
    const auto resume = args.value("continue");
    std::optional<corvane::geo::Bounds> bounds;
    // With --continue the area is not read from the command line, so bounds stays empty and only
    // the branch for a new map may dereference it.
    if (!resume) {
        bounds = args.value("bbox") ? parseBbox(*args.value("bbox")) : std::nullopt;
        if (!bounds) {
            io.err << "corvane-cli: --bbox needs W,S,E,N in degrees with west < east and south < north.\n";
            return corvane::cli::kUsage;
        }
    }
    int maxZoom = 14;
    if (const auto z = args.value("max-zoom")) {
        const auto n = corvane::cli::parseNumber(*z);
        // The range is tested before the cast, so the cast always fits an int. 13.5 is refused
        // because it differs from its truncated value, 13.
        if (!n || *n < 0 || *n > 14 || *n != static_cast<int>(*n)) {
            io.err << "corvane-cli: --max-zoom must be a whole number from 0 to 14.\n";
            return corvane::cli::kUsage;
        }
        maxZoom = static_cast<int>(*n);
    }
    // Each of these objects is built on the one before it, so the order of declaration matters;
    // they are destroyed in reverse, the downloader ahead of the chain, library and store.
    packs::MapFileStore store(corvane::cli::mapsRoot(args.value("maps")));
    packs::PackLibrary library(store);
    tiles::NetworkHttpClient http(tiles::defaultUserAgent());
    tiles::TileSourceChain chain(library, http);
    tiles::TileSettings settings;
    settings.vectorTileJson = args.value("tiles").value_or("");
    settings.demUrl = args.value("dem").value_or("");
    // Both addresses are checked as the settings resolve them, before the chain receives them, so
    // a bad one ends the run with a usage code and nothing started.
    for (const std::string& address : {settings.vectorAddress(), settings.demAddress()}) {
        if (!tiles::isFetchableAddress(address)) {
            io.err << "corvane-cli: Tile addresses must start with http:// or https://.\n";
            return corvane::cli::kUsage;
        }
    }
    chain.setSettings(settings);

    dl::Downloader downloader(library, chain);
    std::string lastLine;
    downloader.onState([&](const dl::State& s) {
        const std::string line = dl::progressLine(s);
        // States that read the same as the last printed line are dropped, and each new line is
        // flushed so that progress shows at once even through a pipe.
        if (line != lastLine) {
            io.out << line << "\n";
            io.out.flush();
            lastLine = line;
        }
    });
    std::string error;
    std::string id;
    if (resume) {
        if (!downloader.resume(*resume, &error)) {
            io.err << "corvane-cli: Couldn’t download: " << error << "\n";
            return corvane::cli::kRefused;
        }
        id = *resume;
    } else {
        const int demMax = dl::demMaxZoomFor(chain.elevation(), !args.flag("no-terrain"));
        // The estimate uses the same bounds and zoom limits that start() gets below, so the size
        // shown and the limit applied describe the download that is really asked for.
        const auto e = offline::estimate(*bounds, maxZoom, demMax);
        if (e.tooLarge()) {
            io.err << "corvane-cli: Couldn’t download: Area too large (" << offline::countText(e.tiles())
                   << " tiles). Zoom in for a smaller area.\n";
            return corvane::cli::kRefused;
        }
        io.out << "≈ " << offline::sizeText(e.bytes()) << " · " << offline::countText(e.tiles()) << " tiles · "
               << offline::downloadsNeeded(e.tiles(), e.bytes()) << " download(s)\n";
        const auto started = downloader.start(args.value("name").value_or("Offline map"), {*bounds, maxZoom, demMax}, &error);
        if (!started) {
            io.err << "corvane-cli: Couldn’t download: " << error << "\n";
            return corvane::cli::kRefused;
        }
        id = *started;
    }
    // Each round waits for the current press to end before it reads the state. A failure or a
    // press that fetched nothing ends with code 1, and otherwise the same id is resumed.
    for (;;) {
        downloader.wait();
        const dl::State s = downloader.state();
        if (s.phase == "failed") {
            io.err << "corvane-cli: Couldn’t download: " << dl::progressLine(s) << "\n";
            return corvane::cli::kRefused;
        }
        // With --once the loop ends after one press even if tiles are still to come; the id
        // printed below is what --continue takes later.
        if (s.phase == "done" || args.flag("once")) break;
        // Another press only when the last one made progress, so a dead server ends the run.
        if (s.fetched == 0) {
            io.err << "corvane-cli: The download stopped: no tile arrived. Continue later with --continue " << id << ".\n";
            return corvane::cli::kRefused;
        }
        if (!downloader.resume(id, &error)) {
            io.err << "corvane-cli: Couldn’t download: " << error << "\n";
            return corvane::cli::kRefused;
        }
    }
    io.out << id << "\n";
    return corvane::cli::kOk;
}

}  // namespace

CORVANE_CLI_COMMAND(download,
                    "--bbox W,S,E,N --name NAME [--max-zoom Z] [--no-terrain] [--tiles URL] [--dem URL] "
                    "[--continue ID] [--once] [--maps DIR]",
                    download)
