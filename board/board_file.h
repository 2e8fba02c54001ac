#pragma once
// The board file: reading (with validation, defaults, repair and the conversion of the older
// version-1 format), writing, and the file name a board is saved under.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "board/board.h"
#include "core/json.h"
#include "core/timestamp.h"

namespace corvane::board {

constexpr std::string_view kBoardFileExtension = ".darv";
constexpr std::string_view kBoardMediaType = "application/vnd.corvane.board+json";

struct BoardIssue {
    std::string path;     // "items[3].pts[0][1]"; empty for the board itself
    std::string message;  // "Too big: expected number to be <=90"
};

class BoardParseError : public std::exception {
public:
    enum class Code { NotJson, NotABoard, NewerVersion, Invalid };

    BoardParseError() = default;
    BoardParseError(Code code, std::string message, std::vector<BoardIssue> issues = {})
        : code_(code), message_(std::move(message)), issues_(std::move(issues)) {}

    static constexpr std::string_view name() { return "BoardParseError"; }
    Code code() const noexcept { return code_; }
    // "not-json", "not-a-board", "newer-version" or "invalid".
    std::string_view codeName() const noexcept;
    // The sentence shown to the user.
    const std::string& message() const noexcept { return message_; }
    // For "invalid": every problem found, in the order found. Empty otherwise.
    const std::vector<BoardIssue>& issues() const noexcept { return issues_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Code code_ = Code::NotABoard;
    std::string message_;
    std::vector<BoardIssue> issues_;
};

struct ParseBoardOptions {
    // Used only when a version-1 board lacks them: the time for `created`/`modified` and the id.
    Now now;
    std::optional<std::string> id;
    RandomSource random;  // for a new board id when neither the board nor `id` gives one
};

// The input: JSON text (a leading byte-order mark is skipped), or a value already parsed.
using BoardInput = std::variant<std::string_view, json::Value>;

struct ParseBoardResult {
    std::optional<Board> board;
    std::optional<BoardParseError> error;
    bool ok() const noexcept { return board.has_value(); }
};

// Never throws for bad input; the result holds the board or the error.
ParseBoardResult tryParseBoard(const BoardInput& input, const ParseBoardOptions& options = {});
// The valid current-version board; throws BoardParseError.
Board parseBoard(const BoardInput& input, const ParseBoardOptions& options = {});

// Version 1 to the current record, before validation. `board` must be a version-1 board (an
// object whose `items`, `darvs` and `phases` are lists).
json::Value migrateVersion1(const json::Value& board, const ParseBoardOptions& options = {});

// JavaScript's Number() of a JSON value: texts trimmed of white space ("" is 0, "0x1f", "0b1",
// "0o7", "Infinity" allowed), true 1, false and null 0, a list by the text of its elements
// ([] 0, [5] 5), objects NaN.
double jsToNumber(const json::Value& v);

// The board's JSON text: indent 1 for files, 0 for links.
std::string serialiseBoard(const Board& board, int indent = 1);

// "exercise-iron-kestrel.darv" for "Exercise IRON KESTREL"; "board.darv" when nothing is left.
std::string boardFileName(std::string_view title);
// The slug alone: lower case, every run of other characters one "-", no "-" at either end.
std::string titleSlug(std::string_view title);

// The basemap record as a board would hold it (ordered, defaults filled), or nothing when it
// would not pass reading.
std::optional<json::Value> checkBasemap(const json::Value& basemap);

}  // namespace corvane::board
