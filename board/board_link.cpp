#include "board/board_link.h"

#include "board/board_file.h"
#include "core/json_parse.h"

namespace corvane::board {

std::string encodeBoardFragment(const Board& board, const DeflateCodec* codec) {
    return encodeFragmentText(serialiseBoard(board, 0), codec);
}

std::optional<Board> decodeBoardFragment(std::string_view fragment, const DeflateCodec* codec) {
    const auto text = decodeFragmentText(fragment, codec);
    if (!text) return std::nullopt;
    // Text that is not UTF-8 is refused, not repaired: a link either holds a board or nothing.
    const auto value = json::parse(*text);
    if (!value) return std::nullopt;
    auto result = tryParseBoard(*value);
    if (!result.ok()) return std::nullopt;
    return std::move(result.board);
}

std::string boardLink(std::string_view address, const Board& board, const DeflateCodec* codec) {
    return linkFromPayload(address, encodeBoardFragment(board, codec));
}

}  // namespace corvane::board
