/*
 * Turns the text of a pack's place index into a list of places, ranks such lists against a typed
 * query, and joins the winners with results from another source. The ranking folds names and query
 * with the same function before comparing them, so both sides must keep using it. The order of the
 * class table matters twice: its position feeds the score, and its last row is the fallback.
 * Nothing is kept between calls.
 */
#include "map/pack_places.h"
#include "core/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <tuple>

#include "core/json.h"
#include "core/json_parse.h"
#include "map/place_text.h"

namespace corvane::map {

namespace {

// In the order bigger places rank first.
constexpr std::array<PlaceKind, 10> kKinds{{
    {"city", "City", 11.5},
    {"town", "Town", 12.5},
    {"village", "Village", 14},
    {"airfield", "Airfield", 13},
    {"suburb", "Suburb", 14},
    {"peak", "Peak", 14.5},
    {"hamlet", "Hamlet", 15},
    {"water", "Water", 13.5},
    {"river", "River", 13.5},
    {"locality", "Place", 15},
}};

// An unknown class gets the last row, so a row added after "locality" would change the fallback
// for every unknown class.
std::size_t kindIndex(std::string_view id) {
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        if (kKinds[i].id == id) return i;
    return kKinds.size() - 1;
}

// 0 equal, 1 starts with, 2 a later word starts with, 3 contains, -1 no match.
int matchRank(std::string_view name, std::string_view query) {
    if (name.empty()) return -1;
    if (name == query) return 0;
    if (name.size() >= query.size() && name.compare(0, query.size(), query) == 0) return 1;
    const std::size_t at = name.find(query);
    if (at == std::string_view::npos) return -1;
    // Searched separately because the first hit may lie inside a word: for "ark" in "newark ark",
    // `at` is 3, yet the second word makes it rank 2.
    if (name.find(" " + std::string(query)) != std::string_view::npos) return 2;
    return 3;
}


}  // namespace

const PlaceKind& placeKind(std::string_view id) { return kKinds[kindIndex(id)]; }

std::vector<PackPlace> parsePackPlaces(std::string_view text) {
    std::vector<PackPlace> out;
    const auto doc = json::parse(text);
    if (!doc || !doc->isObject()) return out;
    for (const json::Value& p : doc->get("places").asArray()) {
        const json::Value& at = p.get("p");
        const auto lon = at[0].number();
        const auto lat = at[1].number();
        // NaN needs the finite test, since it passes both range comparisons.
        if (!p.get("n").isString() || p.get("n").asString().empty() || !p.get("c").isString() || !lon || !lat ||
            !std::isfinite(*lon) || !std::isfinite(*lat) || std::abs(*lon) > 180 || std::abs(*lat) > 90)
            continue;
        PackPlace place;
        place.name = p.get("n").asString();
        place.kind = p.get("c").asString();
        place.at = {*lon, *lat};
        place.alias = std::string(p.get("a").stringOr(""));
        if (auto e = p.get("e").number(); e && std::isfinite(*e)) place.height = static_cast<int>(std::lround(*e));
        out.push_back(std::move(place));
    }
    return out;
}

std::vector<PlaceResult> searchPackPlaces(const std::vector<const std::vector<PackPlace>*>& packs, std::string_view query,
                                          int limit) {
    std::vector<PlaceResult> out;
    if (characterCount(text::trimmedAscii(query)) < 2 || limit <= 0) return out;
    const std::string q = foldPackText(query);
    // An empty query would count as a prefix of every name.
    if (q.empty()) return out;

    struct Hit {
        int score;
        const PackPlace* place;
    };
    std::vector<Hit> hits;
    for (const auto* pack : packs) {
        if (!pack) continue;
        for (const PackPlace& place : *pack) {
            int rank = matchRank(foldPackText(place.name), q);
            if (rank < 0 && !place.alias.empty()) rank = matchRank(foldPackText(place.alias), q);
            if (rank < 0) continue;
            // Class and length add at most 9 * 2 + 1 = 19, so they never outweigh a better match.
            // A hamlet with the exact name scores 12, a city that only starts with the query 100.
            const int score =
                rank * 100 + static_cast<int>(kindIndex(place.kind)) * 2 + (characterCount(place.name) > 24 ? 1 : 0);
            hits.push_back({score, &place});
        }
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.score != b.score) return a.score < b.score;
        return a.place->name < b.place->name;
    });
    // The cut comes before repeats are dropped, so repeats use up some of the 16.
    if (hits.size() > 16) hits.resize(16);

    std::set<std::tuple<std::string, std::string, std::string, std::string>> seen;
    for (const Hit& hit : hits) {
        if (out.size() >= static_cast<std::size_t>(limit)) break;
        const PackPlace& p = *hit.place;
        // Hits are already sorted, so the best-scored of several repeats is the one kept.
        if (!seen.emplace(p.name, p.kind, geo::toFixed(p.at[0], 2), geo::toFixed(p.at[1], 2)).second) continue;
        const PlaceKind& kind = placeKind(p.kind);
        std::string detail(kind.label);
        if (kind.id == "peak" && p.height) detail += " \u00b7 " + std::to_string(*p.height) + " m";
        out.push_back({p.name, detail, p.at, kind.zoom});
    }
    return out;
}

std::vector<PlaceResult> mergePlaceResults(const std::vector<PlaceResult>& pack, const std::vector<PlaceResult>& gazetteer,
                                           int limit) {
    std::vector<PlaceResult> out = pack;
    for (const PlaceResult& g : gazetteer) {
        // Compared with the pack results only, so repeats within the second list stay.
        const bool repeat = std::any_of(pack.begin(), pack.end(), [&](const PlaceResult& p) {
            return p.name == g.name && std::abs(p.at[0] - g.at[0]) <= 0.05 && std::abs(p.at[1] - g.at[1]) <= 0.05;
        });
        if (!repeat) out.push_back(g);
    }
    // A negative limit is raised to 0 first; converted directly it would become a huge size and
    // cut nothing.
    if (out.size() > static_cast<std::size_t>(std::max(0, limit))) out.resize(static_cast<std::size_t>(std::max(0, limit)));
    return out;
}

}  // namespace corvane::map
