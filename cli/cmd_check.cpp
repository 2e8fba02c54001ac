// corvane-cli check FILE: whether a board file (either version) can be opened.

#include "board/board.h"
#include "board/board_file.h"
#include "cli/board_io.h"
#include "cli/cli.h"

namespace {

// Wrong arguments give exit code 2, while a file that can't be read or parsed gives 1 with the
// reason on the error stream, so scripts can tell the two apart.
int check(const std::vector<std::string>& argv, corvane::cli::Io& io) {
    corvane::cli::Args args(argv, {});
    if (!args.ok() || args.positional().size() != 1) return corvane::cli::usage(io, "check");
    std::string error;
    const auto text = corvane::cli::readWholeFile(args.positional()[0], error);
    if (!text) {
        io.err << error << '\n';
        return corvane::cli::kRefused;
    }
    auto result = corvane::board::tryParseBoard(std::string_view(*text));
    if (!result.ok()) {
        io.err << corvane::cli::terminalText(result.error->message()) << '\n';
        return corvane::cli::kRefused;
    }
    io.out << "ok: " << corvane::cli::terminalText(corvane::board::BoardView(*result.board).title()) << '\n';
    return corvane::cli::kOk;
}

}  // namespace

// The bare word supplies the command's name through #id and must match the one passed to usage()
// above.
CORVANE_CLI_COMMAND(check, "FILE", check)
