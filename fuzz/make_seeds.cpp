// Writes the binary seeds of the fuzz corpora (vector tiles, PMTiles archives, gzip streams)
// from the engine's test fixtures. Run by hand when the fixtures change:
//   cmake --build --preset default --target fuzz_make_seeds && build/tests/map/fuzz_make_seeds fuzz/corpus
// The text seeds (boards, links, codes, references, SVG) are committed as they are.

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/map/fixtures.h"

namespace fs = std::filesystem;
using namespace corvane::map::testing;

namespace {

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path root = argv[1];
    // Vector tiles: the town at a coarse zoom (small) and one street tile.
    std::string coarse;
    for (int z : {8, 10}) {
        const auto at = demoTiles(z);
        if (at.empty()) return 1;
        const auto& middle = at[at.size() / 2];
        const std::string tile = demoVectorTile(z, middle[1], middle[2]);
        write(root / ("vector_tile/town-z" + std::to_string(z) + ".mvt"), tile);
        if (coarse.empty()) coarse = tile;
    }
    // Archives: a root directory only, and one with leaf directories; tiny tile contents.
    std::vector<ArchiveTile> tiles;
    for (int z = 0; z <= 2; ++z)
        for (int x = 0; x < (1 << z); ++x)
            tiles.push_back({z, x, 0, gzipBytes("tile " + std::to_string(z) + "/" + std::to_string(x))});
    ArchiveOptions root_only;
    write(root / "pmtiles/root.pmtiles", writeArchive(tiles, root_only));
    ArchiveOptions leaves;
    leaves.leafSize = 2;
    leaves.metadata = R"({"name":"seed","vector_layers":[]})";
    write(root / "pmtiles/leaves.pmtiles", writeArchive(tiles, leaves));
    // Streams: gzip of text and of a tile.
    write(root / "inflate/text.gz", gzipBytes("A small text that compresses, compresses, compresses."));
    write(root / "inflate/tile.gz", gzipBytes(coarse));
    return 0;
}
