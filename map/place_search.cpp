/*
 * Answers a place query by trying it as a typed position first, and hands it to the supplied
 * search only when it does not parse. The real map's search asks the packs and the gazetteer in
 * turn and merges the two.
 */
#include "map/place_search.h"
#include "core/text.h"

#include "map/coordinate_format.h"
#include "map/place_text.h"

namespace corvane::map {

namespace {}  // namespace

std::optional<PlaceResult> typedPosition(std::string_view text) {
    const std::string_view t = text::trimmedAscii(text);
    if (characterCount(t) < 2) return std::nullopt;
    const auto parsed = parseAnyPosition(t, "latlon");
    if (!parsed) return std::nullopt;
    return PlaceResult{std::string(t), parsed->format->name, parsed->at, kTypedPositionZoom};
}

PlaceOutcome findPlace(std::string_view text, const PlaceSearch& search) {
    if (characterCount(text::trimmedAscii(text)) < 2) return {};
    // A parsed position ends the query here, so `search` is not called and no error can come with
    // the result.
    if (auto typed = typedPosition(text)) return {{*typed}, std::nullopt};
    if (!search) return {};
    return search(text::trimmedAscii(text));
}

PlaceOutcome realMapSearch(std::string_view text, const std::vector<const std::vector<PackPlace>*>& packs,
                           const Gazetteer& gazetteer) {
    const std::vector<PlaceResult> pack = searchPackPlaces(packs, text);
    const PlaceOutcome index = gazetteer.search(text);
    // The index failing still leaves what the packs found; its error only matters with no packs.
    PlaceOutcome out{mergePlaceResults(pack, index.results), std::nullopt};
    // When a pack has matched, the error is dropped and the outcome counts as a success.
    if (index.error && pack.empty()) out.error = index.error;
    return out;
}

}  // namespace corvane::map
