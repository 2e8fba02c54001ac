// corvane-cli link encode FILE: prints the share link of a board file.
// corvane-cli link decode TEXT OUT.darv: writes the board a link (or its fragment) holds.

#include "board/board_file.h"
#include "board/board_link.h"
#include "board/public_address.h"
#include "board/share_link.h"
#include "board/zlib_codec.h"
#include "cli/board_io.h"
#include "cli/cli.h"

namespace {

namespace board = corvane::board;
namespace cli = corvane::cli;

int encode(const std::string& path, cli::Io& io) {
    std::string error;
    const auto text = cli::readWholeFile(path, error);
    if (!text) {
        io.err << error << '\n';
        return cli::kRefused;
    }
    auto result = board::tryParseBoard(std::string_view(*text));
    if (!result.ok()) {
        io.err << corvane::cli::terminalText(result.error->message()) << '\n';
        return cli::kRefused;
    }
    const std::string link = board::boardLink(board::kPublicAddress, *result.board, &board::zlibCodec());
    if (!board::linkFits(link)) {
        io.err << board::kLinkTooLarge << '\n';
        return cli::kRefused;
    }
    io.out << link << '\n';
    return cli::kOk;
}

int decode(const std::string& text, const std::string& out, cli::Io& io) {
    // A whole link, a bare fragment, or a sentence ending in a link.
    const auto fragment = board::findPastedFragment(text);
    const auto decoded = fragment ? board::decodeBoardFragment(*fragment, &board::zlibCodec()) : std::nullopt;
    if (!decoded) {
        io.err << board::kLinkHoldsNoBoard << '\n';
        return cli::kRefused;
    }
    if (!cli::writeOutput(out, board::serialiseBoard(*decoded, 1), io)) return cli::kRefused;
    io.out << cli::terminalText(board::openedFromLinkNotice(board::BoardView(*decoded).title())) << '\n';
    return cli::kOk;
}

int link(const std::vector<std::string>& argv, cli::Io& io) {
    cli::Args args(argv, {});
    const auto& p = args.positional();
    if (!args.ok() || p.empty()) return cli::usage(io, "link");
    if (p[0] == "encode" && p.size() == 2) return encode(p[1], io);
    if (p[0] == "decode" && p.size() == 3) return decode(p[1], p[2], io);
    return cli::usage(io, "link");
}

}  // namespace

CORVANE_CLI_COMMAND(link, "encode FILE | decode TEXT OUT.darv", link)
