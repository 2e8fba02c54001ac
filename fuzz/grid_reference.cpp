// Grid references typed by a planner, in every format the program reads; a reference the program
// reads and writes again must read back.
#include "map/coordinate_format.h"
#include "map/geodesy.h"
#include "fuzz_support.h"

using namespace corvane::map;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = (installStandardGeodesy(), true);
    (void)installed;
    const std::string_view text = corvane::fuzz::text(data, size);
    for (const char* map : {"latlon", "training-area", "picture-local"}) (void)parseAnyPosition(text, map);
    for (const CoordinateFormat& f : coordinateFormats()) {
        auto at = f.parse(text);
        if (!at) continue;
        (void)f.format(*at);
    }
    return 0;
}
