// Symbol codes as typed by a planner or read from a board: explained, converted between the
// number and letter forms, and titled.
#include <fstream>
#include <memory>
#include <sstream>

#include "symbols/catalogue.h"
#include "symbols/explain.h"
#include "symbols/sidc.h"
#include "fuzz_support.h"

using namespace corvane::symbols;

namespace {

// A file that can't be opened gives an empty string, not an error, so a wrong data directory shows
// up in what the parser makes of empty text.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const Catalogue* catalogue() {
    // The files are read and parsed at the first input only. The static shared pointer owns the
    // result for the rest of the run, which keeps the raw pointer returned below valid between
    // inputs.
    static std::shared_ptr<const Catalogue> c = [] {
        const std::string dir = CORVANE_SYMBOL_DATA_DIR;
        std::string error;
        return Catalogue::parse(readText(dir + "/symbols.json"), readText(dir + "/letters.json"),
                                readText(dir + "/glossary.json"), readText(dir + "/modifier_glossary.json"), &error);
    }();
    return c.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view code = corvane::fuzz::text(data, size);
    for (Standard s : {Standard::App6, Standard::Std2525}) {
        (void)explainSidc(code, catalogue(), s);
        (void)symbolTitle(code, catalogue(), s);
    }
    // The converted number goes straight back to letters, so the second conversion also sees
    // well-formed codes, which raw input seldom is.
    if (auto number = letterToNumberSidc(code, catalogue())) (void)numberToLetterSidc(number->sidc, catalogue());
    (void)numberToLetterSidc(code, catalogue());
    if (auto fields = splitSidc(code)) (void)joinSidc(*fields);
    (void)parseSimpleSidc(code);
    return 0;
}
