#pragma once
// A unit code from plain words ("enemy tank platoon", "field hospital").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "symbols/catalogue.h"
#include "symbols/search.h"

namespace corvane::symbols {

struct Description {
    std::string sidc;
    std::string source;               // "table", "simple" or "none"
    std::vector<std::string> parsed;  // the keywords found, as group:value
    std::optional<SearchResult> hit;
};

Description describeUnit(std::string_view text, std::string_view base, const Catalogue* catalogue,
                         Standard standard = Standard::App6);

}  // namespace corvane::symbols
