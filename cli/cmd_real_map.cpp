// corvane-cli real-map-style [--look world|streets|greyscale|relief] [OUT.json]: the real map's
// topographic style in one of its looks, as the map draws it.

#include <fstream>
#include <iostream>

#include "cli/cli.h"
#include "core/json_write.h"
#include "map/world_style.h"

namespace {

int realMapStyle(const std::vector<std::string>& argv, corvane::cli::Io& io) {
    corvane::cli::Args args(argv, {"look"});
    if (!args.ok() || args.positional().size() > 1) return corvane::cli::usage(io, "real-map-style");
    const std::string look = args.value("look").value_or("world");
    bool known = false;
    // Checked against the variants the map code offers, so a new look is accepted without a change
    // here; the message below and the usage text name the looks by hand.
    for (const auto& v : corvane::map::world::variants()) known = known || look == v.key;
    if (!known) {
        io.err << "corvane-cli: Unknown look " << look << "; use world, streets, greyscale or relief.\n";
        return corvane::cli::kUsage;
    }
    const std::string text =
        corvane::json::write(corvane::map::world::applyVariant(corvane::map::world::topoStyle(), look), 1) + "\n";
    if (args.positional().empty()) {
        io.out << text;
        return corvane::cli::kOk;
    }
    // Binary mode keeps line ends as written on Windows too, so the file matches what is printed
    // without OUT.json. An existing file is emptied.
    std::ofstream out(args.positional()[0], std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so the test that follows also sees a write that failed late,
    // such as on a full disk, and a file that never opened.
    out.close();
    if (!out) {
        io.err << "corvane-cli: Could not write " << args.positional()[0] << ".\n";
        return corvane::cli::kRefused;
    }
    return corvane::cli::kOk;
}

// The initialiser makes the call during static initialisation, which is what adds the command to
// the table; the value itself is not read here.
const bool registered =
    corvane::cli::registerCommand({"real-map-style", "[--look world|streets|greyscale|relief] [OUT.json]", realMapStyle});

}  // namespace
