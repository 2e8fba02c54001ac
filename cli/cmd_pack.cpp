// corvane-cli pack list | import FILE | export ID OUT.corvane | remove ID [--maps DIR]: the offline
// maps the program draws from, handled through the same code as the "Offline maps" dialog.

#include <iostream>

#include "cli/cli.h"
#include "cli/map_packs_cli.h"
#include "map/offline_estimate.h"
#include "map/pack_manifest.h"
#include "map/pack_store.h"

namespace {

namespace packs = corvane::map::packs;
namespace offline = corvane::map::offline;
using corvane::cli::Io;

std::string summary(const packs::Pack& p, const packs::MapFileStore& store) {
    const packs::Manifest& m = p.manifest;
    std::string out;
    // The zoom range is the basemap's when there is one, else the elevation layer's. With neither,
    // the zoom part is left out.
    const auto& layer = m.basemap ? m.basemap : m.dem;
    if (layer) out += "Zoom " + std::to_string(layer->minZoom) + "–" + std::to_string(layer->maxZoom) + " · ";
    // Unlike the zoom range, the count covers both layers: 1000 basemap tiles and 200 elevation
    // tiles give 1200.
    const std::int64_t tiles = (m.basemap ? m.basemap->tiles : 0) + (m.dem ? m.dem->tiles : 0);
    out += offline::countText(tiles) + " tiles · ";
    std::uint64_t bytes = 0;
    // The four names are summed whether or not the pack has each layer, so the total relies on
    // store.size giving 0 for a file that is absent.
    for (const char* n : {packs::kManifestFile, packs::kBasemapFile, packs::kDemFile, packs::kPlacesFile})
        bytes += store.size(m.id, n);
    // Ten characters are the date part of a year-month-day timestamp. A shorter text is taken
    // whole, and an empty one stays empty.
    out += offline::sizeText(static_cast<std::int64_t>(bytes)) + " · " + m.created.substr(0, 10);
    return out;
}

// "out/north.corvane" gives "north.corvane"; a path without a slash comes back unchanged.
std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Each verb is matched together with its exact number of words, so a known verb with too few or
// too many falls through to the usage text at the end.
int pack(const std::vector<std::string>& argv, Io& io) {
    corvane::cli::Args args(argv, {"maps"});
    const auto& pos = args.positional();
    if (!args.ok() || pos.empty()) return corvane::cli::usage(io, "pack");
    packs::MapFileStore store(corvane::cli::mapsRoot(args.value("maps")));
    // The library works on the store, so the store is declared first and destroyed last.
    packs::PackLibrary library(store);
    const std::string& verb = pos[0];
    std::string error;
    if (verb == "list" && pos.size() == 1) {
        for (const auto& p : *library.list()) {
            // An empty tag is printed as "-", which keeps each row at four tab-separated columns
            // for scripts that split it.
            const std::string tag = packs::packTag(p->manifest);
            io.out << p->id() << "\t" << p->manifest.name << "\t" << (tag.empty() ? "-" : tag) << "\t" << summary(*p, store)
                   << "\n";
        }
        return corvane::cli::kOk;
    }
    if (verb == "import" && pos.size() == 2) {
        // The path says where to read; the bare name is passed as well. On failure the library
        // fills error, which is printed as the reason.
        const auto result = library.importFile(pos[1], baseName(pos[1]), &error);
        if (!result) {
            io.err << "corvane-cli: Couldn’t import: " << error << "\n";
            return corvane::cli::kRefused;
        }
        io.out << "Imported " << result->name << "\t" << result->id << "\n";
        return corvane::cli::kOk;
    }
    if (verb == "export" && pos.size() == 3) {
        if (!library.exportPack(pos[1], pos[2], &error)) {
            io.err << "corvane-cli: Couldn’t export: " << error << "\n";
            return corvane::cli::kRefused;
        }
        io.out << "Saved " << baseName(pos[2]) << "\n";
        return corvane::cli::kOk;
    }
    if (verb == "remove" && pos.size() == 2) {
        // Looked up first so that an unknown id is refused with a message instead of ending like a
        // successful removal.
        if (!library.pack(pos[1])) {
            io.err << "corvane-cli: That offline map is no longer there.\n";
            return corvane::cli::kRefused;
        }
        library.remove(pos[1]);
        return corvane::cli::kOk;
    }
    return corvane::cli::usage(io, "pack");
}

}  // namespace

CORVANE_CLI_COMMAND(pack, "list | import FILE | export ID OUT.corvane | remove ID [--maps DIR]", pack)
