// A pack's places.json, as the place search reads it from an imported pack.
#include "map/pack_manifest.h"
#include "fuzz_support.h"

using namespace corvane::map::packs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Place> places = readPlaces(corvane::fuzz::text(data, size));
    for (const Place& place : places) (void)normalisePlaceName(place.n);
    places = mergePlaces(std::move(places), {});
    (void)placesValue(places);
    return 0;
}
