#pragma once
// Reading overlay files from outside (KML, KMZ, GPX, NVG and MilX layers) into marks and a new
// board. Every limit is checked as the file is read; nothing is kept when one is passed.

#include <string>
#include <string_view>
#include <vector>

#include "brief/exchange_board.h"

namespace corvane::exchange {

struct Overlay {
    std::string title;
    std::vector<OverlayMark> marks;
};

// `name` is the file's name (its stem is the title when the file names none).
Overlay readOverlay(std::string_view name, std::string_view bytes);

// The overlay as a new board (see boardFromMarks).
board::Board importOverlay(std::string_view name, std::string_view bytes, const BuildOptions& options);

// The file types the overlay importer reads: description, media type, extension.
struct OverlayFileType {
    std::string_view description, mime, extension;
};
const std::vector<OverlayFileType>& overlayFileTypes();

}  // namespace corvane::exchange
