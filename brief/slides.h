#pragma once
// The slide deck: a title slide and one slide per phase with its map picture, as the parts of an
// Office Open XML presentation package. The zip around them is the Qt library's (libzip).
// Portable.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::brief {

struct DeckPhase {
    std::string name;
    std::string note;
    std::string jpeg;  // the map picture's bytes
};

struct Deck {
    std::string title;
    std::string subtitle;
    std::string marking;
    std::vector<DeckPhase> phases;
};

struct PackagePart {
    std::string path;  // "ppt/slides/slide1.xml"
    std::string data;
};

// Every part of the package in the order it is written ([Content_Types].xml first). Throws
// std::invalid_argument("A phase has no map.") when a phase has no picture.
std::vector<PackagePart> deckParts(const Deck& deck);

// Font size of a phase name and a caption in points, by their length in characters.
int phaseNameSize(std::string_view name);
int captionSize(std::string_view note);

// Text for an XML part: characters XML 1.0 forbids (control characters other than tab, line feed
// and carriage return, U+FFFE, U+FFFF, broken UTF-8) dropped, then escaped.
std::string xmlText(std::string_view text);

}  // namespace corvane::brief
