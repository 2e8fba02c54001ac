#pragma once
// The symbol set the symbol benchmarks share with bench/bench_milsymbol.cjs, so their figures
// compare: the shipped catalogue, and its first 1,000 entities, friendly and present.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "symbols/catalogue.h"
#include "symbols/catalogue_loader.h"

namespace corvane::bench {

inline const symbols::Catalogue& shippedCatalogue() {
    static std::shared_ptr<const symbols::Catalogue> c = [] {
        std::string error;
        auto cat = symbols::readShippedCatalogue(&error);
        if (!cat) std::abort();
        return cat;
    }();
    return *c;
}

inline const std::vector<std::string>& thousandCodes() {
    static std::vector<std::string> codes = [] {
        std::vector<std::string> out;
        for (const auto& s : shippedCatalogue().sets())
            for (const auto& e : s.entities) {
                if (out.size() == 1000) return out;
                out.push_back("1003" + s.code + "0000" + e.code + "0000");
            }
        return out;
    }();
    return codes;
}

}  // namespace corvane::bench
