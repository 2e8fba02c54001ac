// SVG on its way from the symbol renderer to QtSvg: the clean-up for Qt, then the drawing.
#include <QGuiApplication>
#include <QImage>

#include "symbols/symbol_pictures.h"
#include "symbols/symbol_renderer.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    // Qt keeps the fonts and glyphs it has used for the life of the application: draw text once
    // before fuzzing, so that filling those caches is not taken for a leak of the first input.
    for (const char* family : {"Arial", "Liberation Sans", "sans-serif"})
        (void)corvane::symbols::renderSvg(
            std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\"><text x=\"2\" y=\"20\" "
                        "font-family=\"") +
                family + "\" font-size=\"12\" font-weight=\"bold\">AB 12 x</text></svg>",
            40, 40, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string svg = corvane::symbols::prepareSvgForQt(std::string(corvane::fuzz::text(data, size)));
    (void)corvane::symbols::renderSvg(svg, 40, 40, 1);
    return 0;
}
