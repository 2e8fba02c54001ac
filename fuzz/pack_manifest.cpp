// Pack manifests as an imported zip or a pack folder holds them: a manifest that reads writes back
// as text that reads again to the same manifest text.
#include "map/pack_manifest.h"
#include "fuzz_support.h"

using namespace corvane::map::packs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto manifest = readManifestText(corvane::fuzz::text(data, size));
    if (!manifest) return 0;
    (void)packTag(*manifest);
    (void)exportFileName(manifest->name);
    const std::string written = manifestText(*manifest);
    const auto again = readManifestText(written);
    corvane::fuzz::check(again.has_value(), "a written manifest reads back");
    corvane::fuzz::check(manifestText(*again) == written, "a written manifest reads back unchanged");
    return 0;
}
