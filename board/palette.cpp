/*
 * Ranks registry commands against a typed query and lays out the board menu's rows. boardMenuRows
 * hands a query holding at least one word to paletteMatches, and otherwise walks the menu's
 * placements. Both skip unavailable commands and return pointers obtained from the registry, not
 * copies.
 */
#include "core/text.h"
#include "board/palette.h"

#include <algorithm>
#include <utility>

namespace corvane::board {

namespace {


// A query of blanks alone gives an empty list, which both callers treat as no query.
std::vector<std::string> words(std::string_view query) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < query.size()) {
        while (i < query.size() && text::isAsciiSpace(query[i])) ++i;
        std::size_t start = i;
        while (i < query.size() && !text::isAsciiSpace(query[i])) ++i;
        // Trailing blanks end in an empty run: "ab " reaches its second pass with start and i both
        // 3, and adds nothing.
        if (i > start) out.push_back(text::asciiLower(query.substr(start, i - start)));
    }
    return out;
}

std::string_view headingFor(std::string_view group) {
    if (group == "boards") return "File";
    if (group == "board") return "Board";
    if (group == "app") return "Workspace";
    return group;
}

}  // namespace

std::vector<const Command*> paletteMatches(const CommandRegistry& registry, std::string_view query) {
    const std::vector<std::string> ws = words(query);
    std::vector<std::pair<int, const Command*>> scored;
    for (const Command* c : registry.commands()) {
        if (!c->palette || c->id == kPaletteCommand || !CommandRegistry::isAvailable(*c)) continue;
        const std::string title = text::asciiLower(c->title);
        const std::string haystack = title + " " + text::asciiLower(c->group);
        // With no words all_of is true, so an empty query keeps each available palette command at
        // score 0.
        const bool all =
            std::all_of(ws.begin(), ws.end(), [&](const std::string& w) { return haystack.find(w) != std::string::npos; });
        if (!all) continue;
        int score = 0;
        if (!ws.empty()) {
            const std::size_t at = title.find(ws.front());
            // Only the first word ranks: for "board new", the title "New board" holds "board" at 4
            // and scores 1.
            score = at == 0 ? 0 : at != std::string::npos ? 1 : 2;
        }
        scored.emplace_back(score, c);
    }
    // Equal scores must keep registry order, which a plain sort would not promise.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Command*> out;
    out.reserve(scored.size());
    for (const auto& [score, c] : scored) out.push_back(c);
    return out;
}

std::vector<MenuRow> boardMenuRows(const CommandRegistry& registry, std::string_view query) {
    std::vector<MenuRow> rows;
    if (!words(query).empty()) {
        const auto matches = paletteMatches(registry, query);
        if (matches.empty()) return rows;
        rows.push_back({MenuRow::Kind::Heading, "Matches", nullptr});
        for (const Command* c : matches) rows.push_back({MenuRow::Kind::Command, {}, c});
        return rows;
    }
    std::string group;
    bool first = true;
    for (const MenuPlacement& p : registry.menu("board")) {
        const Command* c = registry.find(p.command);
        // Skipping before the group check keeps a wholly unavailable group from leaving a heading
        // or separator behind.
        if (!c || !CommandRegistry::isAvailable(*c)) continue;
        // Compares with the previous shown row only, so a group's placements must be adjacent or
        // its heading repeats.
        if (first || p.group != group) {
            if (!first) rows.push_back({MenuRow::Kind::Separator, {}, nullptr});
            rows.push_back({MenuRow::Kind::Heading, std::string(headingFor(p.group)), nullptr});
            group = p.group;
            first = false;
        }
        rows.push_back({MenuRow::Kind::Command, {}, c});
    }
    return rows;
}

}  // namespace corvane::board
