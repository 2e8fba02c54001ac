#pragma once
// Searching the places found in offline packs, and how a real map joins those with the shipped
// place index.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo.h"
#include "map/place_result.h"

namespace corvane::map {

// One entry of a pack's place index ("n", "c", "p", "a", "e" in its file).
struct PackPlace {
    std::string name;
    std::string kind;  // city, town, village, airfield, suburb, peak, hamlet, water, river, locality
    geo::Position at{0, 0};
    std::string alias;          // may be empty
    std::optional<int> height;  // metres, peaks only
};

// The class's label ("Town") and the zoom to fly to; unknown classes read as a locality.
struct PlaceKind {
    std::string_view id;
    std::string_view label;
    double zoom;
};
const PlaceKind& placeKind(std::string_view id);

// A pack's "places.json" ({v: 1, places: [...]}): entries that are not well formed are skipped;
// a file that cannot be read at all counts as empty.
std::vector<PackPlace> parsePackPlaces(std::string_view json);

// Places of every pack with a place index, in pack-list order, best matches first: an equal name,
// a name starting with the query, a later word starting with it, then the name containing it (the
// alias is tried when the name does not match); bigger classes first within a match; repeats of a
// name and class at the same spot (to 2 decimals) shown once.
std::vector<PlaceResult> searchPackPlaces(const std::vector<const std::vector<PackPlace>*>& packs, std::string_view query,
                                          int limit = 8);

// The real map's list: pack results first, then the index's results except those that repeat a
// pack result's name within 0.05 degrees of it; cut to `limit`.
std::vector<PlaceResult> mergePlaceResults(const std::vector<PlaceResult>& pack, const std::vector<PlaceResult>& gazetteer,
                                           int limit = 8);

}  // namespace corvane::map
