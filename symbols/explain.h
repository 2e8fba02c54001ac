#pragma once
// Symbol codes in words: the explanation of every part, the problems found, titles, and the
// short reading guide shown under "How to read it".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "symbols/catalogue.h"
#include "symbols/sidc.h"

namespace corvane::symbols {

struct PartExplanation {
    std::string id, label, plain;
    int start = 0, length = 0;
    std::string code, name, meaning, shows;
    bool known = true;
};

struct Issue {
    std::string part;   // a field id, or empty for the whole code
    std::string level;  // "error" or "warning"
    std::string message;
};

struct Explanation {
    std::string input, format, sidc;
    std::optional<std::string> letter;
    std::string title, does;
    std::vector<PartExplanation> parts;
    std::vector<Issue> issues;
    std::optional<SidcFields> fields;
};

struct GuideRow {
    std::string key, value, meaning;
};

struct ReadingGuide {
    std::string title;
    std::vector<GuideRow> parts;
    std::string sidc;
    std::optional<std::string> letterSidc;
    bool simple = false;
    std::string does;
};

struct RoughReading {
    std::string format;    // "number" or "letter"
    std::string identity;  // identity word
    char side = 'U';
    std::string context;  // "reality", "exercise", "simulation"
    std::string set;      // number: two digits; letter: the battle dimension letter
    std::string setName;
    std::string status;
    bool dummy = false, hq = false, taskForce = false;
    std::string echelon;  // echelon code, empty when none
    std::string entity;   // number: entity digits; letter: function ID
    std::string title;
};

struct UnitText {
    std::string sidc, designation;
};

Explanation explainSidc(std::string_view input, const Catalogue* catalogue, Standard standard = Standard::App6);
ReadingGuide readingGuide(const UnitText& unit, const Catalogue* catalogue, Standard standard = Standard::App6);
std::optional<RoughReading> roughReadSidc(std::string_view code);
std::string exportTitle(std::string_view code, const Catalogue* catalogue, Standard standard = Standard::App6);
std::string exportTitle(const SimpleSidc& simple);
std::string simpleTitle(const SimpleSidc& simple);
// The title views show: the reading guide of a unit with that code and no designation.
std::string symbolTitle(std::string_view code, const Catalogue* catalogue, Standard standard);

// Names from the catalogue inside a sentence: capitalised words lower-cased, others kept.
std::string lowerWords(std::string_view name);

}  // namespace corvane::symbols
