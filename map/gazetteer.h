#pragma once
// The place index shipped with the program: about 70,000 towns and cities of the world (GeoNames),
// most important first, searched on the device without any service.
//
// The file is a gzip stream of UTF-8 lines "name\talias\tcountry code\tlongitude\tlatitude". It is
// read on the first search (about 2.4 MB of text); a failed read is tried again on the next search,
// a successful one is kept. Searching is safe from any thread; the first search loads, and callers
// that arrive meanwhile wait for that one load.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "map/place_result.h"

namespace corvane::map {

inline constexpr std::string_view kPlaceIndexUnavailable = "Place index unavailable";
inline constexpr int kPlaceResultLimit = 8;

struct GazetteerEntry {
    std::string name;     // as written locally
    std::string country;  // English name of the country, or its code when none is known
    std::string local;    // folded name
    std::string alias;    // folded plain spelling, may be empty
    std::string region;   // folded "{country name} {code}"
    double lon = 0;
    double lat = 0;
};

// Entries from the inflated text, in file order; nothing (and `error` set) for a damaged file.
std::optional<std::vector<GazetteerEntry>> parseGazetteer(std::string_view text, std::string* error = nullptr);

// The English name of an ISO 3166-1 alpha-2 code ("GB" -> "United Kingdom"); the code itself when
// the platform knows none.
std::string countryName(std::string_view code);

class Gazetteer {
public:
    // Gives the compressed file, or nothing with `error` set.
    using Reader = std::function<std::optional<std::string>(std::string* error)>;
    explicit Gazetteer(Reader reader);

    // The index built into the program.
    static Gazetteer& shipped();

    // The error is kPlaceIndexUnavailable when the file could not be read.
    using Outcome = PlaceOutcome;
    // Ranked matches: the name or plain spelling equal to the query's name part, then starting
    // with it, then a later word starting with it; each group in file order; an optional region
    // after the first comma ("paris, france") must appear in the country's name or code.
    Outcome search(std::string_view text, int limit = kPlaceResultLimit) const;

    // Loads now if not loaded yet; false (with the reason) when the file cannot be read.
    bool load(std::string* error = nullptr) const;
    bool loaded() const;
    std::size_t size() const;

private:
    struct Index;
    Reader reader_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const Index> index_;
    std::shared_ptr<const Index> index(std::string* error) const;
};

// Where the shipped index lives in the program's resources.
inline constexpr const char* kGazetteerResource = ":/places/cities.tsv.gz";
inline constexpr const char* kGazetteerNoticeResource = ":/places/cities-NOTICE.txt";

}  // namespace corvane::map
