// corvane-cli convert IN OUT.darv [--now TIMESTAMP] [--id ID]: a board file of either version
// written as a current board file. --now and --id fix what converting a version-1 board would
// otherwise take from the clock and the random source, so the result is reproducible.

#include <regex>

#include "board/board.h"
#include "board/board_file.h"
#include "cli/board_io.h"
#include "cli/cli.h"

namespace {

bool isTimestamp(const std::string& s) {
    static const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");
    return std::regex_match(s, form);
}

int convert(const std::vector<std::string>& argv, corvane::cli::Io& io) {
    corvane::cli::Args args(argv, {"now", "id"});
    if (!args.ok() || args.positional().size() != 2) return corvane::cli::usage(io, "convert");
    corvane::board::ParseBoardOptions options;
    if (auto now = args.value("now")) {
        if (!isTimestamp(*now)) return corvane::cli::usage(io, "convert");
        options.now = *now;
    }
    if (auto id = args.value("id")) {
        if (id->empty()) return corvane::cli::usage(io, "convert");
        options.id = *id;
    }
    const std::string& in = args.positional()[0];
    const std::string& out = args.positional()[1];
    std::string error;
    const auto text = corvane::cli::readWholeFile(in, error);
    if (!text) {
        io.err << error << '\n';
        return corvane::cli::kRefused;
    }
    auto result = corvane::board::tryParseBoard(std::string_view(*text), options);
    if (!result.ok()) {
        io.err << corvane::cli::terminalText(result.error->message()) << '\n';
        return corvane::cli::kRefused;
    }
    if (!corvane::cli::writeOutput(out, corvane::board::serialiseBoard(*result.board, 1), io)) return corvane::cli::kRefused;
    return corvane::cli::kOk;
}

}  // namespace

CORVANE_CLI_COMMAND(convert, "IN OUT.darv [--now TIMESTAMP] [--id ID]", convert)
