#pragma once
// The display list as SVG text: coordinates with one decimal, sizes with two, never "-0", every
// text escaped. Used for exports, the command line and tests; the screen uses the QPainter back end.

#include <string>

#include "graphics/display_list.h"

namespace corvane::graphics {

// The items as SVG elements, without the outer <svg> element.
std::string svgElements(const DisplayList& list);
// A complete picture of the given size in pixels; `background` is a colour or empty for none.
std::string svgDocument(const DisplayList& list, double width, double height, std::string_view background = {});

}  // namespace corvane::graphics
