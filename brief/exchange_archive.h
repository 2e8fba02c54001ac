#pragma once
// Zip archives of the exchange formats through libzip, all in memory: writing KMZ and MilX
// layer files, and taking the one layer out of an archive from outside.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::exchange {

// Entries in the order given (the first is what readers that look only at the first find).
std::string writeZip(const std::vector<std::pair<std::string, std::string>>& entries);

// True when the bytes start as a zip archive does.
bool looksLikeZip(std::string_view bytes);

// The KML or MilX layer inside an archive from outside: the entry named "doc.kml" or
// "layer.milxly" (any case), else the first entry ending in ".kml" or ".milxly". Fails with
// "Too many files in the archive." beyond 6,000 entries, with the size limit message when the
// layer inflates beyond 12 MiB (counted on the bytes read, never on sizes the archive declares),
// for an entry name that would leave the archive's folder, and with "This archive contains no
// KML or MilX layer." when there is none.
struct ArchiveLayer {
    std::string name;  // the entry's name
    std::string bytes;
};
ArchiveLayer readArchiveLayer(std::string_view bytes);

}  // namespace corvane::exchange
