#pragma once
// An immutable value to JSON text, exactly as JSON.stringify(value, null, indent) writes it:
// members in their order, numbers in ECMAScript's form, strings escaped as JSON.stringify escapes
// them (lone surrogates included), "[]" and "{}" for empty containers.

#include <string>

#include "core/json.h"

namespace corvane::json {

// indent 0 writes everything on one line with no spaces.
std::string write(const Value& value, int indent = 0);
void write(std::string& out, const Value& value, int indent = 0);
// A JSON string literal for the text, quotes included.
void appendQuoted(std::string& out, std::string_view text);

}  // namespace corvane::json
