// Files handed to the offline maps' import (an exported pack's zip, or a PMTiles file), through
// the same library call the packs dialog and the command line use. Each input is written to a
// scratch file; whatever the import leaves in the scratch maps folder is removed before the next.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "map/pack_store.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;
using namespace corvane::map::packs;

namespace {

fs::path scratch;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory where the system has it: the import flushes every file it writes, which on a disk
    // would make the file system, not the reader, what the run measures.
    std::error_code ignored;
    const fs::path base = fs::is_directory("/dev/shm", ignored) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string dir = (base / "corvane-fuzz-pack-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    scratch = dir;
    std::atexit([] { fs::remove_all(scratch); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path input = scratch / "input.zip";
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    MapFileStore store((scratch / "maps").string());
    PackLibrary library(store);
    std::string error;
    const auto result = library.importFile(input.string(), "input.zip", &error, [] { return 0.5; });
    corvane::fuzz::check(result.has_value() || !error.empty(), "a refused import says why");
    if (result) {
        const auto pack = library.pack(result->id);
        corvane::fuzz::check(pack != nullptr, "an imported pack is listed");
    }
    std::error_code ignored;
    fs::remove_all(scratch / "maps", ignored);
    return 0;
}
