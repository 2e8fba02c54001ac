#pragma once
// Share links of boards: the board's compact JSON in the address fragment (see share_link.h).

#include <optional>
#include <string>
#include <string_view>

#include "board/board.h"
#include "board/share_link.h"

namespace corvane::board {

// The payload ("z…" with a codec, else "j…").
std::string encodeBoardFragment(const Board& board, const DeflateCodec* codec);
// The board a fragment holds, or nothing for any failure: a text that does not match, bad base64,
// a corrupt or oversized stream, invalid JSON, an invalid or newer board.
std::optional<Board> decodeBoardFragment(std::string_view fragment, const DeflateCodec* codec);
// The address without its fragment, "#board=" and the payload.
std::string boardLink(std::string_view address, const Board& board, const DeflateCodec* codec);

}  // namespace corvane::board
