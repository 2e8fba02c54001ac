// Place search: the shipped index (the generated file itself), its ranking on small fixtures, its
// loading and reloading, offline pack places and the real map's merge of the two.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <QFile>

#include "map/engine/gzip.h"
#include "map/gazetteer.h"
#include "map/pack_places.h"
#include "map/place_search.h"
#include "map/place_text.h"

namespace corvane::map {
namespace {

// The tests build small gazetteers from tab-separated text and pack lists from braced entries,
// search them, and compare the ranked results as "name (detail)" strings, so one comparison covers
// both order and labels. A gazetteer gets its bytes from a callback that must return gzip data and
// runs when a search or load first needs it. Several tests count those calls to show when loading
// happens and when it is repeated. The shipped index is also checked against a slow reference
// search over the same entries. The last tests join pack and gazetteer results and put typed
// coordinates ahead of both.
std::vector<std::string> names(const std::vector<PlaceResult>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) out.push_back(r.name + " (" + r.detail + ")");
    return out;
}

// The lambda owns the text through a move capture, because the gazetteer calls it later, when the
// parameter no longer exists. A reference capture would dangle.
Gazetteer fixture(std::string text) {
    return Gazetteer([text = std::move(text)](std::string*) -> std::optional<std::string> { return engine::gzip(text); });
}

// Both folds drop case and accents, but only the pack fold also turns punctuation into spaces,
// trims the ends and collapses runs of spaces. The place fold keeps "  ha long  bay " with its
// spacing, so trimming a query is left to the search that uses it.
TEST(PlaceText, FoldsAccentsAndCaseButKeepsPunctuation) {
    const struct {
        const char* in;
        const char* place;
        const char* pack;
    } cases[] = {
        {"Kraków", "krakow", "krakow"},
        {"ZÜRICH", "zurich", "zurich"},
        {"Xi’an", "xi\u2019an", "xi an"},
        {"Saint-Étienne-du-Rouvray", "saint-etienne-du-rouvray", "saint etienne du rouvray"},
        {"  Ha Long  Bay ", "  ha long  bay ", "ha long bay"},
        {"Łódź", "łodz", "łodz"},  // a letter that does not decompose stays
        {"東京", "東京", "東京"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(foldPlaceText(c.in), c.place) << c.in;
        EXPECT_EQ(foldPackText(c.in), c.pack) << c.in;
    }
}

// The index the program ships, built from the pinned package.
class ShippedIndex : public ::testing::Test {
protected:
    static const Gazetteer& index() { return Gazetteer::shipped(); }
};

TEST_F(ShippedIndex, HoldsTheMostPopulousPlacesFirst) {
    std::string error;
    ASSERT_TRUE(index().load(&error)) << error;
    // The exact count ties this test to one generated index: regenerating it with even one place
    // more or fewer means changing this number too.
    EXPECT_EQ(index().size(), 70246u);
}

// The part after the comma is the region, which matches the country by name ("paris, france") or
// by code ("paris, fr"). The queries go in unfolded, with capitals, accents and outer spaces, so
// folding and trimming are covered as well.
TEST_F(ShippedIndex, FindsPlacesByTheirLocalNameAliasAndRegion) {
    const struct {
        const char* query;
        const char* first;  // name (detail) of the first result
    } cases[] = {
        {"krakow", "Kraków (Poland · GeoNames)"},
        {"KRAKÓW", "Kraków (Poland · GeoNames)"},
        {"Warminster", "Warminster (United Kingdom · GeoNames)"},
        {"paris, france", "Paris (France · GeoNames)"},
        {"paris, fr", "Paris (France · GeoNames)"},
        {"xi'an", "Xi’an (China · GeoNames)"},       // through its plain spelling
        {"xi\u2019an", "Xi’an (China · GeoNames)"},  // through its name
        {"salisbury, united kingdom", "Salisbury (United Kingdom · GeoNames)"},
        {"zürich", "Zürich (Switzerland · GeoNames)"},
        {"  london  ", "London (United Kingdom · GeoNames)"},
    };
    for (const auto& c : cases) {
        const auto found = index().search(c.query);
        ASSERT_FALSE(found.error) << c.query;
        ASSERT_FALSE(found.results.empty()) << c.query;
        // Only the first result is pinned, so the lower ones may change with the data without
        // breaking this table.
        EXPECT_EQ(names(found.results)[0], c.first) << c.query;
        EXPECT_EQ(found.results[0].zoom, 12);
    }
}

TEST_F(ShippedIndex, ARegionKeepsOnlyThatCountry) {
    const auto found = index().search("paris, united states");
    ASSERT_GE(found.results.size(), 5u);
    for (const auto& r : found.results) {
        // Requiring the exact name also shows that exact matches fill the list before longer names
        // that merely begin with Paris.
        EXPECT_EQ(r.name, "Paris");
        EXPECT_EQ(r.detail, "United States · GeoNames");
    }
    const auto kraków = index().search("krakow, poland");
    ASSERT_EQ(kraków.results.size(), 1u);
    // Positions hold longitude first, then latitude.
    EXPECT_NEAR(kraków.results[0].at[0], 19.93658, 1e-9);
    EXPECT_NEAR(kraków.results[0].at[1], 50.06143, 1e-9);
}

// The two-character minimum applies to the name part alone, after trimming: "p, france" is long
// enough as a whole but has a one-letter name. "ó" takes two bytes in UTF-8 yet counts as one
// character. Too short a query is an empty answer and not an error.
TEST_F(ShippedIndex, AQueryOfOneCharacterSearchesNothing) {
    for (const char* q : {"", " ", "a", "ó", ", france", "p, france"}) {
        const auto found = index().search(q);
        EXPECT_TRUE(found.results.empty()) << q;
        EXPECT_FALSE(found.error) << q;
    }
}

// The ranking as a plain walk over every entry, to hold the indexed search to.
std::vector<std::string> walkedSearch(const std::vector<GazetteerEntry>& entries, const std::string& name,
                                      const std::string& region) {
    // Bucket 0 takes exact matches, 1 takes prefixes and 2 takes names where a later word starts
    // with the query. Reading them in this order gives the ranking without a sort and keeps file
    // order inside each bucket.
    std::vector<std::string> bucket[3];
    for (const auto& e : entries) {
        int rank = -1;
        // The first test that holds sets the rank, so an entry lands in one bucket, its best. The
        // alias counts for exact and prefix matches but not for later words. The space put before
        // the name in the last test demands a word start: "york" finds "new york" there.
        if (e.local == name || (!e.alias.empty() && e.alias == name)) rank = 0;
        else if (e.local.rfind(name, 0) == 0 || (!e.alias.empty() && e.alias.rfind(name, 0) == 0)) rank = 1;
        else if (e.local.find(" " + name) != std::string::npos) rank = 2;
        // An empty region is found in any string, so queries without one pass this filter. Capping
        // each bucket at 8 loses nothing, since the final list holds no more than 8.
        if (rank < 0 || bucket[rank].size() >= 8 || e.region.find(region) == std::string::npos) continue;
        bucket[rank].push_back(e.name + " (" + e.country + " · GeoNames)");
    }
    std::vector<std::string> out;
    for (const auto& b : bucket)
        for (const auto& n : b)
            if (out.size() < 8) out.push_back(n);
    return out;
}

TEST_F(ShippedIndex, FindsWhatAWalkOverEveryEntryFinds) {
    QFile file(QString::fromLatin1(kGazetteerResource));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The same resource goes through the same parser as the index, so a difference below points at
    // the search and not at the data.
    const auto text = engine::inflate(file.readAll().toStdString());
    ASSERT_TRUE(text);
    const auto entries = parseGazetteer(*text);
    ASSERT_TRUE(entries);
    // The names and regions are written already folded, because walkedSearch compares them byte
    // for byte while search() folds its query.
    const std::pair<const char*, const char*> queries[] = {
        {"sa", ""},    {"san", ""},    {"new", ""},         {"new", "united states"},
        {"york", ""},  {"la", "fr"},   {"springfield", ""}, {"st", "gb"},
        {"ab", ""},    {"de", "de"},   {"al", ""},          {"zz", ""},
        {"bad", ""},   {"krakow", ""}, {"el", "es"},        {"port", ""},
        {"ville", ""}, {"mo", "ru"},
    };
    for (const auto& [name, region] : queries) {
        // *region is the terminating zero for an empty region, so those queries get no comma.
        const std::string query = std::string(name) + (*region ? std::string(", ") + region : std::string());
        EXPECT_EQ(names(index().search(query).results), walkedSearch(*entries, name, region)) << query;
    }
}

TEST(Gazetteer, RanksExactThenPrefixThenLaterWordEachInFileOrder) {
    // Later ranks come first in the file; ties keep file order; the walk covers every line so an
    // exact match at the end still comes first.
    std::string text;
    // Ten lines of each kind are more than the limit of eight, so a search that stopped once it
    // had enough matches would miss the exact ones at the end.
    for (int i = 0; i < 10; ++i) text += "Old Bridge " + std::to_string(i) + "\t\tGB\t0\t0\n";
    for (int i = 0; i < 10; ++i) text += "Bridgend " + std::to_string(i) + "\t\tGB\t0\t0\n";
    // Equal names after the other buckets filled: one by its plain spelling, one by its name.
    text += "Brig\tBridge\tCH\t7.98\t46.31\nBridge\t\tUS\t-1.5\t2.25\nBrücke\tBrucke\tDE\t1\t1";
    const Gazetteer g = fixture(text);
    const auto found = g.search("bridge");
    // Two exact matches leave six of the eight slots, which go to Bridgend 0 to 5, so no Old
    // Bridge appears. Brig leads through its alias Bridge because its line comes before the one
    // named Bridge.
    EXPECT_EQ(names(found.results),
              (std::vector<std::string>{"Brig (Switzerland · GeoNames)", "Bridge (United States · GeoNames)",
                                        "Bridgend 0 (United Kingdom · GeoNames)", "Bridgend 1 (United Kingdom · GeoNames)",
                                        "Bridgend 2 (United Kingdom · GeoNames)", "Bridgend 3 (United Kingdom · GeoNames)",
                                        "Bridgend 4 (United Kingdom · GeoNames)", "Bridgend 5 (United Kingdom · GeoNames)"}));
    // The last two fields of a line are longitude and latitude, in the order a position stores
    // them.
    EXPECT_EQ(found.results[1].at, (geo::Position{-1.5, 2.25}));
    // The region must appear in the country's name or code.
    EXPECT_EQ(names(g.search("bridge, de").results), (std::vector<std::string>{}));
    EXPECT_EQ(names(g.search("brucke, germany").results), (std::vector<std::string>{"Brücke (Germany · GeoNames)"}));
    EXPECT_EQ(names(g.search("old").results).size(), 8u);
    // A query may span words: " bridge 7" is found inside "old bridge 7", which makes it a
    // later-word match.
    EXPECT_EQ(names(g.search("bridge 7").results), (std::vector<std::string>{"Old Bridge 7 (United Kingdom · GeoNames)"}));
}

TEST(Gazetteer, UnknownCountryCodesShowAsTheCode) {
    const Gazetteer g = fixture("Nowhere\t\tZZ\t0\t0\nSomewhere\t\tXK\t0\t0");
    EXPECT_EQ(names(g.search("nowhere").results), (std::vector<std::string>{"Nowhere (ZZ · GeoNames)"}));
    // A code without a known country name still works as a region.
    EXPECT_EQ(g.search("nowhere, zz").results.size(), 1u);
}

TEST(Gazetteer, AnUnreadableIndexFailsAndIsTriedAgain) {
    std::atomic<int> reads{0};
    std::atomic<bool> readable{false};
    // The callback keeps references to both atomics, so they are declared before the gazetteer and
    // outlive it.
    const Gazetteer g([&](std::string* error) -> std::optional<std::string> {
        ++reads;
        if (!readable) {
            *error = "gone";
            return std::nullopt;
        }
        return engine::gzip("Bath\t\tGB\t-2.36\t51.38");
    });
    for (int i = 0; i < 2; ++i) {
        const auto failed = g.search("bath");
        // The search reports its own fixed message; the callback's "gone" does not reach the
        // caller.
        EXPECT_EQ(failed.error, std::string(kPlaceIndexUnavailable));
        EXPECT_TRUE(failed.results.empty());
    }
    // One read per failed search: a failure is not remembered, so the index recovers as soon as
    // its data can be read.
    EXPECT_EQ(reads, 2);
    readable = true;
    EXPECT_EQ(g.search("bath").results.size(), 1u);
    EXPECT_EQ(g.search("bath").results.size(), 1u);
    EXPECT_EQ(reads, 3);  // a good load is kept
}

TEST(Gazetteer, DamagedFilesAreRefusedWhole) {
    const char* damaged[] = {
        "Bath\t\tGB\t-2.36",             // four fields
        "Bath\t\tGB\t-2.36\t51.38\tx",   // six
        "Bath\t\tGB\teast\t51.38",       // not a number
        "Bath\t\tGB\t-200\t51.38",       // off the globe
        "Bath\t\tGBR\t-2.36\t51.38",     // not a two-letter code
        "Bath\t\tGB\t-2.36\t51.38\n\n",  // an empty line
    };
    for (const char* text : damaged) {
        // A fresh string for each case, so a message left by an earlier one cannot satisfy the
        // check below.
        std::string error;
        EXPECT_FALSE(parseGazetteer(text, &error)) << text;
        EXPECT_FALSE(error.empty());
    }
    // The line itself is well formed; it is refused only because it is not compressed.
    const Gazetteer notGzip([](std::string*) -> std::optional<std::string> { return std::string("Bath\t\tGB\t0\t0"); });
    EXPECT_EQ(notGzip.search("bath").error, std::string(kPlaceIndexUnavailable));
}

TEST(Gazetteer, ConcurrentFirstSearchesShareOneLoad) {
    std::atomic<int> reads{0};
    const Gazetteer g([&](std::string*) -> std::optional<std::string> {
        ++reads;
        // The pause holds the first load open long enough for the other threads to arrive while it
        // runs. Without it the load could finish before they start, and a missing lock might go
        // unnoticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return engine::gzip("Bath\t\tGB\t-2.36\t51.38");
    });
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { found += static_cast<int>(g.search("bath").results.size()); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(reads, 1);
    // Four threads with one result each: those that waited see the loaded index and not an empty
    // one.
    EXPECT_EQ(found, 4);
}

// Turns a braced list into a vector that can be held with auto. Each entry gives name, class,
// position, alias and height, where {} means no height.
std::vector<PackPlace> pack(std::initializer_list<PackPlace> places) { return places; }

TEST(PackPlaces, ScoresByMatchThenClassThenName) {
    const auto a = pack({
        {"Upper Marsh", "village", {1, 1}, "", {}},
        {"Marshfield", "town", {1, 2}, "", {}},
        {"Marsh", "hamlet", {1, 3}, "", {}},
        {"Saltmarsh", "city", {1, 4}, "", {}},
        {"Marsh", "city", {1, 5}, "", {}},
        {"Marsh Hill", "peak", {1, 6}, "", 212},
        {"Elsewhere", "town", {1, 7}, "Marsh Gibbon", {}},
    });
    // The search takes pointers to the packs, so the vectors must outlive the call.
    const std::vector<const std::vector<PackPlace>*> packs{&a};
    // The kind of match outweighs class: Saltmarsh is a city but comes last, as its match lies
    // inside a word. Elsewhere ranks as a prefix match through its alias and precedes Marshfield,
    // also a town, by name.
    EXPECT_EQ(names(searchPackPlaces(packs, "marsh")),
              (std::vector<std::string>{"Marsh (City)", "Marsh (Hamlet)", "Elsewhere (Town)", "Marshfield (Town)",
                                        "Marsh Hill (Peak · 212 m)", "Upper Marsh (Village)", "Saltmarsh (City)"}));
    const auto found = searchPackPlaces(packs, "MÁRSH");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].zoom, 11.5);
    EXPECT_EQ(searchPackPlaces(packs, "m").size(), 0u);
    EXPECT_EQ(searchPackPlaces(packs, " m ").size(), 0u);
}

TEST(PackPlaces, LongNamesRankJustBelowShortOnesOfTheirClass) {
    const auto a = pack({
        {"Longbridge Deverill and Crockerton", "village", {0, 0}, "", {}},
        {"Longbridge", "village", {0, 1}, "", {}},
        {"Longleat", "town", {0, 2}, "", {}},
    });
    // All three are prefix matches, so class decides first and the town leads although the pack
    // lists it last. Of the two villages the shorter name comes first.
    EXPECT_EQ(names(searchPackPlaces({&a}, "long")), (std::vector<std::string>{"Longleat (Town)", "Longbridge (Village)",
                                                                               "Longbridge Deverill and Crockerton (Village)"}));
}

TEST(PackPlaces, RepeatsAcrossPacksShowOnce) {
    // Two packs overlapping the same ground both list the town, a few metres apart.
    const auto a = pack({{"Warminster", "town", {-2.17873, 51.20434}, "", {}}});
    const auto b = pack({{"Warminster", "town", {-2.18101, 51.20312}, "", {}},
                         {"Warminster", "suburb", {-2.18101, 51.20312}, "", {}},
                         {"Warminster", "town", {-2.3, 51.2}, "", {}}});
    // The first two positions differ by 0.00228 degrees of longitude and 0.00122 of latitude and
    // merge, keeping the copy from the earlier pack. The suburb stays because its class differs,
    // and the third town because it lies about 0.12 degrees further west.
    const auto found = searchPackPlaces({&a, &b}, "warminster");
    EXPECT_EQ(names(found), (std::vector<std::string>{"Warminster (Town)", "Warminster (Town)", "Warminster (Suburb)"}));
    EXPECT_EQ(found[0].at, (geo::Position{-2.17873, 51.20434}));
    EXPECT_EQ(found[1].at, (geo::Position{-2.3, 51.2}));
}

TEST(PackPlaces, ReadsThePlaceFileAndSkipsBadEntries) {
    const auto places = parsePackPlaces(R"({"v":1,"places":[
        {"n":"Crockerton","c":"village","p":[-2.19,51.19]},
        {"n":"Cley Hill","c":"peak","p":[-2.25,51.21],"e":244.6,"a":"Cley"},
        {"n":"","c":"town","p":[0,0]},
        {"n":"No place","c":"town"},
        {"n":"Far","c":"town","p":[200,0]},
        {"c":"town","p":[0,0]}]})");
    // Four of the six entries are dropped one by one: an empty name, no position, a longitude of
    // 200 and no name at all. The good ones around them survive, unlike in the gazetteer, where
    // one bad line refuses the file.
    ASSERT_EQ(places.size(), 2u);
    // Heights are rounded to whole metres, 244.6 to 245.
    EXPECT_EQ(places[1].height, 245);
    EXPECT_EQ(places[1].alias, "Cley");
    EXPECT_TRUE(parsePackPlaces("not json").empty());
    EXPECT_TRUE(parsePackPlaces("[]").empty());
}

