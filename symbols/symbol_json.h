#pragma once
// JSON records of explanations, reading guides, search results and descriptions, with the keys
// the rest of the program (and corvane-cli) uses.

#include "core/json.h"
#include "symbols/describe.h"
#include "symbols/explain.h"
#include "symbols/search.h"

namespace corvane::symbols {

json::Value toJson(const SidcFields& fields);
json::Value toJson(const Explanation& explanation);
json::Value toJson(const ReadingGuide& guide);
json::Value toJson(const SearchResult& result);
json::Value toJson(const Description& description);

}  // namespace corvane::symbols
