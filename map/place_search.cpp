#include "map/place_search.h"

#include "map/coordinate_format.h"
#include "map/place_text.h"

namespace corvane::map {

namespace {

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<PlaceResult> typedPosition(std::string_view text) {
    const std::string_view t = trimmed(text);
    if (characterCount(t) < 2) return std::nullopt;
    const auto parsed = parseAnyPosition(t, "latlon");
    if (!parsed) return std::nullopt;
    return PlaceResult{std::string(t), parsed->format->name, parsed->at, kTypedPositionZoom};
}

PlaceOutcome findPlace(std::string_view text, const PlaceSearch& search) {
    if (characterCount(trimmed(text)) < 2) return {};
    if (auto typed = typedPosition(text)) return {{*typed}, std::nullopt};
    if (!search) return {};
    return search(trimmed(text));
}

PlaceOutcome realMapSearch(std::string_view text, const std::vector<const std::vector<PackPlace>*>& packs,
                           const Gazetteer& gazetteer) {
    const std::vector<PlaceResult> pack = searchPackPlaces(packs, text);
    const PlaceOutcome index = gazetteer.search(text);
    // The index failing still leaves what the packs found; its error only matters with no packs.
    PlaceOutcome out{mergePlaceResults(pack, index.results), std::nullopt};
    if (index.error && pack.empty()) out.error = index.error;
    return out;
}

}  // namespace corvane::map
