#pragma once
// The searches behind "Find a place" and the palette: a typed position first, else the open map's
// own search; and the real map's search, which joins offline pack places with the place index.

#include <functional>
#include <string_view>
#include <vector>

#include "map/gazetteer.h"
#include "map/pack_places.h"
#include "map/place_result.h"

namespace corvane::map {

inline constexpr double kTypedPositionZoom = 14;

using PlaceSearch = std::function<PlaceOutcome(std::string_view text)>;

// Below 2 characters (trimmed) nothing is searched. A position in any format but the training
// area's gives one result named by the typed text; otherwise `search` answers (when there is one).
PlaceOutcome findPlace(std::string_view text, const PlaceSearch& search);

// The typed-position half of findPlace alone (the palette's coordinates source).
std::optional<PlaceResult> typedPosition(std::string_view text);

// Packs first, then the index without near repeats of pack results; an index that cannot be read
// leaves the pack results.
PlaceOutcome realMapSearch(std::string_view text, const std::vector<const std::vector<PackPlace>*>& packs,
                           const Gazetteer& gazetteer);

}  // namespace corvane::map