TEST(RealMapSearch, PacksFirstThenTheIndexWithoutNearRepeats) {
    const Gazetteer g = fixture(
        "Warminster\t\tGB\t-2.17873\t51.20434\n"
        "Warminster\t\tUS\t-75.0816\t40.187\n"
        "Warminster Heights\t\tUS\t-75.0816\t40.18");
    const auto a = pack({{"Warminster", "town", {-2.2, 51.22}, "", {}}});
    // The British index entry is 0.02127 degrees of longitude and 0.01566 of latitude from the
    // pack's town, both under 0.05, so it is left out as a repeat. The American one shares the
    // name but is far away.
    const auto found = realMapSearch("warminster", {&a}, g);
    EXPECT_FALSE(found.error);
    EXPECT_EQ(names(found.results), (std::vector<std::string>{"Warminster (Town)", "Warminster (United States · GeoNames)",
                                                              "Warminster Heights (United States · GeoNames)"}));
    // 12.5 is the pack's zoom for a town, where index results use 12, so the surviving copy is the
    // pack's.
    EXPECT_EQ(found.results[0].zoom, 12.5);

    // Outside 0.05 degrees it is another place of the same name.
    const auto far = pack({{"Warminster", "town", {-2.1, 51.2}, "", {}}});
    // Here the longitudes differ by 0.07873 degrees, so nothing is merged: one pack place plus
    // three index entries.
    EXPECT_EQ(realMapSearch("warminster", {&far}, g).results.size(), 4u);
}

