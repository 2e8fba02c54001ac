#pragma once
// Numbers written as ECMAScript's Number.prototype.toString writes them: the shortest digits that
// read back to the same double, "5" not "5.0", "1e-7" not "1e-07", "0.000001", "1e+21", and -0 as
// "0". Board files, links and reports depend on this exact text.

#include <string>
#include <string_view>

namespace corvane::json {

// Appends the text of a finite number; non-finite numbers append "null", as JSON.stringify does.
void appendNumber(std::string& out, double value);
std::string numberText(double value);

// Reads a JSON number (the whole text). Returns false for anything JSON does not allow and for
// numbers too large for a double.
bool readNumber(std::string_view text, double& out);

}  // namespace corvane::json
