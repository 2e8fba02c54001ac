// PMTiles archives: the header, the root and leaf directories and their compression, read
// through the same range reader the program uses for files.
#include <algorithm>
#include <string>

#include "map/engine/pmtiles.h"
#include "fuzz_support.h"

using namespace corvane::map::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(corvane::fuzz::text(data, size));
    auto reader = [&bytes](std::uint64_t offset, std::uint64_t length) -> std::optional<std::string> {
        if (offset > bytes.size() || length > bytes.size() - offset) return std::nullopt;
        return bytes.substr(offset, length);
    };
    std::string error;
    auto archive = pmtiles::Archive::open(reader, bytes.size(), &error);
    if (!archive) return 0;
    std::string tile;
    for (int z = 0; z <= 3; ++z)
        for (std::uint32_t x = 0; x < (1u << z); ++x) (void)archive->tile(z, x, 0, tile, &error);
    return 0;
}
