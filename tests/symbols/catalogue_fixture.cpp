/*
 * Reads whole files and parses four JSON tables into one catalogue that the tests share.
 */
#include "catalogue_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace corvane::symbols::test {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const Catalogue& shippedCatalogue() {
    // The lambda runs on the first call and the static keeps its result, so later calls return the
    // same object without reading the files again.
    static std::shared_ptr<const Catalogue> c = [] {
        const std::string dir = CORVANE_SYMBOL_DATA_DIR;
        std::string error;
        auto cat = Catalogue::parse(readText(dir + "/symbols.json"), readText(dir + "/letters.json"),
                                    readText(dir + "/glossary.json"), readText(dir + "/modifier_glossary.json"), &error);
        if (!cat) ADD_FAILURE() << "catalogue: " << error;
        return cat;
    }();
    return *c;
}

}  // namespace corvane::symbols::test
