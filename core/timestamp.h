#pragma once
// Board timestamps: ISO 8601 UTC texts with milliseconds, "2026-06-01T08:00:00.000Z". They are
// compared as text, which sorts them correctly.

#include <chrono>
#include <string>
#include <variant>

namespace corvane::board {

using TimePoint = std::chrono::system_clock::time_point;

// "YYYY-MM-DDTHH:MM:SS.mmmZ", truncated to the millisecond. Years outside 0..9999 are written
// with a sign and six digits, as Date.prototype.toISOString writes them.
std::string formatTimestamp(TimePoint time);

// A moment given to the functions that stamp boards: nothing (the current time), a time, or a
// text used as it stands.
using Now = std::variant<std::monostate, TimePoint, std::string>;
std::string timestampOf(const Now& now);

}  // namespace corvane::board
