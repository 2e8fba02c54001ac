// Vector tiles as they arrive from packs and tile services.
#include "map/engine/mvt.h"
#include "fuzz_support.h"

using namespace corvane::map::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VectorTile tile;
    std::string error;
    (void)decodeVectorTile(corvane::fuzz::text(data, size), tile, &error);
    return 0;
}
