// corvane-cli export FORMAT BOARD.darv OUT: a board through the same exporters the Export dialog
// runs, written with the program's atomic writer.

#include <algorithm>
#include <cstdlib>

#include "board/board.h"
#include "board/board_file.h"
#include "brief/board_picture.h"
#include "brief/export_builtin.h"
#include "brief/export_runner.h"
#include "cli/board_io.h"
#include "cli/cli.h"
#include "cli/export_command.h"
#include "map/ui/picture_check.h"
#include "map/view/base_map_kinds.h"
#include "symbols/catalogue_loader.h"

namespace {

using namespace corvane;

}  // namespace

namespace corvane::cli {

// The shared path behind the export and record commands: finds the exporter, parses the board,
// settles the phase, prepares the context, runs the exporter and writes its bytes. Option values
// are passed on unchecked, so callers validate them first.
int exportWith(const std::string& format, const std::string& boardPath, const std::string& outPath,
               std::map<std::string, bool> options, const std::optional<std::string>& phase, Io& io) {
    // Must come before the lookup, since find() and the list of known formats both read this
    // registry.
    brief::registerBuiltInExporters();
    const brief::Exporter* exporter = brief::exporters().find(format);
    if (!exporter) {
        std::string known;
        for (const brief::Exporter* e : brief::exporters().list()) known += (known.empty() ? "" : ", ") + e->id;
        io.err << "Unknown format " << cli::terminalText(format) << " (known: " << known << ").\n";
        return cli::kUsage;
    }
    std::string error;
    const auto text = cli::readWholeFile(boardPath, error);
    if (!text) {
        io.err << error << '\n';
        return cli::kRefused;
    }
    auto parsed = board::tryParseBoard(std::string_view(*text));
    if (!parsed.ok()) {
        io.err << cli::terminalText(parsed.error->message()) << '\n';
        return cli::kRefused;
    }
    const board::Board& b = *parsed.board;
    const json::List phases = board::BoardView(b).phases();
    // Without --phase the first phase is used; a board with no phases goes on with an empty id
    // instead of being refused here.
    std::string phaseId = phases.empty() ? std::string() : std::string(board::PhaseView(phases[0]).id());
    if (const auto& p = phase) {
        const auto n = cli::parseNumber(*p);
        // A phase is picked by index only, not by id. With three phases 0 to 2 are accepted and 3
        // or 0.5 refused; with no phases every index is refused.
        if (!n || *n < 0 || *n != static_cast<double>(static_cast<long long>(*n)) || *n >= static_cast<double>(phases.size())) {
            io.err << "The board has no phase " << cli::terminalText(*p) << " (phases are numbered from 0 to "
                   << (phases.empty() ? 0 : phases.size() - 1) << ").\n";
            return cli::kRefused;
        }
        phaseId = std::string(board::PhaseView(phases[static_cast<std::size_t>(*n)]).id());
    }
    // Comes before the picture setup and the export, as fonts and pictures need an application
    // object.
    cli::ensureGuiApplication();
    // A static initialiser runs once per process, so the picture kind is not registered again if
    // this function is called more than once.
    static bool pictureKind = [] {
        map::ui::registerPictureKind(map::baseMapKinds());
        return true;
    }();
    (void)pictureKind;
    brief::ExportContext context;
    context.board = b;
    context.phaseId = phaseId;
    context.options = options;
    // Problems with the base map are written to the error stream as they are reported, and do not
    // by themselves end the export here.
    context.basemap = brief::openBaseMapNow(
        b, [&io](const std::string& line, const std::string& why) { io.err << line << ": " << cli::terminalText(why) << "\n"; });
    // The context is moved into the run and must not be used afterwards.
    const brief::ExportOutcome out = brief::runExport(*exporter, std::move(context));
    // Any state other than Done counts as a failure, and nothing is written to the output path.
    if (out.state != brief::ExportOutcome::State::Done) {
        io.err << "Couldn\u2019t export: " << cli::terminalText(out.error) << "\n";
        return cli::kRefused;
    }
    if (!cli::writeOutput(outPath, out.result.data, io)) return cli::kRefused;
    io.out << cli::terminalText(out.result.message) << ": " << cli::terminalText(outPath) << "\n";
    return cli::kOk;
}

}  // namespace corvane::cli

namespace {

// Turns the command-line words into the exporter's named switches and leaves the rest to
// exportWith.
int exportBoard(const std::vector<std::string>& argv, cli::Io& io) {
    cli::Args args(argv, {"phase", "scale", "paper"}, {"slow", "brief"});
    if (!args.ok() || args.positional().size() != 3) return cli::usage(io, "export");
    std::map<std::string, bool> options;
    if (auto s = args.value("scale")) {
        if (*s != "25000" && *s != "50000") return cli::usage(io, "export");
        // A key is set only when its option was given: --scale 25000 stores false, --scale 50000
        // stores true, and without --scale the map has no such key at all.
        options["scale50"] = *s == "50000";
    }
    if (auto p = args.value("paper")) {
        if (*p != "A4" && *p != "A3" && *p != "a4" && *p != "a3") return cli::usage(io, "export");
        options["a3"] = *p == "A3" || *p == "a3";
    }
    if (args.flag("slow")) options["slow"] = true;
    if (args.flag("brief")) options["brief"] = true;  // a Darv Pack that opens in brief mode
    // The window has the symbol catalogue loaded by now: units get their letter codes and
    // titles from it, in these files as in the window's.
    corvane::symbols::CatalogueLoader::instance().loadNow();
    // The phase goes on as text because its range can only be checked once the board has been
    // parsed.
    return cli::exportWith(args.positional()[0], args.positional()[1], args.positional()[2], std::move(options),
                           args.value("phase"), io);
}

}  // namespace

// This usage text is what usage(io, "export") prints, so an option added to Args above belongs
// here as well.
CORVANE_CLI_COMMAND(export, "FORMAT BOARD.darv OUT [--phase N] [--scale 25000|50000] [--paper A4|A3] [--slow] [--brief]",
                    exportBoard)
