// gzip and zlib streams (tiles, directories), inflated within the program's cap.
#include "map/engine/gzip.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto out = corvane::map::engine::inflate(corvane::fuzz::text(data, size), &error, 1u << 20);
    corvane::fuzz::check(!out || out->size() <= (1u << 20), "inflating keeps to its cap");
    return 0;
}
