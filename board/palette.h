#pragma once
// The command palette's search and the board menu's rows, both over the command registry.

#include <string>
#include <string_view>
#include <vector>

#include "board/commands.h"

namespace corvane::board {

inline constexpr std::string_view kPaletteCommand = "app.palette";
inline constexpr std::string_view kNoCommandMatches = "No command matches.";
inline constexpr std::string_view kNoMatchingCommands = "No matching commands";

// The palette's matches for a query: available commands shown in the palette (the palette itself
// excluded) whose title and group hold every word of the query; those whose title starts with the
// first word come first, then those whose title holds it elsewhere, then those whose group alone
// does, each in registry order.
std::vector<const Command*> paletteMatches(const CommandRegistry& registry, std::string_view query);

struct MenuRow {
    enum class Kind { Heading, Separator, Command };
    Kind kind = Kind::Command;
    std::string heading;               // for headings
    const Command* command = nullptr;  // for commands
};

// The board menu: with an empty query the placements of menu "board" that are available, under
// the headings "File", "Board" and "Workspace" with a separator between groups; with a query the
// palette's matches under "Matches". Empty when nothing shows (the menu reads
// kNoMatchingCommands).
std::vector<MenuRow> boardMenuRows(const CommandRegistry& registry, std::string_view query);

}  // namespace corvane::board
