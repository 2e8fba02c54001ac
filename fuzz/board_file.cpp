// Board files of either version, as the program opens them: a board that reads writes back as
// a file that reads again to the same text.
#include "board/board_file.h"
#include "fuzz_support.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    board::ParseBoardOptions options;
    options.now = std::string("2026-01-01T00:00:00.000Z");
    options.id = "b0000000001";
    options.random = [] { return 0.5; };
    const board::ParseBoardResult first = board::tryParseBoard(fuzz::text(data, size), options);
    if (!first.ok()) return 0;
    const std::string written = board::serialiseBoard(*first.board);
    const board::ParseBoardResult again = board::tryParseBoard(std::string_view(written), options);
    fuzz::check(again.ok(), "a written board reads back");
    fuzz::check(board::serialiseBoard(*again.board) == written, "a written board reads back unchanged");
    return 0;
}
