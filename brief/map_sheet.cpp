/*
 * Works out the numbers of a printed map sheet and wraps its finished JPEG in a one-page PDF. The
 * layout ties paper millimetres, layout pixels and ground metres together, and sheetZoom turns
 * that into a map zoom. sheetPdf writes five numbered objects in order, noting where each starts,
 * because the cross-reference table at the end is built from those positions.
 */
#include "brief/map_sheet.h"

#include <cmath>
#include <cstdio>

namespace corvane::brief {

std::string withThousands(long long n) {
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits is left: in 25000 that is at i = 2,
        // giving 25,000.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

std::string SheetLayout::scaleText() const { return "1:" + withThousands(denominator) + " at centre"; }

// 50 mm is 0.05 m of paper, so 25000 gives 1250 m.
std::string SheetLayout::ruleText() const { return geo::formatNumber(denominator * 0.05, 0) + " m"; }

SheetLayout sheetLayout(bool a3, bool scale50) {
    SheetLayout s;
    if (a3) {
        s.paperWidthMm = 420;
        s.paperHeightMm = 297;
    }
    s.denominator = scale50 ? 50000 : 25000;
    return s;
}

double sheetZoom(const SheetLayout& sheet, double latitude) {
    return geo::zoomForMetresPerPixel(latitude, sheet.metresPerPixel());
}

namespace {

std::string points(double mm) {
    char buf[64];
    // A point is 1/72 inch and an inch 25.4 mm, so 297 mm becomes 841.8898.
    std::snprintf(buf, sizeof buf, "%.4f", mm * 72.0 / 25.4);
    return buf;
}

std::string offset10(std::size_t n) {
    char buf[16];
    // Cross-reference entries have a fixed length of 20 bytes, so the offset is padded to ten
    // digits.
    std::snprintf(buf, sizeof buf, "%010zu", n);
    return buf;
}

}  // namespace

std::string sheetPdf(std::string_view jpeg, int pixelWidth, int pixelHeight, double paperWidthMm, double paperHeightMm) {
    const std::string w = points(paperWidthMm), h = points(paperHeightMm);
    // The four high bytes in the second line mark the file as binary for tools that would treat it
    // as text.
    std::string out = "%PDF-1.4\n%\xFF\xFF\xFF\xFF\n";
    std::size_t offsets[6] = {};
    const auto object = [&](int n, const std::string& body) {
        // Has to be taken before the object is appended; slot 0 stays unused.
        offsets[n] = out.size();
        out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R /ViewerPreferences << /PrintScaling /None >> >>");
    object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
    // The page names its parent and its resources: readers need both to find the picture.
    object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
                  "] /Resources << /XObject << /Sheet 4 0 R >> >> /Contents 5 0 R >>");
    // Length counts the JPEG bytes alone, without the line break before endstream.
    std::string image = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(pixelWidth) + " /Height " +
                        std::to_string(pixelHeight) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                        std::to_string(jpeg.size()) + " >>\nstream\n";
    image.append(jpeg.data(), jpeg.size());
    image += "\nendstream";
    object(4, image);
    // PDF draws an image into a unit square, so the matrix stretches it to the page's width and
    // height.
    const std::string content = "q\n" + w + " 0 0 " + h + " 0 0 cm\n/Sheet Do\nQ\n";
    object(5, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    const std::size_t xref = out.size();
    out += "xref\n0 6\n0000000000 65535 f \n";
    for (int i = 1; i <= 5; ++i) out += offset10(offsets[i]) + " 00000 n \n";
    out += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace corvane::brief
