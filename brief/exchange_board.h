#pragma once
// Overlay marks, the reader's intermediate form, their limits, and the board built from them.
// Standard C++ only; the XML and zip reading that fills the marks lives in exchange_reader.h.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "core/timestamp.h"

namespace corvane::symbols {
class Catalogue;
}

namespace corvane::exchange {

// Bytes of an overlay file (and of the layer inflated out of a KMZ or MilX zip): the message
// below names it. Real overlays are a few hundred KB; 12 MB parses in well under a second.
inline constexpr std::size_t kMaxOverlayBytes = 12u * 1024u * 1024u;
// Marks read from one overlay: more than a board can show or a planner can use on one sheet.
inline constexpr std::size_t kMaxOverlayMarks = 5000;
// Points over all marks of one overlay: keeps the board written from it to a few MB.
inline constexpr std::size_t kMaxOverlayPoints = 100000;
// Entries in a KMZ or MilX zip: a KMZ holds its layer and its icons; a zip with more is refused
// before any entry is read.
inline constexpr std::size_t kMaxArchiveEntries = 6000;
// Metres: a circle's radius must be below half the earth's circumference (about 20,000 km).
inline constexpr double kMaxRadius = 20000000;
inline constexpr std::string_view kLimitMessage =
    "Choose an overlay up to 12 MB with no more than 5,000 marks and 100,000 points.";

struct OverlayMark {
    std::string layer;  // empty: none
    std::string name;
    std::vector<geo::Position> pts;
    bool area = false;
    std::string sidc;
    std::string higher;
    std::optional<double> radius;  // metres
    bool tactical = false;         // the format carries tactical graphics codes
};

// Marks as a reader finds them, with the limits counted as they come.
class MarkList {
public:
    // Counts one more mark before its points are read (MilX graphics count as they are met).
    void countMark();
    // Adds a mark already counted, counting its points.
    void add(OverlayMark mark);
    const std::vector<OverlayMark>& marks() const { return marks_; }
    std::vector<OverlayMark> take() { return std::move(marks_); }

private:
    std::vector<OverlayMark> marks_;
    std::size_t counted_ = 0;
    std::size_t points_ = 0;
};

// A position from outside text: strict decimals, longitude within ±180 and latitude within ±90,
// else "A mark has invalid longitude or latitude.".
geo::Position checkedPosition(std::string_view lon, std::string_view lat);

struct BuildOptions {
    std::string title;
    board::Now now;
    const symbols::Catalogue* catalogue = nullptr;  // converts letter codes of control measures
};
// A new real-map board with one darv per layer; fails with "No supported marks found in this
// overlay." when nothing becomes an item.
board::Board boardFromMarks(const std::vector<OverlayMark>& marks, const BuildOptions& options);

}  // namespace corvane::exchange
