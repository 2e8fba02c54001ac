// corvane-cli import FILE OUT.darv: an overlay file (KML, KMZ, GPX, NVG, MilX) as a new board.

#include <filesystem>

#include "board/board.h"
#include "board/board_file.h"
#include "brief/exchange_board.h"
#include "brief/exchange_reader.h"
#include "brief/exchange_text.h"
#include "cli/board_io.h"
#include "cli/cli.h"
#include "symbols/catalogue.h"
#include "symbols/catalogue_loader.h"

namespace {

namespace cli = corvane::cli;
namespace ex = corvane::exchange;
namespace bd = corvane::board;

// Loads first and looks second: a null catalogue after loadNow() means the load failed, and the
// reason is printed here, so the caller just has to return.
std::shared_ptr<const corvane::symbols::Catalogue> loadCatalogue(cli::Io& io) {
    corvane::symbols::CatalogueLoader::instance().loadNow();
    auto c = corvane::symbols::currentCatalogue();
    if (!c) io.err << "corvane-cli: " << corvane::symbols::catalogueError() << '\n';
    return c;
}

// The output file is written last, after the overlay has been read and turned into a board, so a
// refused import does not touch an existing OUT.darv.
int importOverlay(const std::vector<std::string>& argv, cli::Io& io) {
    cli::Args args(argv, {});
    if (!args.ok() || args.positional().size() != 2) return cli::usage(io, "import");
    const std::string& in = args.positional()[0];
    // Refused before it is read: a file far beyond the limit never fills the memory.
    std::error_code ec;
    // The error_code form does not throw. When the size cannot be found, as with a missing file,
    // the check is skipped and readWholeFile gives the message.
    const auto size = std::filesystem::file_size(in, ec);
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
        // This is a raw pointer, so the shared pointer above must stay alive until importOverlay
        // returns.
        options.catalogue = catalogue.get();
        // The importer gets the bare file name, "plan.kml" for "maps/plan.kml", along with the
        // bytes already read.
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

CORVANE_CLI_COMMAND(import, "FILE OUT.darv", importOverlay)
