#pragma once
// A place found by a search: the shipped place index, an offline pack's places, the training
// area's place list or a typed position.

#include <optional>
#include <string>
#include <vector>

#include "core/geo.h"

namespace corvane::map {

inline constexpr double kDefaultPlaceZoom = 12;

struct PlaceResult {
    std::string name;
    std::string detail;  // may be empty
    geo::Position at{0, 0};
    std::optional<double> zoom;  // the camera zoom to fly to; kDefaultPlaceZoom when absent

    double zoomOr() const { return zoom.value_or(kDefaultPlaceZoom); }
    bool operator==(const PlaceResult&) const = default;
};

// What a place search answers: results, or the reason it could not search.
struct PlaceOutcome {
    std::vector<PlaceResult> results;
    std::optional<std::string> error;
};

}  // namespace corvane::map
