#pragma once
// The printable map sheet: its paper, scale and layout numbers, and the one-page PDF 1.4 file that
// carries the drawn sheet as a JPEG. Portable.

#include <string>
#include <string_view>

#include "core/geo.h"

namespace corvane::brief {

struct SheetLayout {
    double paperWidthMm = 297, paperHeightMm = 210;
    int denominator = 25000;
    static constexpr double kPixelsPerMm = 4;                                 // layout resolution
    static constexpr double kDrawRatio = 2.5;                                 // device pixels per layout pixel
    double width() const { return paperWidthMm * kPixelsPerMm; }              // layout pixels, 1188 on A4
    double height() const { return paperHeightMm * kPixelsPerMm; }            // 840 on A4
    double mapWidth() const { return (paperWidthMm - 20) * kPixelsPerMm; }    // 1108 on A4
    double mapHeight() const { return (paperHeightMm - 44) * kPixelsPerMm; }  // 664 on A4
    // Ground metres per layout pixel (6.25 at 1:25,000).
    double metresPerPixel() const { return denominator / 1000.0 / kPixelsPerMm; }
    // "1:25,000 at centre"
    std::string scaleText() const;
    // The length the 50 mm rule stands for: "1250 m"
    std::string ruleText() const;
};

SheetLayout sheetLayout(bool a3, bool scale50);

// The zoom (512-pixel tiles) at which one layout pixel covers the sheet's metres at a latitude.
double sheetZoom(const SheetLayout& sheet, double latitude);

// A PDF 1.4 file of one page of the paper's size in points that shows the JPEG over the whole
// page, with print scaling turned off so the sheet prints at its true scale.
std::string sheetPdf(std::string_view jpeg, int pixelWidth, int pixelHeight, double paperWidthMm, double paperHeightMm);

// Numbers with thousands commas: 25000 -> "25,000".
std::string withThousands(long long n);

}  // namespace corvane::brief
