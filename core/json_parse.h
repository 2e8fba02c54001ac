#pragma once
// JSON text to an immutable value, as JSON.parse reads it, with the guards outside input needs:
// a depth limit (so nothing deep can overflow the stack when it is read, copied, written or
// destroyed), a leading byte-order mark skipped, invalid UTF-8 refused or replaced, numbers that
// would be infinite refused.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace corvane::json {

struct ParseOptions {
    // Levels: lists and objects nested deeper than this are refused. Real documents nest fewer
    // than ten; the cap keeps the recursive reader far from the end of the stack.
    int maxDepth = 256;
    // Refuse text that is not UTF-8; otherwise each bad sequence reads as U+FFFD.
    bool rejectInvalidUtf8 = true;
};

struct ParseError {
    enum class Kind { Syntax, TooDeep, InvalidUtf8 };
    Kind kind = Kind::Syntax;
    std::size_t offset = 0;  // bytes from the start of the text
    std::string message;
};

std::optional<Value> parse(std::string_view text, ParseError* error = nullptr, const ParseOptions& options = {});

}  // namespace corvane::json
