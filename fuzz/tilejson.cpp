// TileJSON documents as a tile server answers them, read against the address they came from.
#include "map/tile_source.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto endpoint = corvane::map::tiles::readTileJson(std::string(corvane::fuzz::text(data, size)),
                                                            "https://tiles.example.org/planet", &error);
    corvane::fuzz::check(endpoint.has_value() || !error.empty(), "a refused TileJSON says why");
    if (endpoint) {
        corvane::fuzz::check(endpoint->minZoom >= 0 && endpoint->minZoom <= endpoint->maxZoom && endpoint->maxZoom <= 22,
                             "zooms are kept in range");
    }
    return 0;
}
