// corvane-cli export FORMAT BOARD.darv OUT [--phase N]: a board in an exchange format (geojson,
// kml, kmz, gpx, nvg, milx) for one phase (its index or id; the first phase when not given).
// corvane-cli import FILE OUT.darv: an overlay file (KML, KMZ, GPX, NVG, MilX) as a new board.

#include <filesystem>

#include "board/board.h"
#include "board/board_file.h"
#include "brief/exchange_board.h"
#include "brief/exchange_export.h"
#include "brief/exchange_reader.h"
#include "brief/exchange_text.h"
#include "cli/board_io.h"
#include "cli/cli.h"
#include "symbols/catalogue.h"
#include "symbols/catalogue_loader.h"
#include "symbols/qjs_symbol_renderer.h"

namespace {

namespace cli = corvane::cli;
namespace ex = corvane::exchange;
namespace bd = corvane::board;

// Loads the catalogue before asking for it and reports the error itself when there is none, so
// callers only have to return kRefused on null. They must hold the returned pointer for as long as
// they use its raw address.
std::shared_ptr<const corvane::symbols::Catalogue> loadCatalogue(cli::Io& io) {
    corvane::symbols::CatalogueLoader::instance().loadNow();
    auto c = corvane::symbols::currentCatalogue();
    if (!c) io.err << "corvane-cli: " << corvane::symbols::catalogueError() << '\n';
    return c;
}

// A phase by its index ("2") or its id.
std::optional<std::string> phaseOf(const bd::Board& board, const std::optional<std::string>& wanted) {
    // Gives the phase's id whichever way it was named, or nothing when the board has no phases or
    // none fits.
    const auto phases = bd::BoardView(board).phases();
    if (phases.empty()) return std::nullopt;
    if (!wanted) return std::string(bd::PhaseView(phases[0]).id());
    // Ids are tried before indexes, so a phase whose id is "2" wins over the phase at index 2.
    if (bd::findPhase(board, *wanted)) return *wanted;
    // Indexes count from 0 and must be whole: with three phases "2" picks the last, while "3" and
    // "1.5" find nothing.
    if (auto n = cli::parseNumber(*wanted); n && *n >= 0 && *n == static_cast<double>(static_cast<long long>(*n)) &&
                                            *n < static_cast<double>(phases.size()))
        return std::string(bd::PhaseView(phases[static_cast<std::size_t>(*n)]).id());
    return std::nullopt;
}

// Checks the format before any file is opened, so a misspelt one is a usage error even when the
// board is missing too. Board, phase and catalogue are then settled in turn before the exporter
// runs.
int exportBoard(const std::vector<std::string>& argv, cli::Io& io) {
    cli::Args args(argv, {"phase"});
    if (!args.ok() || args.positional().size() != 3) return cli::usage(io, "export");
    const auto format = ex::exchangeFormat(args.positional()[0]);
    if (!format) return cli::usage(io, "export");
    std::string error;
    const auto text = cli::readWholeFile(args.positional()[1], error);
    if (!text) {
        io.err << error << '\n';
        return cli::kRefused;
    }
    auto parsed = bd::tryParseBoard(std::string_view(*text));
    if (!parsed.ok()) {
        io.err << cli::terminalText(parsed.error->message()) << '\n';
        return cli::kRefused;
    }
    const auto phase = phaseOf(*parsed.board, args.value("phase"));
    if (!phase) {
        io.err << "The board has no such phase.\n";
        return cli::kRefused;
    }
    auto catalogue = loadCatalogue(io);
    if (!catalogue) return cli::kRefused;
    // Stays null for every format but KMZ, the one case here that sets up the symbol renderer and
    // the GUI application it needs.
    std::unique_ptr<corvane::symbols::QjsSymbolRenderer> renderer;
    if (*format == ex::ExchangeFormat::Kmz) {
        cli::ensureGuiApplication();
        renderer = std::make_unique<corvane::symbols::QjsSymbolRenderer>();
    }
    ex::ExportRequest request;
    request.phaseId = *phase;
    // The request holds plain pointers; the catalogue and renderer are owned by the locals above,
    // which outlive the export call.
    request.catalogue = catalogue.get();
    request.renderer = renderer.get();
    // An ExchangeError becomes a message and exit code 1; other exceptions are not caught here.
    try {
        const ex::ExportedFile file = ex::exportExchange(*format, *parsed.board, request);
        if (!cli::writeOutput(args.positional()[2], file.bytes, io)) return cli::kRefused;
        io.out << cli::terminalText(file.message) << '\n';
    } catch (const ex::ExchangeError& e) {
        io.err << "Couldn\u2019t export: " << cli::terminalText(e.what()) << '\n';
        return cli::kRefused;
    }
    return cli::kOk;
}

// Turns an overlay into a board in memory first and writes the output only once that has
// succeeded, so a refused overlay leaves no output from this command.
int importOverlay(const std::vector<std::string>& argv, cli::Io& io) {
    cli::Args args(argv, {});
    if (!args.ok() || args.positional().size() != 2) return cli::usage(io, "import");
    const std::string& in = args.positional()[0];
    // Refused before it is read: a file far beyond the limit never fills the memory.
    std::error_code ec;
    // The error_code form does not throw. When the size can't be told, the check below is skipped
    // and readWholeFile gets to report the problem.
    const auto size = std::filesystem::file_size(in, ec);
    // A file of exactly the limit is still accepted.
    if (!ec && size > ex::kMaxOverlayBytes) {
        io.err << "Couldn\u2019t open " << cli::terminalText(in) << ": " << ex::kLimitMessage << '\n';
        return cli::kRefused;
    }
    std::string error;
    const auto bytes = cli::readWholeFile(in, error);
    if (!bytes) {
        io.err << error << '\n';
        return cli::kRefused;
    }
    auto catalogue = loadCatalogue(io);
    if (!catalogue) return cli::kRefused;
    try {
        ex::BuildOptions options;
        options.catalogue = catalogue.get();
        // Only the last part of the path is handed over as the name: "plans/north.kml" arrives as
        // "north.kml".
        const bd::Board board = ex::importOverlay(std::filesystem::path(in).filename().string(), *bytes, options);
        if (!cli::writeOutput(args.positional()[1], bd::serialiseBoard(board, 1), io)) return cli::kRefused;
        io.out << "Opened " << cli::terminalText(bd::BoardView(board).title()) << '\n';
    } catch (const ex::ExchangeError& e) {
        io.err << "Couldn\u2019t open " << cli::terminalText(in) << ": " << cli::terminalText(e.what()) << '\n';
        return cli::kRefused;
    }
    return cli::kOk;
}

}  // namespace

// The word export is a C++ keyword, which works here because the macro only turns it into a string
// and pastes it onto a longer name. The handler needs a name of its own for the same reason.
CORVANE_CLI_COMMAND(export, "geojson|kml|kmz|gpx|nvg|milx BOARD.darv OUT [--phase N]", exportBoard)
CORVANE_CLI_COMMAND(import, "FILE OUT.darv", importOverlay)