TEST(RealMapSearch, AnUnreadableIndexLeavesThePackResults) {
    const Gazetteer broken([](std::string*) -> std::optional<std::string> { return std::nullopt; });
    const auto a = pack({{"Warminster", "town", {-2.2, 51.22}, "", {}}});
    const auto withPacks = realMapSearch("warminster", {&a}, broken);
    EXPECT_EQ(withPacks.results.size(), 1u);
    // A failed index is kept quiet while packs have something to show; with no packs, as below,
    // the error is reported.
    EXPECT_FALSE(withPacks.error);
    EXPECT_EQ(realMapSearch("warminster", {}, broken).error, std::string(kPlaceIndexUnavailable));
}

TEST(FindPlace, TypedPositionsComeFirstAndShortTextSearchesNothing) {
    int searches = 0;
    const PlaceSearch search = [&](std::string_view text) {
        ++searches;
        return PlaceOutcome{{{std::string(text), "Town", {1, 2}, std::nullopt}}, std::nullopt};
    };
    // Typed text is latitude first, while the result's position is longitude first, so the two
    // numbers swap. The name keeps the text as typed, trimmed but not reformatted: "-1.80" keeps
    // its zero.
    const auto typed = findPlace(" 51.07, -1.80 ", search);
    ASSERT_EQ(typed.results.size(), 1u);
    EXPECT_EQ(typed.results[0].name, "51.07, -1.80");
    EXPECT_EQ(typed.results[0].zoom, 14);
    EXPECT_NEAR(typed.results[0].at[0], -1.8, 1e-12);
    EXPECT_NEAR(typed.results[0].at[1], 51.07, 1e-12);
    EXPECT_EQ(searches, 0);

    EXPECT_TRUE(findPlace("s", search).results.empty());
    EXPECT_EQ(searches, 0);
    const auto named = findPlace(" salisbury ", search);
    ASSERT_EQ(named.results.size(), 1u);
    EXPECT_EQ(named.results[0].name, "salisbury");  // the map's search gets the trimmed text
    // An empty search function is accepted and gives no results.
    EXPECT_TRUE(findPlace("salisbury", {}).results.empty());
}

}  // namespace
}  // namespace corvane::map
