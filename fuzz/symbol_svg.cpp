// SVG on its way from the symbol renderer to QtSvg: the clean-up for Qt, then the drawing.
#include <QGuiApplication>

#include "symbols/symbol_pictures.h"
#include "symbols/symbol_renderer.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string svg = corvane::symbols::prepareSvgForQt(std::string(corvane::fuzz::text(data, size)));
    (void)corvane::symbols::renderSvg(svg, 40, 40, 1);
    return 0;
}
