// Picture maps' bytes (a chosen file, or a board's data URL body): the format and size read from
// the header, then the full decode the dialog does for a picture that passed.
#include <QGuiApplication>

#include "map/ui/picture_check.h"
#include "map/view/picture_map.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::map::ui;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::string error;
    const auto checked = checkPictureBytes(bytes, &error);
    corvane::fuzz::check(checked.has_value() || !error.empty(), "a refused picture says why");
    if (!checked) return 0;
    const auto image = decodePicture(*checked, &error);
    corvane::fuzz::check(
        !image || (image->width() <= corvane::map::kPictureMaxSide && image->height() <= corvane::map::kPictureMaxSide),
        "a decoded picture keeps to the side limit");
    return 0;
}
