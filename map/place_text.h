#pragma once
// How place names are compared: both the shipped place index and the places of offline packs
// compare names without accents and case, so "krakow" finds "Kraków".

#include <string>
#include <string_view>

namespace corvane::map {

// Decomposed, every combining mark dropped, lower-cased. Punctuation stays ("xi’an" is not
// "xi'an"). UTF-8 in and out.
std::string foldPlaceText(std::string_view utf8);

// As pack place indexes are written: folded as above, then every run of characters other than
// letters and digits becomes one space, and the ends are trimmed.
std::string foldPackText(std::string_view utf8);

// Code points in a UTF-8 text (bytes that start no sequence count one each).
std::size_t characterCount(std::string_view utf8);

}  // namespace corvane::map
