// Overlay files as opened, dropped or imported: any bytes, under any of the importer's names (the
// name decides nothing but the title, so one name per format is enough).
#include "brief/exchange_reader.h"
#include "brief/exchange_text.h"
#include "fuzz_support.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    try {
        (void)exchange::importOverlay("overlay.kml", input, {});
    } catch (const exchange::ExchangeError&) {
        // Refused with its sentence: what the reader is for.
    }
    return 0;
}
