// Offline packs end to end: the PMTiles writer, manifests and ids, place indexes, pack zips from
// outside, import and export, the tile source chain, retries and area downloads against a
// loopback server with an injected clock.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <zlib.h>

#include "core/json_parse.h"
#include "core/json_write.h"
#include "map/download.h"
#include "map/engine/gzip.h"
#include "map/engine/pmtiles.h"
#include "map/offline_estimate.h"
#include "map/pack_manifest.h"
#include "map/pack_store.h"
#include "map/pack_zip.h"
#include "map/pmtiles_writer.h"
#include "map/tile_network.h"
#include "map/tile_source.h"
#include "tests/map/fixtures.h"
#include "tests/map/loopback_server.h"

namespace {

using namespace corvane;
using namespace corvane::map;
namespace pm = map::engine::pmtiles;
namespace fx = map::testing;
using json::Value;

// Builds the Qt application on the first call and returns at once on later ones. QCoreApplication
// keeps references to argc and argv for as long as it lives, so both are static, and the object
// itself is left alive until the process ends.
void ensureApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "offline-tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    (void)app;
}

// Reads the whole file as raw bytes. A file that cannot be opened comes back as an empty string,
// not as an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Replaces any file already at the path. The stream is closed when the function returns, so a
// caller may read the file straight afterwards.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads n bytes at offset at as a little-endian number, from the highest byte down: 7f 00 gives
// 0x7f, which is 127. The cast to unsigned char keeps bytes of 0x80 and above from being
// sign-extended into the result. n may be at most 8, and at + n must lie within the string. Signed
// fields are cast to int32 by the caller.
std::uint64_t le(const std::string& s, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// Fills in a writer tile so that its fields agree: the id follows from z, x and y, the length from
// the bytes, and the key from a hash of the bytes. Two tiles with the same bytes therefore carry
// the same key, whatever their position.
packs::WriterTile tile(int z, int x, int y, const std::string& bytes) {
    packs::WriterTile t;
    t.id = pm::tileId(z, x, y);
    t.bytes = std::make_shared<const std::string>(bytes);
    t.length = static_cast<std::uint32_t>(bytes.size());
    t.key = packs::contentKey(bytes);
    return t;
}

// Time that moves only when a worker waits; every wait is recorded.
class FakeWaiter final : public tiles::Waiter {
public:
    std::int64_t nowMs() override { return now_.load(); }
    // Does not block: it notes the wait, moves the clock to the deadline and returns, so a pause
    // of many seconds costs no real time. The result is false when the abort flag has been raised,
    // as a wait that was cut short would report.
    bool sleepUntil(std::int64_t ms, const tiles::AbortFlag& abort) override {
        {
            // Several download workers may wait at the same moment, so the list is changed under
            // the lock. The clock needs no lock, being atomic.
            std::lock_guard lock(mutex_);
            waits.push_back({now_.load(), ms, std::this_thread::get_id()});
        }
        std::int64_t cur = now_.load();
        // Moves the clock forward and never back. A failed exchange loads the newer time into cur
        // and the loop tests again: if one thread wants 3000 and another has already set 10000,
        // the first one leaves the clock at 10000.
        while (ms > cur && !now_.compare_exchange_weak(cur, ms)) {}
        return !tiles::aborted(abort);
    }
    double random() override { return 0.5; }  // a jitter factor of exactly 1
    // One recorded wait in fake milliseconds: from is the clock when the wait was asked for, until
    // the deadline. Their difference is the length of the pause, which the retry test checks.
    struct Wait {
        std::int64_t from, until;
        std::thread::id thread;
    };
    // Hands out a copy made under the lock, so a test can walk through it while workers go on
    // adding waits.
    std::vector<Wait> waitsCopy() {
        std::lock_guard lock(mutex_);
        return waits;
    }

private:
    std::atomic<std::int64_t> now_{0};
    std::mutex mutex_;
    std::vector<Wait> waits;
};

// ---- the PMTiles writer -------------------------------------------------------------------------

TEST(PmtilesWriter, HeaderAndDirectoryBytesAreAsTheFormatSays) {
    // Three tiles of zoom 1 with ids 1, 2, 3; the first two share their content.
    std::vector<packs::WriterTile> tiles{tile(1, 0, 0, "AAAA"), tile(1, 0, 1, "AAAA"), tile(1, 1, 1, "BB")};
    // Zoom 0 takes id 0, and zoom 1 follows along the Hilbert curve: 0/0, 0/1, 1/1, then 1/0. The
    // first two tiles are thus neighbours in id order with equal content, which is what lets them
    // become one entry with a run of 2.
    ASSERT_EQ(tiles[0].id, 1u);
    ASSERT_EQ(tiles[1].id, 2u);
    ASSERT_EQ(tiles[2].id, 3u);
    packs::WriteOptions o;
    // West, south, east, north in degrees. The negative west edge makes the test cover a signed
    // header field.
    o.bounds = geo::Bounds{-1.5, 50.25, 2, 52};
    o.metadata = Value::object({{"name", "t"}});
    std::string error;
    const auto archive = packs::buildArchive(tiles, o, &error);
    ASSERT_TRUE(archive) << error;
    const std::string& a = *archive;
    EXPECT_EQ(a.substr(0, 7), "PMTiles");
    EXPECT_EQ(a[7], 3);
    // The fixed header of a version 3 archive is 127 bytes long and the root directory follows it
    // directly.
    EXPECT_EQ(le(a, 8, 8), 127u);  // root offset
    const std::uint64_t rootLength = le(a, 16, 8);
    EXPECT_EQ(le(a, 24, 8), 127 + rootLength);  // metadata follows the root
    EXPECT_EQ(le(a, 48, 8), 0u);                // no leaves
    EXPECT_EQ(le(a, 64, 8), 6u);                // data: AAAA once, BB
    EXPECT_EQ(le(a, 72, 8), 3u);                // addressed tiles
    EXPECT_EQ(le(a, 80, 8), 2u);                // entries: a run of 2, then 1
    EXPECT_EQ(le(a, 88, 8), 2u);                // distinct contents
    EXPECT_EQ(a[96], 1);                        // clustered
    EXPECT_EQ(a[97], 2);                        // internal gzip
    EXPECT_EQ(a[98], 2);                        // tiles gzip
    EXPECT_EQ(a[99], 1);                        // vector
    EXPECT_EQ(a[100], 1);                       // min zoom
    EXPECT_EQ(a[101], 1);                       // max zoom
    // Positions are stored as degrees times 10,000,000 in signed 32-bit fields, so -1.5 becomes
    // -15000000. le returns the bits unsigned, and the cast brings the sign back.
    EXPECT_EQ(static_cast<std::int32_t>(le(a, 102, 4)), -15000000);
    EXPECT_EQ(static_cast<std::int32_t>(le(a, 106, 4)), 502500000);
    EXPECT_EQ(static_cast<std::int32_t>(le(a, 110, 4)), 20000000);
    EXPECT_EQ(static_cast<std::int32_t>(le(a, 114, 4)), 520000000);
    EXPECT_EQ(a[118], 1);  // centre zoom
    // No centre was given, so the middle of the bounds is expected: (-1.5 + 2) / 2 = 0.25 and
    // (50.25 + 52) / 2 = 51.125 degrees, again times 10,000,000.
    EXPECT_EQ(static_cast<std::int32_t>(le(a, 119, 4)), 2500000);
    EXPECT_EQ(static_cast<std::int32_t>(le(a, 123, 4)), 511250000);
    // count 2; id deltas 1, 2; runs 2, 1; lengths 4, 2; offsets 0+1, then 0 (follows directly).
    const auto root = map::engine::inflate(a.substr(127, rootLength));
    ASSERT_TRUE(root);
    // The length 9 has to be passed because the expected bytes end in a zero, which a string built
    // from a plain literal would lose. The directory is stored column by column: the ids of both
    // entries, then their runs, lengths and offsets.
    EXPECT_EQ(*root, std::string("\x02\x01\x02\x02\x01\x04\x02\x01\x00", 9));
    // The tile data is the last section of the file, in id order, with the shared content written
    // once.
    EXPECT_EQ(a.substr(a.size() - 6), "AAAABB");
}

// Writes 64 x 32 = 2048 tiles at zoom 8 and reads them back by two routes, the engine's Archive
// and the pack index. A last step rewrites the archive from its own index and compares the bytes.
TEST(PmtilesWriter, RoundTripsThroughTheReaderWithLeafDirectories) {
    std::vector<packs::WriterTile> tiles;
    std::map<std::uint64_t, std::string> expected;
    for (std::uint32_t x = 0; x < 64; ++x) {
        for (std::uint32_t y = 0; y < 32; ++y) {
            // Few contents, as sea and empty land are: runs and shared offsets.
            const std::string bytes = "tile-" + std::to_string((x * 7 + y) % 5 == 0 ? x : 999);
            tiles.push_back(tile(8, x, y, bytes));
            expected[pm::tileId(8, x, y)] = bytes;
        }
    }
    // This id is already in the list, so the writer sees it twice. The map assignment on the next
    // line replaces the old value in the same way, which keeps the expected count of addressed
    // tiles at 2048.
    tiles.push_back(tile(8, 3, 3, "replaced"));  // the last one given wins
    expected[pm::tileId(8, 3, 3)] = "replaced";
    packs::WriteOptions o;
    // A small first leaf size and a root limit of 300 bytes make the directory of these tiles too
    // large for the root alone. The leaf length read from offset 48 proves that leaves were really
    // written, for without them the test would miss its point.
    o.firstLeafSize = 64;
    o.rootLimit = 300;
    std::string error;
    const auto archive = packs::buildArchive(tiles, o, &error);
    ASSERT_TRUE(archive) << error;
    EXPECT_GT(le(*archive, 48, 8), 0u) << "leaves expected";
    auto bytes = std::make_shared<std::string>(*archive);
    // Serves byte ranges from memory and answers nullopt for a range outside the archive. The
    // offset is compared first, so the subtraction cannot wrap below zero, and no sum of off and
    // len is formed that could overflow. The captured shared pointer keeps the bytes alive with
    // the reader.
    const pm::RangeReader reader = [bytes](std::uint64_t off, std::uint64_t len) -> std::optional<std::string> {
        if (off > bytes->size() || len > bytes->size() - off) return std::nullopt;
        return bytes->substr(off, len);
    };
    auto opened = pm::Archive::open(reader, bytes->size(), &error);
    ASSERT_TRUE(opened) << error;
    for (const auto& [id, want] : expected) {
        int z = 0;
        std::uint32_t x = 0, y = 0;
        // Turns the id back into z, x and y before asking for the tile, so the loop also checks
        // that tileZxy undoes tileId.
        pm::tileZxy(id, z, x, y);
        std::string got;
        ASSERT_EQ(opened->tile(z, x, y, got, &error), pm::Archive::Status::Found) << x << "," << y;
        EXPECT_EQ(got, want);
    }
    const auto index = packs::readArchiveIndex(reader, bytes->size(), &error);
    ASSERT_TRUE(index) << error;
    EXPECT_EQ(index->header.addressedTiles, expected.size());
    std::set<std::string> distinct;
    for (const auto& [id, b] : expected) distinct.insert(b);
    // There are 66 distinct contents: one for each of the 64 columns, the common tile-999, and the
    // replaced tile.
    EXPECT_EQ(index->header.tileContents, distinct.size());

    // Carried over into a new archive by offset, nothing changes.
    const std::string path = QDir::tempPath().toStdString() + "/corvane-carry.pmtiles";
    writeFile(path, *archive);
    auto fromFile = packs::readArchiveIndex(path, &error);
    ASSERT_TRUE(fromFile);
    std::string copy;
    // The tile bytes are taken from the file at path, so that file must stay in place until the
    // write has ended. The sink collects the pieces in the order they come and returns true to go
    // on.
    ASSERT_TRUE(packs::writeArchive(
        packs::carriedTiles(*fromFile, 0), o, {path},
        [&](std::string_view b) {
            copy.append(b);
            return true;
        },
        nullptr, &error));
    // Compares everything behind the 127-byte header: root, metadata, leaves and tile data. The
    // same options are used for both writes, since another leaf size would split the directory
    // differently.
    EXPECT_EQ(copy.substr(127), archive->substr(127));
    std::remove(path.c_str());
}

// The 200 contents all differ, so no runs form and the directory needs 200 entries. A gzip stream
// already takes 18 bytes for its header and trailer, so no choice of leaf size brings a compressed
// root down to 10 bytes.
TEST(PmtilesWriter, ARootThatCannotFitIsRefused) {
    std::vector<packs::WriterTile> tiles;
    for (std::uint32_t x = 0; x < 200; ++x) tiles.push_back(tile(9, x, 0, "t" + std::to_string(x)));
    packs::WriteOptions o;
    o.firstLeafSize = 8;
    o.rootLimit = 10;
    std::string error;
    EXPECT_FALSE(packs::buildArchive(tiles, o, &error));
    EXPECT_EQ(error, "The PMTiles root directory cannot fit.");
}

TEST(PmtilesIndex, RefusesWhatItCannotRead) {
    // A valid archive with one tile is the starting point. Two of the cases change a single header
    // byte of it, the version at 7 or the internal compression at 97, so the refusal can have no
    // other cause.
    std::string good = *packs::buildArchive({tile(0, 0, 0, "x")}, {}, nullptr);
    std::string v2 = good;
    v2[7] = 2;
    std::string brotli = good;
    brotli[97] = 3;
    // Keeps the 127-byte header and 3 bytes of the root directory, so the header itself can be
    // read and the failure comes from the directory range, for which the reader below returns
    // nullopt.
    std::string cut = good.substr(0, 130);
    struct Case {
        std::string bytes;
        const char* error;
    };
    const Case cases[] = {{"PMTilez", "This is not a PMTiles file."},
                          {v2, "PMTiles version 2 is not supported."},
                          {brotli, "This PMTiles file uses a compression Corvane cannot read."},
                          {cut, "The PMTiles directory is cut short."}};
    for (const Case& c : cases) {
        auto bytes = std::make_shared<std::string>(c.bytes);
        std::string error;
        EXPECT_FALSE(packs::readArchiveIndex(
            [bytes](std::uint64_t o, std::uint64_t l) -> std::optional<std::string> {
                if (o > bytes->size() || l > bytes->size() - o) return std::nullopt;
                return bytes->substr(o, l);
            },
            bytes->size(), &error));
        EXPECT_EQ(error, c.error);
    }
}

// A key has three parts joined by colons: the length in bytes and two hashes written in base 36.
// The expected text for the empty input pins the format down, so a change of hash or notation
// shows here.
TEST(PmtilesWriter, ContentKeysHashTheBytes) {
    EXPECT_EQ(
        packs::contentKey(""), "0:" + std::string("ztntfp") + ":" + [] {
            // Converts the number to base 36, lowest digit first, putting each new digit in front:
            // 37 would give 1, then 1 again, so 11. The do loop runs at least once, which would
            // write a zero as one digit.
            std::uint32_t v = 2538058380u;
            std::string s;
            do {
                s.insert(s.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
                v /= 36;
            } while (v);
            return s;
        }());
    // Both inputs have the same length and the same letters, so the difference must come from
    // hashes that depend on the order of the bytes.
    EXPECT_NE(packs::contentKey("ab"), packs::contentKey("ba"));
    EXPECT_EQ(packs::contentKey("abc").substr(0, 2), "3:");
}

// ---- manifests, ids and names --------------------------------------------------------------------

TEST(Manifest, ValidityRules) {
    // Holds the shared fields without braces or version, so a case can put its own version in
    // front and add a layer behind.
    const std::string base = R"("id":"brecon-abc123","name":"Brecon","bounds":[-3.6,51.8,-3.3,52])";
    struct Case {
        std::string text;
        bool valid;
    };
    // Versions 0 and 1 are read, while 2 and a version given as text are not. An id must be usable
    // as a folder name, the name must be text, and the bounds need four numbers with west below
    // east. A layer needs a textual file and both zooms. A climbing file name does not make a
    // manifest invalid, because the name is not used when the manifest is written again.
    const Case cases[] = {
        {"{\"v\":1," + base + "}", true},
        {"{\"v\":0," + base + "}", true},
        {"{\"v\":2," + base + "}", false},
        {"{\"v\":\"1\"," + base + "}", false},
        {R"({"v":1,"id":"../etc","name":"x","bounds":[0,0,1,1]})", false},
        {R"({"v":1,"id":"a b","name":"x","bounds":[0,0,1,1]})", false},
        {R"({"v":1,"id":"ok","name":7,"bounds":[0,0,1,1]})", false},
        {R"({"v":1,"id":"ok","name":"x","bounds":[1,0,0,1]})", false},
        {R"({"v":1,"id":"ok","name":"x","bounds":[0,0,1]})", false},
        {"{\"v\":1," + base + R"(,"basemap":{"file":"basemap.pmtiles","minZoom":0}})", false},
        {"{\"v\":1," + base + R"(,"dem":{"file":3,"minZoom":0,"maxZoom":12}})", false},
        {"{\"v\":1," + base + R"(,"basemap":{"file":"../../x","minZoom":0,"maxZoom":14}})", true},
        {"[1]", false},
    };
    for (const Case& c : cases) EXPECT_EQ(packs::readManifestText(c.text).has_value(), c.valid) << c.text;
    const auto m = packs::readManifestText("{\"v\":1," + base + R"(,"kind":"odd"})");
    ASSERT_TRUE(m);
    // An unknown kind falls back to region. The fields left out get defaults too: complete counts
    // as true and the creation time becomes the start of the Unix epoch.
    EXPECT_EQ(m->kind, "region");
    EXPECT_TRUE(m->complete);
    EXPECT_EQ(m->created, "1970-01-01T00:00:00.000Z");
    // Written back, the file fields are the fixed names whatever was read.
    const auto odd = packs::readManifestText("{\"v\":1," + base + R"(,"basemap":{"file":"../../x","minZoom":0,"maxZoom":14}})");
    EXPECT_EQ(packs::manifestValue(*odd).get("basemap").get("file").stringOr(""), "basemap.pmtiles");
}

// A zoom, count or height of 1e300 once went straight into an int: undefined behaviour (found by
// the sanitizers on fuzzed manifests, TileJSON and place files). Out-of-range numbers clamp.
TEST(OutsideNumbers, HugeNumbersInIntegerFieldsClampInsteadOfOverflowing) {
    const std::string base = R"("v":1,"id":"huge-abc123","name":"Huge","bounds":[0,0,1,1])";
    const auto m =
        packs::readManifestText("{" + base +
                                R"(,"basemap":{"file":"b","minZoom":-1e300,"maxZoom":1e300,"tiles":1e300,"bytes":-5},)"
                                R"("dem":{"file":"d","minZoom":0,"maxZoom":3,"tileSize":1e300},)"
                                R"("plan":{"basemapMaxZoom":1e300,"demMaxZoom":-1e300,"empty":{"basemap":[1e300,2]}}})");
    ASSERT_TRUE(m);
    // Each field is brought to the nearest end of its own range: a layer zoom to 0 or 30, a count
    // to the largest 64-bit value, a negative byte count to 0, and a tile size to 4096. The
    // planned zooms have narrower limits, 16 for the basemap and -1 for elevation, the value that
    // plans without elevation carry.
    EXPECT_EQ(m->basemap->minZoom, 0);
    EXPECT_EQ(m->basemap->maxZoom, 30);
    EXPECT_EQ(m->basemap->tiles, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(m->basemap->bytes, 0);
    EXPECT_EQ(m->dem->tileSize, 4096);
    EXPECT_EQ(m->planBasemapMaxZoom, 16);
    EXPECT_EQ(m->planDemMaxZoom, -1);
    // In a list of ids the oversized one clamps as well, and the ordinary one beside it is kept as
    // it was.
    EXPECT_EQ(m->emptyBasemap, (std::vector<std::uint64_t>{std::numeric_limits<std::uint64_t>::max(), 2}));

    const auto places = packs::readPlaces(R"({"places":[{"n":"Peak","c":"peak","p":[1,2],"e":1e300}]})");
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].e, std::numeric_limits<int>::max());

    std::string error;
    const auto e = tiles::readTileJson(R"({"tiles":["https://t.example.org/{z}/{x}/{y}.pbf"],"minzoom":1e300,"maxzoom":-1e300})",
                                       "https://t.example.org/planet", &error);
    ASSERT_TRUE(e) << error;
    // The huge minzoom clamps to 22. The maxzoom falls far below it and is then raised to the
    // minzoom, so the range still holds one zoom.
    EXPECT_EQ(e->minZoom, 22);
    EXPECT_EQ(e->maxZoom, 22);
}

// A TileJSON with a deep minzoom and no maxzoom (found by fuzzing) gave an endpoint whose top zoom
// lay below its bottom one: no tile could ever be asked for.
TEST(TileChain, TileJsonWithoutMaxzoomKeepsItAtOrAboveMinzoom) {
    struct Case {
        const char* json;
        int minZoom, maxZoom;
    };
    // Without zooms the range is 0 to 14. A minzoom of 16 lifts the default top from 14 to 16, and
    // 882 is first cut to 22 and then lifts the top to 22. A stated maxzoom of 3 below a minzoom
    // of 5 is raised to 5 in the same way.
    const Case cases[] = {
        {R"({"tiles":["https://t.example.org/{z}/{x}/{y}.pbf"]})", 0, 14},
        {R"({"tiles":["https://t.example.org/{z}/{x}/{y}.pbf"],"minzoom":16})", 16, 16},
        {R"({"tiles":["https://t.example.org/{z}/{x}/{y}.pbf"],"minzoom":882})", 22, 22},
        {R"({"tiles":["https://t.example.org/{z}/{x}/{y}.pbf"],"minzoom":5,"maxzoom":3})", 5, 5},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto e = tiles::readTileJson(c.json, "https://t.example.org/planet", &error);
        ASSERT_TRUE(e) << c.json << ": " << error;
        EXPECT_EQ(e->minZoom, c.minZoom) << c.json;
        EXPECT_EQ(e->maxZoom, c.maxZoom) << c.json;
    }
}

TEST(Manifest, IdsNamesAndExportFileNames) {
    // The six characters at the end of an id come from this source. With a constant 0 they are
    // 000000, which makes whole ids comparable.
    const packs::RandomSource zero = [] { return 0.0; };
    struct Case {
        const char* name;
        const char* id;
    };
    // Letters lose their accents and case, and a run of other characters becomes one hyphen, with
    // none left at the ends. If nothing usable remains the stem is map. The long name is cut to 32
    // characters before the suffix is added.
    const Case ids[] = {{"Salisbury Plain", "salisbury-plain-000000"},
                        {"  Ünïcôdé  Ärea!! ", "unicode-area-000000"},
                        {"", "map-000000"},
                        {"…", "map-000000"},
                        {"A very long exercise area name that goes on", "a-very-long-exercise-area-name-t-000000"}};
    for (const Case& c : ids) {
        const std::string id = packs::newPackId(c.name, zero);
        EXPECT_EQ(id, c.id) << c.name;
        EXPECT_TRUE(packs::isValidPackId(id));
    }
    // Here the default random source is used, so two maps with the same name get folders of their
    // own.
    EXPECT_NE(packs::newPackId("x"), packs::newPackId("x"));
    // Characters that file systems object to become spaces, runs of spaces shrink to one, and the
    // ends are trimmed. A name with nothing left falls back to Offline map.
    EXPECT_EQ(packs::exportFileName("Salisbury: Plain?"), "Salisbury Plain.corvane");
    EXPECT_EQ(packs::exportFileName("a/b\\c\t<d>|"), "a b c d.corvane");
    EXPECT_EQ(packs::exportFileName(" ?? "), "Offline map.corvane");
    EXPECT_EQ(packs::cleanName("  " + std::string(70, 'x') + "  "), std::string(60, 'x'));
    // The limit of 60 counts characters, not bytes: 59 letters and one accented letter fit, the
    // second accented letter does not. As that letter takes two bytes in UTF-8, the result is 61
    // bytes long.
    EXPECT_EQ(packs::cleanName(std::string(59, 'x') + "éé").size(), 59u + 2);  // whole characters
    EXPECT_EQ(packs::plainAttribution("<a href=\"x\">&copy; OpenMapTiles</a> &amp; <b>OSM</b>&nbsp;x"), "© OpenMapTiles & OSM x");
}

TEST(Places, ReadFromTilesAndMerged) {
    // The demo town at zoom 14 holds places, a peak and a river.
    const auto tiles = fx::demoTiles(14);
    std::vector<packs::Place> all;
    // Places are gathered tile by tile and merged into the list so far, so a place that turns up
    // in more than one tile can be dropped as a duplicate.
    for (const auto& t : tiles)
        all = packs::mergePlaces(std::move(all), packs::placesFromTile(fx::demoVectorTile(t[0], t[1], t[2]), t[0], t[1], t[2]));
    ASSERT_FALSE(all.empty());
    std::set<std::string> classes;
    for (const auto& p : all) classes.insert(p.c);
    EXPECT_TRUE(classes.count("peak"));
    for (const auto& p : all) {
        if (p.c == "peak") {
            EXPECT_EQ(p.e, 412);
        }
        // A place carries longitude and latitude, not positions within its tile. A result this
        // near to the town's centre shows that the tile's own position was taken into account.
        EXPECT_NEAR(p.p[0], fx::kDemoLon, 0.2);
        EXPECT_NEAR(p.p[1], fx::kDemoLat, 0.2);
    }
    // Sorted by class order, duplicates (same class, name and place) dropped.
    const std::vector<packs::Place> merged = packs::mergePlaces(
        {{"Zed", "village", {1, 1}, "", {}}, {"Ab", "town", {1, 1}, "", {}}, {"Río", "river", {2.01, 2}, "", {}}},
        {{"Rio", "river", {2.04, 2.02}, "", {}}, {"Ab", "town", {1.0004, 1}, "", {}}, {"Ab", "town", {1.01, 1}, "", {}}});
    std::vector<std::string> order;
    for (const auto& p : merged) order.push_back(p.c + ":" + p.n);
    // How near counts as the same place depends on the class. The second town Ab lies 0.0004
    // degrees away and is dropped, while the third, 0.01 degrees away, stays. The river is dropped
    // at 0.03 degrees. Names are compared without accents, and the spelling that came first, Río,
    // is kept.
    EXPECT_EQ(order, (std::vector<std::string>{"town:Ab", "town:Ab", "village:Zed", "river:Río"}));
    EXPECT_TRUE(packs::placesFromTile("not a tile", 1, 0, 0).empty());
}

TEST(Schema, DetectedFromLayersThenWords) {
    struct Case {
        const char* metadata;
        const char* schema;
    };
    // Known layer names decide first, also when the layer list sits as JSON text inside a json
    // field. In the fourth case there is one layer name from either schema, so the words of the
    // metadata decide. With neither layers nor words to go by, the schema is unknown.
    const Case cases[] = {
        {R"({"vector_layers":[{"id":"transportation"},{"id":"waterway"},{"id":"water"}]})", "openmaptiles"},
        {R"({"vector_layers":[{"id":"roads"},{"id":"earth"},{"id":"water"}]})", "protomaps"},
        {R"({"json":"{\"vector_layers\":[{\"id\":\"roads\"},{\"id\":\"pois\"}]}"})", "protomaps"},
        {R"({"vector_layers":[{"id":"roads"},{"id":"transportation"}],"name":"OpenFreeMap planet"})", "openmaptiles"},
        {R"({"description":"Built by Protomaps"})", "protomaps"},
        {R"({"vector_layers":[{"id":"a"}]})", "unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(packs::detectVectorSchema(*json::parse(c.metadata)), c.schema) << c.metadata;
}

// ---- packs on disk -----------------------------------------------------------------------------

struct Area {
    // The directory and its contents are deleted with the Area. Declare the Area before the store
    // and library that work in it, so that it is destroyed after them.
    QTemporaryDir dir;
    // The maps folder sits one level below the temporary directory and is not created here. Test
    // files go beside it, which gives the tests a place to look for files that climbed out of the
    // maps folder.
    std::string root() const { return dir.path().toStdString() + "/maps"; }
    std::string file(const char* name) const { return dir.path().toStdString() + "/" + name; }
};

// An OpenMapTiles archive of the demo town at zooms 12 to 14.
std::string demoArchive(int minZoom = 12, int maxZoom = 14) {
    std::vector<fx::ArchiveTile> tiles;
    for (int z = minZoom; z <= maxZoom; ++z) {
        for (auto t : fx::demoTiles(z)) tiles.push_back({t[0], t[1], t[2], fx::gzipBytes(fx::demoVectorTile(t[0], t[1], t[2]))});
    }
    fx::ArchiveOptions o;
    // The name is padded with spaces and the attribution holds a tag and an entity, so an import
    // has to clean both before they reach the manifest.
    o.metadata =
        R"({"name":" Ashcombe ","attribution":"<a>&copy; Test</a>","vector_layers":[{"id":"transportation"},{"id":"place"},{"id":"mountain_peak"},{"id":"waterway"}]})";
    o.bounds[0] = fx::kDemoLon - 0.07;
    o.bounds[1] = fx::kDemoLat - 0.05;
    o.bounds[2] = fx::kDemoLon + 0.07;
    o.bounds[3] = fx::kDemoLat + 0.05;
    return fx::writeArchive(tiles, o);
}

TEST(PackLibrary, ImportsAPmtilesFileWithItsPlaces) {
    Area area;
    packs::MapFileStore store(area.root());
    packs::PackLibrary library(store);
    writeFile(area.file("town.pmtiles"), demoArchive());
    std::string error;
    // The second argument is the name the user's file had. It can differ from the path, and it
    // supplies the pack's name when the metadata has none, as the hills file below shows.
    const auto imported = library.importFile(area.file("town.pmtiles"), "town.pmtiles", &error);
    ASSERT_TRUE(imported) << error;
    EXPECT_EQ(imported->name, "Ashcombe");
    const auto pack = library.pack(imported->id);
    ASSERT_TRUE(pack);
    ASSERT_TRUE(pack->manifest.basemap);
    EXPECT_EQ(pack->manifest.basemap->schema, "openmaptiles");
    EXPECT_EQ(pack->manifest.basemap->attribution, "© Test");
    EXPECT_EQ(pack->manifest.basemap->minZoom, 12);
    EXPECT_EQ(packs::packTag(pack->manifest), "Imported");
    EXPECT_TRUE(pack->manifest.hasPlaces);
    EXPECT_FALSE(library.places(imported->id).empty());
    // The archive is taken over byte for byte, not rebuilt.
    EXPECT_EQ(readFile(store.path(imported->id, packs::kBasemapFile)), readFile(area.file("town.pmtiles")));

    // A Terrarium raster archive becomes elevation.
    std::vector<fx::ArchiveTile> dem{{10, 512, 360, fx::demoTerrariumPng(10, 512, 360, 64)}};
    fx::ArchiveOptions o;
    // In the PMTiles header, tile type 2 is PNG and compression 1 is none. Together with the
    // Terrarium encoding in the metadata this makes the archive an elevation layer instead of a
    // basemap.
    o.tileType = 2;
    o.tileCompression = 1;
    o.metadata = R"({"encoding":"Terrarium","tileSize":256})";
    writeFile(area.file("hills.pmtiles"), fx::writeArchive(dem, o));
    const auto hills = library.importFile(area.file("hills.pmtiles"), "hills.PMTiles", &error);
    ASSERT_TRUE(hills) << error;
    EXPECT_EQ(hills->name, "hills");
    EXPECT_TRUE(library.pack(hills->id)->manifest.dem);
    EXPECT_EQ(library.pack(hills->id)->manifest.dem->tileSize, 256);
    EXPECT_EQ(packs::packTag(library.pack(hills->id)->manifest), "Elevation");

    // Rename trims and cuts; an empty name changes nothing.
    ASSERT_TRUE(library.rename(imported->id, "  Ashcombe training area  ", &error));
    EXPECT_EQ(library.pack(imported->id)->manifest.name, "Ashcombe training area");
    // A blank name still reports success, so a caller cannot tell from the result that the old
    // name was kept.
    ASSERT_TRUE(library.rename(imported->id, "   ", &error));
    EXPECT_EQ(library.pack(imported->id)->manifest.name, "Ashcombe training area");
    library.remove(imported->id);
    EXPECT_FALSE(library.pack(imported->id));
    EXPECT_FALSE(std::filesystem::exists(area.root() + "/" + imported->id));
}

// An archive whose header bounds lie wholly beyond a pole (found by fuzzing the import) clamped
// to an empty box: the import said it succeeded, and the pack was then missing from the list.
TEST(PackLibrary, AnArchiveWithBoundsBeyondThePolesImportsWithTheWholeWorld) {
    Area area;
    packs::MapFileStore store(area.root());
    packs::PackLibrary library(store);
    struct Case {
        const char* what;
        double bounds[4];
    };
    // In each case the box lies wholly outside the world in one direction, so clamping would leave
    // it without any width or height. The expected answer is the full Web Mercator extent, up to
    // 85.0511 degrees north and south.
    const Case cases[] = {
        {"beyond the north pole", {-10, 144, 10, 163}},
        {"beyond the south pole", {-10, -120, 10, -95}},
        {"east of the date line", {190, 10, 200, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx::ArchiveOptions o;
        std::copy(std::begin(c.bounds), std::end(c.bounds), o.bounds);
        writeFile(area.file("odd.pmtiles"), fx::writeArchive({{0, 0, 0, fx::gzipBytes("tile")}}, o));
        std::string error;
        const auto imported = library.importFile(area.file("odd.pmtiles"), "odd.pmtiles", &error);
        ASSERT_TRUE(imported) << error;
        // Packs of earlier cases stay in the library, so the new one is looked up by the id that
        // the import returned.
        const auto pack = library.pack(imported->id);
        ASSERT_TRUE(pack);
        EXPECT_EQ(pack->manifest.bounds, (geo::Bounds{-180, -85.0511, 180, 85.0511}));
    }
}

TEST(PackLibrary, RefusesFilesItCannotUse) {
    Area area;
    packs::MapFileStore store(area.root());
    packs::PackLibrary library(store);
    std::vector<fx::ArchiveTile> tiles{{0, 0, 0, "x"}};
    fx::ArchiveOptions avif;
    // Tile type 5 is AVIF in the PMTiles format. The archive is otherwise well formed, so the
    // refusal concerns the kind of tile.
    avif.tileType = 5;
    writeFile(area.file("a.pmtiles"), fx::writeArchive(tiles, avif));
    std::string v2 = fx::writeArchive(tiles, {});
    v2[7] = 2;
    writeFile(area.file("b.pmtiles"), v2);
    writeFile(area.file("c.zip"), "hello");
    struct Case {
        const char* file;
        const char* error;
    };
    const Case cases[] = {{"a.pmtiles", "This PMTiles file holds a kind of tile Corvane cannot draw."},
                          {"b.pmtiles", "PMTiles version 2 is not supported."},
                          {"c.zip", "This is not a zip archive."}};
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(library.importFile(area.file(c.file), c.file, &error));
        EXPECT_EQ(error, c.error);
    }
    // A refused import must leave no folder behind, not even an empty one.
    EXPECT_TRUE(store.folders().empty());
}

// Asked before downloads and imports: the area is made for this user alone, and a root that is a
// link to elsewhere is not the program's own.
TEST(MapFileStore, PersistentStorageIsAFolderOfItsOwn) {
    namespace fs = std::filesystem;
    Area area;
    packs::MapFileStore store(area.root());
    ASSERT_TRUE(store.requestPersistent());
    // The mask takes in the rights of owner, group and others. Equality with owner_all therefore
    // means full access for the owner and none for anyone else.
    EXPECT_EQ(fs::status(area.root()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(store.requestPersistent());  // asked again: nothing changes
    fs::create_directories(area.file("elsewhere"));
    fs::create_directory_symlink(area.file("elsewhere"), area.file("linked"));
    EXPECT_FALSE(packs::MapFileStore(area.file("linked")).requestPersistent());
}

TEST(PackLibrary, InvalidManifestsHideTheirFolders) {
    Area area;
    packs::MapFileStore store(area.root());
    packs::PackLibrary library(store);
    std::string error;
    // This fragment stops in the middle of the date, and each manifest below adds its own last
    // digit of the day. That digit alone sets the order in which the packs are listed.
    const std::string base = R"(,"name":"x","bounds":[0,0,1,1],"created":"2026-01-0)";
    ASSERT_TRUE(store.write("new-a", packs::kManifestFile, R"({"v":1,"id":"new-a")" + base + R"(2T00:00:00.000Z"})", &error));
    ASSERT_TRUE(store.write("old-b", packs::kManifestFile, R"({"v":1,"id":"old-b")" + base + R"(1T00:00:00.000Z"})", &error));
    ASSERT_TRUE(store.write("newer", packs::kManifestFile, R"({"v":2,"id":"newer")" + base + R"(3T00:00:00.000Z"})", &error));
    // The id inside must equal the name of the folder. Here the folder is moved and the manifest
    // says other, so the pack is not listed, although its date is the newest that version 1 has
    // here.
    ASSERT_TRUE(store.write("moved", packs::kManifestFile, R"({"v":1,"id":"other")" + base + R"(3T00:00:00.000Z"})", &error));
    std::filesystem::create_directories(area.root() + "/not a pack");
    const auto list = library.list();
    std::vector<std::string> ids;
    for (const auto& p : *list) ids.push_back(p->id());
    EXPECT_EQ(ids, (std::vector<std::string>{"new-a", "old-b"}));  // newest first
    // Ids and file names that climb out are refused when the path is formed: the store gives back
    // an empty path, and no file is looked up.
    EXPECT_FALSE(library.pack("../maps"));
    EXPECT_TRUE(store.path("../x", packs::kManifestFile).empty());
    EXPECT_TRUE(store.path("ok", "../../etc/passwd").empty());
}

// ---- zips ---------------------------------------------------------------------------------------

struct ZipPart {
    // One entry for makeZip. When size or crc is set, that value goes into both headers of the
    // entry in place of the real one, while the data stays as it is. Left unset, the headers tell
    // the truth.
    std::string name, data;
    int method = 0;                          // 0 stored, 8 deflated
    std::optional<std::uint32_t> size, crc;  // lies told in the headers
};

// Negative window bits make zlib write a bare deflate stream without its own header and checksum,
// which is the form that method 8 in a zip requires.
std::string deflateRaw(const std::string& in) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the result can have, so a single call with Z_FINISH
    // completes the stream. Afterwards the buffer is cut to the bytes really written.
    std::string out(deflateBound(&zs, in.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A zip written by hand, so the tests can make it lie.
std::string makeZip(const std::vector<ZipPart>& parts, std::optional<std::uint32_t> countOverride = {}) {
    // Writes 16 bits, low byte first, as the zip format wants. p32 builds on it by writing the low
    // half and then the high half.
    const auto p16 = [](std::string& o, std::uint32_t v) {
        o += char(v & 0xff);
        o += char((v >> 8) & 0xff);
    };
    const auto p32 = [&](std::string& o, std::uint32_t v) {
        p16(o, v & 0xffff);
        p16(o, v >> 16);
    };
    std::string out, dir;
    for (const ZipPart& part : parts) {
        const std::string stored = part.method == 8 ? deflateRaw(part.data) : part.data;
        // The checksum and the size describe the data before compression, as the format asks. The
        // compressed size in the header is taken from the stored bytes and cannot be overridden.
        const std::uint32_t crc = part.crc.value_or(packs::crc32Of(part.data));
        const std::uint32_t size = part.size.value_or(static_cast<std::uint32_t>(part.data.size()));
        // Must be read before the entry is appended, because the central directory has to point at
        // the start of the local header.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        // Builds both kinds of header, which share most of their fields. The local one is 30 bytes
        // plus the name. The central one has 46, with the version that made it in front and the
        // comment length, disk number, attributes and local offset behind.
        const auto header = [&](bool central) {
            std::string h;
            p32(h, central ? 0x02014b50 : 0x04034b50);
            if (central) p16(h, 20);
            p16(h, 20);
            p16(h, 0);
            p16(h, part.method);
            p16(h, 0);
            p16(h, 0);
            p32(h, crc);
            p32(h, static_cast<std::uint32_t>(stored.size()));
            p32(h, size);
            p16(h, static_cast<std::uint32_t>(part.name.size()));
            p16(h, 0);
            if (central) {
                p16(h, 0);
                p16(h, 0);
                p16(h, 0);
                p32(h, 0);
                p32(h, offset);
            }
            return h + part.name;
        };
        out += header(false) + stored;
        dir += header(true);
    }
    const std::uint32_t count = countOverride.value_or(static_cast<std::uint32_t>(parts.size()));
    std::string end;
    p32(end, 0x06054b50);
    p16(end, 0);
    p16(end, 0);
    // The end record holds the number of entries twice, for this disk and for the whole archive.
    // An override therefore goes into both fields.
    p16(end, count);
    p16(end, count);
    p32(end, static_cast<std::uint32_t>(dir.size()));
    // The directory is appended straight after the entries, so the length of out is the offset at
    // which it starts.
    p32(end, static_cast<std::uint32_t>(out.size()));
    p16(end, 0);
    return out + dir + end;
}

TEST(PackZip, ExportsAStoredZipThatImportsAgain) {
    Area area;
    packs::MapFileStore store(area.root());
    packs::PackLibrary library(store);
    writeFile(area.file("town.pmtiles"), demoArchive());
    std::string error;
    const auto first = library.importFile(area.file("town.pmtiles"), "town.pmtiles", &error);
    ASSERT_TRUE(first) << error;
    const std::string out = area.file("Ashcombe.corvane");
    ASSERT_TRUE(library.exportPack(first->id, out, &error)) << error;
    // The zip tool users have reads it and finds every entry whole.
    QProcess unzip;
    // The test needs the unzip and zipinfo programs on the search path. If unzip cannot be
    // started, waitForFinished returns false and the test ends here.
    unzip.start("unzip", {"-t", QString::fromStdString(out)});
    ASSERT_TRUE(unzip.waitForFinished(20000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();
    QProcess info;
    info.start("zipinfo", {"-1", QString::fromStdString(out)});
    info.waitForFinished(20000);
    // Also fixes the order of the entries: the manifest comes first, before the large archive.
    EXPECT_EQ(info.readAllStandardOutput().toStdString(), "manifest.json\nbasemap.pmtiles\nplaces.json\n");
    const std::string zip = readFile(out);
    // These offsets lie in the first local header: flags at 6, method at 8, time at 10 and date at
    // 12. A zip date is the years since 1980 times 512, plus the month times 32, plus the day: 46
    // * 512 + 32 + 1 = 23585. Fixed values make the header independent of the clock.
    EXPECT_EQ(le(zip, 6, 2), 0x0800u);  // UTF-8 names
    EXPECT_EQ(le(zip, 10, 2), 0u);      // time 0
    EXPECT_EQ(le(zip, 12, 2), 23585u);  // 1 January 2026
    EXPECT_EQ(le(zip, 8, 2), 0u);       // stored

    // Imported twice: two packs with different ids and the same tiles.
    const auto a = library.importFile(out, "Ashcombe.corvane", &error);
    const auto b = library.importFile(out, "Ashcombe.corvane", &error);
    ASSERT_TRUE(a && b) << error;
    EXPECT_NE(a->id, b->id);
    EXPECT_NE(a->id, first->id);
    EXPECT_EQ(readFile(store.path(a->id, packs::kBasemapFile)), readFile(store.path(first->id, packs::kBasemapFile)));
    // The pack first imported from the archive and the two copies from the zip.
    EXPECT_EQ(library.list()->size(), 3u);
    EXPECT_FALSE(library.exportPack("gone-000000", out, &error));
    EXPECT_EQ(error, "That offline map is no longer there.");
}

TEST(PackZip, HostileZipsChangeNothing) {
    Area area;
    packs::MapFileStore store(area.root());
    packs::PackLibrary library(store);
    const std::string archive = demoArchive(12, 12);
    // A valid manifest whose file field climbs out of the pack's folder. Import must go by the
    // fixed file name, which is why some of the cases below are accepted with it.
    const std::string manifest =
        R"({"v":1,"id":"x-1","name":"Evil","bounds":[0,46,1,48],"basemap":{"file":"../../../escape.pmtiles","minZoom":12,"maxZoom":12,"schema":"openmaptiles"}})";
    std::vector<ZipPart> many;
    for (int i = 0; i < 10000; ++i) many.push_back({"f" + std::to_string(i), "", 0, {}, {}});
    struct Case {
        const char* what;
        std::string zip;
        const char* error;  // nullptr: accepted
    };
    // 100 MiB of zeros, which deflate shrinks to a small fraction. The entry made from it claims
    // 1000 bytes, so its real size of 104,857,600 shows only while it is being unpacked.
    const std::string bomb(100u << 20, '\0');
    // In the first case the entries are found by the last part of their names, so it is accepted
    // and lands under the usual names. The damaged cases give a size or checksum in both headers
    // that the data does not match. A count of 0xffff is how a zip marks that the real count
    // stands in a zip64 record.
    const Case cases[] = {
        {"climbing names", makeZip({{"../../manifest.json", manifest, 0, {}, {}}, {"../../basemap.pmtiles", archive, 8, {}, {}}}),
         nullptr},
        {"no manifest", makeZip({{"basemap.pmtiles", archive, 0, {}, {}}}), "This file is not a Corvane offline map."},
        {"newer manifest", makeZip({{"manifest.json", R"({"v":2,"id":"a","name":"a","bounds":[0,0,1,1]})", 0, {}, {}}}),
         "This offline map was made by a newer Corvane, or is damaged."},
        {"missing basemap", makeZip({{"manifest.json", manifest, 0, {}, {}}}), "The offline map is missing basemap.pmtiles."},
        {"size too small", makeZip({{"manifest.json", manifest, 0, {}, {}}, {"basemap.pmtiles", archive, 8, 100u, {}}}),
         "The zip archive is damaged."},
        {"size too large",
         makeZip({{"manifest.json", manifest, 0, {}, {}},
                  {"basemap.pmtiles", archive, 8, static_cast<std::uint32_t>(archive.size() + 10), {}}}),
         "The zip archive is damaged."},
        {"bad crc", makeZip({{"manifest.json", manifest, 0, {}, {}}, {"basemap.pmtiles", archive, 8, {}, 1234u}}),
         "The zip archive is damaged."},
        {"a bomb", makeZip({{"manifest.json", manifest, 0, {}, {}}, {"basemap.pmtiles", bomb, 8, 1000u, {}}}),
         "The zip archive is damaged."},
        {"stored size lie", makeZip({{"manifest.json", manifest, 0, {}, {}}, {"basemap.pmtiles", archive, 0, 10u, {}}}),
         "The zip archive is damaged."},
        {"10,000 entries", makeZip(many), "This file is not a Corvane offline map."},
        {"zip64 marker", makeZip({{"manifest.json", manifest, 0, {}, {}}}, 0xffff), "Zip archives over 4 GB are not supported."},
        {"odd method", makeZip({{"manifest.json", manifest, 0, {}, {}}, {"basemap.pmtiles", archive, 0, {}, {}}}), nullptr},
        {"not pmtiles inside", makeZip({{"manifest.json", manifest, 0, {}, {}}, {"basemap.pmtiles", "junk", 0, {}, {}}}),
         "This is not a PMTiles file."},
    };
    for (const Case& c : cases) {
        const std::string path = area.file("in.zip");
        writeFile(path, c.zip);
        std::string error;
        const auto result = library.importFile(path, "in.zip", &error);
        if (c.error) {
            EXPECT_FALSE(result) << c.what;
            EXPECT_EQ(error, c.error) << c.what;
        } else {
            ASSERT_TRUE(result) << c.what << ": " << error;
            EXPECT_EQ(library.pack(result->id)->manifest.name, "Evil");
            // Accepted packs are removed again, because the checks below expect an empty library
            // after each case.
            library.remove(result->id);
        }
        // Nothing outside the maps folder, and no half-imported pack left visible.
        EXPECT_FALSE(std::filesystem::exists(area.file("escape.pmtiles"))) << c.what;
        // Taken literally from inside a pack's folder, the name ../../manifest.json would arrive
        // at this path, two levels up.
        EXPECT_FALSE(std::filesystem::exists(area.file("manifest.json"))) << c.what;
        EXPECT_TRUE(library.list(true)->empty()) << c.what;
        // The list alone would not reveal a leftover, since folders without a valid manifest are
        // left out of it.
        EXPECT_TRUE(store.folders().empty()) << c.what;
    }
}

// ---- the tile source chain ----------------------------------------------------------------------

struct AppFirst {
    // A base class is constructed before the members of the class derived from it, so the Qt
    // application exists by the time Chain builds its network client.
    AppFirst() { ensureApp(); }
};

// The order of the members matters: the library refers to the store, and the chain to the library,
// the client and the waiter. They are built from top to bottom and destroyed the other way round,
// so none of them outlives what it refers to.
struct Chain : AppFirst {
    Area area;
    packs::MapFileStore store{area.root()};
    packs::PackLibrary library{store};
    FakeWaiter waiter;
    std::unique_ptr<tiles::NetworkHttpClient> http = std::make_unique<tiles::NetworkHttpClient>(tiles::defaultUserAgent());
    tiles::TileSourceChain chain{library, *http, waiter};
};

// A region pack written as a download leaves it: the given tiles, complete or not.
std::string regionPack(packs::PackLibrary& library, const geo::Bounds& bounds, bool complete,
                       const std::vector<packs::WriterTile>& tiles, const char* created = "2026-02-03T10:00:00.000Z") {
    packs::Manifest m;
    m.id = packs::newPackId("region");
    m.name = "Region";
    m.bounds = bounds;
    m.created = created;
    m.complete = complete;
    m.hasPlan = true;
    m.planBasemapMaxZoom = 14;
    m.planDemMaxZoom = -1;
    packs::LayerInfo info;
    info.format = "mvt";
    info.schema = "openmaptiles";
    info.maxZoom = 14;
    m.basemap = info;
    std::string error;
    // The archive is written first, then the manifest that describes it, and the reload after that
    // makes the library see the new pack. EXPECT is used because the ASSERT macros cannot stand in
    // a function that returns a value.
    EXPECT_TRUE(library.store().write(m.id, packs::kBasemapFile, *packs::buildArchive(tiles, {}, &error), &error));
    EXPECT_TRUE(library.writeManifest(m, &error));
    library.reload(true);
    return m.id;
}

TEST(TileChain, PacksFirstThenTheNetworkThenUnavailable) {
    Chain c;
    // The chain waits for its answer while the server replies on another thread, so the counter is
    // atomic.
    std::atomic<int> hits{0};
    fx::LoopbackServer server([&](const std::string& path) -> fx::HttpReply {
        ++hits;
        if (path == "/t/14/3/3.pbf") return {404, "", {}, 0};
        return {200, "net:" + path, {}, 0};
    });
    tiles::TileSettings s;
    s.vectorTileJson = server.base() + "/t/{z}/{x}/{y}.pbf";
    c.chain.setSettings(s);
    // At zoom 14 a tile is 360 / 16384 = 0.022 degrees wide, so a box of 0.05 degrees spans three
    // columns, starting at 8192. That puts x + 1 inside the region although the pack holds one
    // tile at x.
    const geo::Bounds b{0.0, 0.0, 0.05, 0.05};
    const offline::TileRange r = offline::tileRange(b, 14);
    const int x = static_cast<int>(r.minX), y = static_cast<int>(r.minY);
    const std::string complete = regionPack(c.library, b, true, {tile(14, x, y, "packed")});

    struct Case {
        const char* what;
        int z, x, y;
        bool offlineOnly, online;
        tiles::TileAnswer::Outcome outcome;
        // Found without bytes means that the tile is known to be empty. That is a real answer and
        // differs from Unavailable, where nobody could say.
        std::optional<std::string> bytes;
        int requests;  // more requests to the server
    };
    using O = tiles::TileAnswer::Outcome;
    // A 404 from the network counts as an empty tile, just like a gap in a complete pack. The
    // offline rows ask for 13/3/3, which the network has just delivered, and still expect
    // Unavailable with no request. Zoom 15 lies above the default top of 14, and at zoom 3 the
    // columns end at 7, so 3/8/0 does not exist.
    const Case cases[] = {
        {"from the pack", 14, x, y, false, true, O::Found, "packed", 0},
        {"known empty in a complete region", 14, x + 1, y, false, true, O::Found, std::nullopt, 0},
        {"outside the pack: network", 14, 3, 3, false, true, O::Found, std::nullopt, 1},
        {"network bytes", 13, 3, 3, false, true, O::Found, "net:/t/13/3/3.pbf", 1},
        {"offline only", 13, 3, 3, true, true, O::Unavailable, std::nullopt, 0},
        {"no connection", 13, 3, 3, false, false, O::Unavailable, std::nullopt, 0},
        {"beyond the source's zoom", 15, 3, 3, false, true, O::Unavailable, std::nullopt, 0},
        {"not a tile", 3, 8, 0, false, true, O::Unavailable, std::nullopt, 0},
    };
    for (const Case& k : cases) {
        tiles::TileSettings t = s;
        t.offlineOnly = k.offlineOnly;
        c.chain.setSettings(t);
        c.chain.setOnline(k.online);
        const int before = hits.load();
        const tiles::TileAnswer a = c.chain.tile(tiles::Layer::Basemap, k.z, k.x, k.y);
        EXPECT_EQ(a.outcome, k.outcome) << k.what;
        EXPECT_EQ(a.bytes, k.bytes) << k.what;
        EXPECT_EQ(hits.load() - before, k.requests) << k.what;
        // The last two rows are left out of this check by their zoom or column, so the message is
        // compared for the two rows that stay offline.
        if (k.outcome == O::Unavailable && k.z <= 14 && k.x < 8) {
            EXPECT_EQ(a.error, "No basemap tile " + std::to_string(k.z) + "/" + std::to_string(k.x) + "/" + std::to_string(k.y));
        }
    }
    EXPECT_EQ(server.userAgents().front(), tiles::defaultUserAgent());
    // An incomplete pack's missing tile is no answer: the network is asked.
    c.library.remove(complete);
    regionPack(c.library, b, false, {tile(14, x, y, "packed")});
    c.chain.setSettings(s);
    c.chain.setOnline(true);
    const int before = hits.load();
    EXPECT_EQ(c.chain.tile(tiles::Layer::Basemap, 14, x + 1, y).bytes,
              "net:/t/14/" + std::to_string(x + 1) + "/" + std::to_string(y) + ".pbf");
    EXPECT_EQ(hits.load() - before, 1);
}

TEST(TileChain, TileJsonIsReadAndAddressesAreChecked) {
    Chain c;
    fx::LoopbackServer server([&](const std::string& path) -> fx::HttpReply {
        if (path == "/tiles.json")
            return {
                200,
                R"({"tiles":["/planet/20250101_120000_pt/{z}/{x}/{y}.pbf"],"maxzoom":12,"attribution":"<b>Map</b> &copy; me","vector_layers":[{"id":"water"}]})",
                {},
                0};
        if (path == "/file.json") return {200, R"({"tiles":["file:///etc/{z}/{x}/{y}"]})", {}, 0};
        if (path == "/none.json") return {200, R"({"tiles":[]})", {}, 0};
        return {500, "", {}, 0};
    });
    tiles::TileSettings s;
    s.vectorTileJson = server.base() + "/tiles.json";
    c.chain.setSettings(s);
    std::string error;
    const auto e = c.chain.vectorEndpoint({}, &error);
    ASSERT_TRUE(e) << error;
    // The TileJSON gives a path without a host, which is resolved against the address the TileJSON
    // came from.
    EXPECT_EQ(e->tiles, server.base() + "/planet/20250101_120000_pt/{z}/{x}/{y}.pbf");
    EXPECT_EQ(e->maxZoom, 12);
    EXPECT_EQ(e->version, "20250101_120000_pt");
    EXPECT_EQ(e->attribution, "Map © me");
    // A file address and an empty list of tiles end in the same message: an address that may not
    // be used counts as none.
    for (const char* bad : {"/file.json", "/none.json"}) {
        s.vectorTileJson = server.base() + bad;
        c.chain.setSettings(s);
        EXPECT_FALSE(c.chain.vectorEndpoint({}, &error));
        EXPECT_EQ(error, "The TileJSON has no tile address.");
    }
    // Here the configured address itself is a file. It is refused for the endpoint, and a tile
    // request then comes back as Unavailable.
    s.vectorTileJson = "file:///etc/passwd";
    c.chain.setSettings(s);
    EXPECT_FALSE(c.chain.vectorEndpoint({}, &error));
    EXPECT_EQ(c.chain.tile(tiles::Layer::Basemap, 3, 1, 1).outcome, tiles::TileAnswer::Outcome::Unavailable);
}

TEST(TileChain, RetriesHonourRetryAfter) {
    Chain c;
    std::atomic<int> calls{0};
    fx::LoopbackServer server([&](const std::string&) -> fx::HttpReply {
        const int n = ++calls;
        if (n == 1) return {503, "", {{"Retry-After", "3"}}, 0};
        if (n == 2) return {429, "", {}, 0};
        return {200, "ok", {}, 0};
    });
    // Up to 3 attempts with a first backoff of 600 ms. The waiter's clock is fake, so the waits
    // are recorded and take no real time.
    const tiles::HttpResult r = tiles::fetchWithRetry(*c.http, server.base() + "/x", {}, c.waiter, {3, 600});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "ok");
    const auto waits = c.waiter.waitsCopy();
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[0].until - waits[0].from, 3000);  // Retry-After beats the 600 ms backoff
    // The second refusal brings no Retry-After, so the backoff counts: 600 ms doubled once, times
    // a jitter factor of 1.
    EXPECT_EQ(waits[1].until - waits[1].from, 1200);  // the doubled backoff
    // After the last attempt the last refusal stands.
    calls = -10;
    const tiles::HttpResult last = tiles::fetchWithRetry(*c.http, server.base() + "/x", {}, c.waiter, {2, 600});
    EXPECT_EQ(last.status, 200);
    EXPECT_EQ(tiles::plausibleLength(100, 100), 100);
    // For an expected 100 the ceiling lies at 165, and 166 is rejected. A length of 0 is rejected
    // too, so nullopt stands for no usable length.
    EXPECT_EQ(tiles::plausibleLength(165, 100), 165);
    EXPECT_EQ(tiles::plausibleLength(166, 100), std::nullopt);
    EXPECT_EQ(tiles::plausibleLength(0, 100), std::nullopt);
}

// ---- downloads ------------------------------------------------------------------------------------

TEST(Download, PlanGoesRowByRowThenByZoom11Parent) {
    const geo::Bounds b{0.5, 47.0, 0.56, 47.03};
    const auto plan = download::planTiles({b, 13, 11});
    // One index runs through all the loops below. They pin down the order, and the comparison with
    // plan.size() after them shows that nothing is missing and nothing is left over.
    std::size_t i = 0;
    // Zooms 0-10: basemap row by row, then elevation likewise.
    for (const auto layer : {tiles::Layer::Basemap, tiles::Layer::Dem}) {
        for (int z = 0; z <= 10; ++z) {
            const auto r = offline::tileRange(b, z);
            for (auto y = r.minY; y <= r.maxY; ++y) {
                for (auto x = r.minX; x <= r.maxX; ++x, ++i) {
                    // Stops the test before plan[i] would read past the end if the plan is too
                    // short.
                    ASSERT_LT(i, plan.size());
                    EXPECT_TRUE(plan[i].layer == layer && plan[i].z == z && plan[i].x == x && plan[i].y == y) << i;
                }
            }
        }
    }
    // Then each zoom-11 parent with its basemap children to 13 and its elevation tile.
    const auto parents = offline::tileRange(b, 11);
    for (auto py = parents.minY; py <= parents.maxY; ++py) {
        for (auto px = parents.minX; px <= parents.maxX; ++px) {
            ASSERT_LT(i, plan.size());
            EXPECT_EQ(plan[i].z, 11);
            EXPECT_EQ(plan[i].x, px);
            EXPECT_EQ(plan[i].y, py);
            ++i;
            // Takes the children of this parent until its elevation tile appears. The checks allow
            // them in any order, so long as they lie below the parent.
            while (i < plan.size() && plan[i].layer == tiles::Layer::Basemap && plan[i].z > 11) {
                // Each zoom doubles the columns and rows, so shifting right by the difference in
                // zoom gives the parent: column 4103 at zoom 13 becomes 4103 >> 2 = 1025 at zoom
                // 11.
                EXPECT_EQ(plan[i].x >> (plan[i].z - 11), px);
                EXPECT_EQ(plan[i].y >> (plan[i].z - 11), py);
                ++i;
            }
            ASSERT_LT(i, plan.size());
            EXPECT_TRUE(plan[i].layer == tiles::Layer::Dem && plan[i].z == 11 && plan[i].x == px && plan[i].y == py);
            ++i;
        }
    }
    EXPECT_EQ(i, plan.size());
    // The estimate must name the same number of tiles that the plan will ask for.
    const auto e = offline::estimate(b, 13, 11);
    EXPECT_EQ(static_cast<std::int64_t>(plan.size()), e.tiles());
    for (const auto& t : plan) EXPECT_EQ(t.id, pm::tileId(t.z, t.x, t.y));
}

// A server of demo tiles with scripted refusals.
struct DemoServer {
    std::mutex mutex;
    std::map<std::string, std::vector<fx::HttpReply>> script;  // answers given first, in order
    std::set<std::string> missing;                             // answered 404
    int delayMs = 0;
    std::function<std::int64_t()> clock;  // time stamped on each request
    std::vector<std::pair<std::string, std::int64_t>> log;
    std::function<void(const std::string&)> hold;  // run before every answer, after the request is logged
    // Declared last, so that the other members exist before the first request can come in, and the
    // server is destroyed before them. A member added below it would lose that protection.
    fx::LoopbackServer server{[this](const std::string& path) { return answer(path); }};

    // A request is logged, may then be held back, and is answered from the first source that
    // applies: the script for its path, the set of missing tiles, or a generated tile. A path of
    // another form gets a 500.
    fx::HttpReply answer(const std::string& path) {
        {
            std::lock_guard lock(mutex);
            log.push_back({path, clock ? clock() : 0});
        }
        // Runs without the lock, because hold may block for a long time and other requests must
        // still be logged meanwhile.
        if (hold) hold(path);
        {
            std::lock_guard lock(mutex);
            auto it = script.find(path);
            if (it != script.end() && !it->second.empty()) {
                // A scripted reply is used once. When the list for a path has run out, the path is
                // answered normally, so a retry or a resumed download can succeed.
                fx::HttpReply r = it->second.front();
                it->second.erase(it->second.begin());
                return r;
            }
            if (missing.count(path)) return {404, "", {}, delayMs};
        }
        int z = 0, x = 0, y = 0;
        if (std::sscanf(path.c_str(), "/v/%d/%d/%d.pbf", &z, &x, &y) == 3) return {200, fx::demoVectorTile(z, x, y), {}, delayMs};
        if (std::sscanf(path.c_str(), "/dem/%d/%d/%d.png", &z, &x, &y) == 3)
            return {200, fx::demoTerrariumPng(z, x, y, 64), {}, delayMs};
        return {500, "", {}, 0};
    }
    std::string vector() const { return server.base() + "/v/{z}/{x}/{y}.pbf"; }
    std::string dem() const { return server.base() + "/dem/{z}/{x}/{y}.png"; }
};

// 0.02 degrees from edge to edge, a little less than a zoom-14 tile at 0.022 degrees of longitude.
// The area thus touches at most two columns, and a full download stays short.
const geo::Bounds kTown{fx::kDemoLon - 0.01, fx::kDemoLat - 0.01, fx::kDemoLon + 0.01, fx::kDemoLat + 0.01};

TEST(Download, FetchesSavesAndServesOffline) {
    Chain c;
    DemoServer demo;
    const offline::TileRange r14 = offline::tileRange(kTown, 14);
    // The tile in the lowest corner of the range is answered with 404. Further down the highest
    // corner is expected to have bytes, so the range must hold more than one tile, which matters
    // if kTown is changed.
    const std::string gone = "/v/14/" + std::to_string(r14.minX) + "/" + std::to_string(r14.minY) + ".pbf";
    demo.missing.insert(gone);
    tiles::TileSettings s;
    s.vectorTileJson = demo.vector();
    s.demUrl = demo.dem();
    c.chain.setSettings(s);
    download::Downloader d(c.library, c.chain);
    std::vector<std::string> phases;
    std::mutex m;
    d.onState([&](const download::State& st) {
        std::lock_guard lock(m);
        // Repeated reports of the same phase are folded into one entry. The list then holds the
        // changes alone and does not depend on how often progress is reported.
        if (phases.empty() || phases.back() != st.phase) phases.push_back(st.phase);
    });
    std::string error;
    const auto id = d.start("  Ashcombe  ", {kTown, 14, 12}, &error);
    ASSERT_TRUE(id) << error;
    std::string again;
    EXPECT_FALSE(d.start("x", {kTown, 14, 12}, &again) && d.running());
    d.wait();
    const download::State st = d.state();
    EXPECT_EQ(st.phase, "done") << st.message << " failed " << st.failed;
    EXPECT_EQ(st.have, st.total);
    if (auto p = c.library.pack(*id)) {
        // Names the tiles that are absent, so a failure says which ones they are and not just that
        // the counts differ.
        for (const auto& t : download::missingTiles(c.library, p->manifest, download::planTiles({kTown, 14, 12})))
            ADD_FAILURE() << "missing " << (t.layer == tiles::Layer::Dem ? "dem " : "basemap ") << t.z << "/" << t.x << "/"
                          << t.y;
    }
    EXPECT_EQ(download::progressLine(st), "Ready to use offline.");
    EXPECT_EQ(phases, (std::vector<std::string>{"running", "saving", "done"}));
    const auto pack = c.library.pack(*id);
    ASSERT_TRUE(pack);
    EXPECT_TRUE(pack->manifest.complete);
    EXPECT_EQ(pack->manifest.name, "Ashcombe");
    EXPECT_TRUE(pack->manifest.dem);
    EXPECT_EQ(pack->manifest.dem->format, "png");
    EXPECT_TRUE(pack->manifest.hasPlaces);
    EXPECT_TRUE(pack->manifest.emptyBasemap.empty());  // kept only while incomplete
    // Tiles are stored gzipped (level 6), elevation as fetched.
    std::string bytes;
    ASSERT_EQ(pack->basemap->tile(14, r14.maxX, r14.maxY, bytes, &error), pm::Archive::Status::Found);
    EXPECT_TRUE(map::engine::isGzip(bytes));
    // The demo server sends its tiles uncompressed, so the gzip form was made while saving.
    // Unpacking it must give back exactly what the server sent.
    EXPECT_EQ(*map::engine::inflate(bytes), fx::demoVectorTile(14, r14.maxX, r14.maxY));

    // Offline, the pack answers; the 404 tile is known empty and nobody asks the server.
    s.offlineOnly = true;
    c.chain.setSettings(s);
    const auto before = demo.server.requests().size();
    const auto a = c.chain.tile(tiles::Layer::Basemap, 14, static_cast<int>(r14.maxX), static_cast<int>(r14.maxY));
    EXPECT_EQ(a.outcome, tiles::TileAnswer::Outcome::Found);
    EXPECT_EQ(a.packId, *id);
    const auto empty = c.chain.tile(tiles::Layer::Basemap, 14, static_cast<int>(r14.minX), static_cast<int>(r14.minY));
    EXPECT_EQ(empty.outcome, tiles::TileAnswer::Outcome::Found);
    EXPECT_FALSE(empty.bytes);
    EXPECT_TRUE(c.chain
                    .tile(tiles::Layer::Dem, 12, static_cast<int>(offline::tileRange(kTown, 12).minX),
                          static_cast<int>(offline::tileRange(kTown, 12).minY))
                    .bytes);
    // The number of requests has not moved since the settings went offline, so the three answers
    // above came from the pack.
    EXPECT_EQ(demo.server.requests().size(), before);
    EXPECT_LE(demo.server.peakInFlight(), 4);
}

TEST(Download, RefusalsPauseEveryWorkerAndFailuresAreCounted) {
    Chain c;
    DemoServer demo;
    demo.delayMs = 5;
    // Three kinds of refusal: a 429 that names its own pause, a tile whose three 503 replies use
    // up its three tries, and a 403 that is not retried. Each script runs out during the first
    // run, so the resumed one gets real tiles.
    demo.script["/v/0/0/0.pbf"] = {{429, "", {{"Retry-After", "10"}}, 0}};
    demo.script["/v/1/1/0.pbf"] = {{503, "", {}, 0}, {503, "", {}, 0}, {503, "", {}, 0}};
    demo.script["/v/2/2/1.pbf"] = {{403, "", {}, 0}};
    demo.clock = [&] { return c.waiter.nowMs(); };
    // Once the refusal is answered, the server holds every later request until the downloader has
    // taken in the 10 s pause, so a busy machine cannot let more than the requests in flight slip by.
    std::atomic<bool> refusalServed{false};
    // The refused request passes straight through, since the pause cannot begin until its reply is
    // sent. Later requests are held here until the waiter has recorded that pause.
    demo.hold = [&](const std::string& path) {
        if (!refusalServed.load()) {
            if (path == "/v/0/0/0.pbf") refusalServed = true;
            return;
        }
        const auto paused = [&] {
            for (const auto& w : c.waiter.waitsCopy()) {
                // The fake clock starts at 0 and Retry-After is 10 s, so the pause ends at 10000
                // or later.
                if (w.until >= 10000) return true;
            }
            return false;
        };
        // Waits in real time, at most 500 x 10 ms = 5 s, so a pause that does not come leads to a
        // failed check and not to a test that hangs.
        for (int i = 0; i < 500 && !paused(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    tiles::TileSettings s;
    s.vectorTileJson = demo.vector();
    s.demUrl = demo.dem();
    c.chain.setSettings(s);
    download::Downloader d(c.library, c.chain);
    std::string error;
    // The -1 leaves out elevation, so the scripted basemap tiles account for every failure.
    const auto id = d.start("Paused", {kTown, 12, -1}, &error);
    ASSERT_TRUE(id) << error;
    d.wait();
    const download::State st = d.state();
    EXPECT_EQ(st.phase, "waiting");
    EXPECT_EQ(st.failed, 2);  // the 503 tile after 3 tries, the 403 tile at once
    EXPECT_EQ(st.have, st.total - 2);
    EXPECT_EQ(download::progressLine(st),
              offline::countText(st.have) + " of " + offline::countText(st.total) +
                  " tiles saved. 1 more download to finish. 2 tiles did not arrive and will be tried again.");
    // The 429 set a pause of 10 s for every worker: apart from the requests already in flight,
    // nothing started before the pause ended.
    std::size_t refused = 0;
    while (refused < demo.log.size() && demo.log[refused].first != "/v/0/0/0.pbf") ++refused;
    ASSERT_LT(refused, demo.log.size());
    // With four requests in flight at most, three others may have started beside the refused one.
    // These can take the places refused + 1 to refused + 3 in the log, so the check begins at
    // refused + 4.
    for (std::size_t i = refused + 4; i < demo.log.size(); ++i) EXPECT_GE(demo.log[i].second, 10000) << demo.log[i].first;
    std::int64_t retried = -1;
    for (std::size_t i = refused + 1; i < demo.log.size(); ++i) {
        // A later match overwrites an earlier one, so the time of the last attempt remains. It
        // stays -1 if the tile was not asked for again, and then the check below fails.
        if (demo.log[i].first == "/v/0/0/0.pbf") retried = demo.log[i].second;
    }
    EXPECT_GE(retried, 10000);
    const auto requests = demo.server.requests();
    // The refused request and one successful repeat. The 503 tile on the next line was tried three
    // times and then given up for this run.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/v/0/0/0.pbf"), 2);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/v/1/1/0.pbf"), 3);

    // The next press fetches only what is missing, and finishes.
    ASSERT_TRUE(d.resume(*id, &error)) << error;
    d.wait();
    EXPECT_EQ(d.state().phase, "done");
    const auto after = demo.server.requests();
    // The two tiles that failed are asked for once more, and no tile already saved is fetched
    // again.
    EXPECT_EQ(after.size() - requests.size(), 2u);
    EXPECT_FALSE(d.resume("gone-000000", &error));
    EXPECT_EQ(error, "That offline map is no longer there.");
}

TEST(Download, StopKeepsWhatArrivedAndLimitsEachPress) {
    Chain c;
    DemoServer demo;
    // Slows each answer, so that the run is still under way when eight tiles have arrived and it
    // is told to stop.
    demo.delayMs = 20;
    tiles::TileSettings s;
    s.vectorTileJson = demo.vector();
    s.demUrl = demo.dem();
    c.chain.setSettings(s);
    download::Downloader d(c.library, c.chain);
    std::string error;
    const auto id = d.start("Stopped", {kTown, 14, -1}, &error);
    ASSERT_TRUE(id) << error;
    while (d.running() && d.state().fetched < 8) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // stop ends the run early, and wait returns when it is over. The state and the pack are looked
    // at only after that, when what had arrived is saved.
    d.stop();
    d.wait();
    download::State st = d.state();
    EXPECT_EQ(st.phase, "waiting");
    EXPECT_GE(st.have, 8);
    EXPECT_LT(st.have, st.total);
    auto pack = c.library.pack(*id);
    ASSERT_TRUE(pack);
    EXPECT_FALSE(pack->manifest.complete);
    // The tiles fetched before the stop are in the archive, although the pack is still marked as
    // incomplete.
    EXPECT_GE(pack->manifest.basemap->tiles, 8);

    // A press of at most 5 requests: the limit holds, then later presses finish the area.
    download::Limits small;
    small.requests = 5;
    d.setLimits(small);
    const auto before = demo.server.requests().size();
    ASSERT_TRUE(d.resume(*id, &error));
    d.wait();
    // The server refuses nothing here, so the five requests bring five tiles. The exact count
    // needs at least five tiles still missing after the stop.
    EXPECT_EQ(demo.server.requests().size() - before, 5u);
    d.setLimits({});
    // Goes back to the default limits and presses until the area is done, at most three times, so
    // a download that makes no progress fails the test instead of looping.
    for (int i = 0; i < 3 && d.state().phase != "done"; ++i) {
        ASSERT_TRUE(d.resume(*id, &error));
        d.wait();
    }
    EXPECT_EQ(d.state().phase, "done");
    EXPECT_TRUE(c.library.pack(*id)->manifest.complete);
}

TEST(Download, AFirstRunThatGetsNothingRemovesItsPack) {
    Chain c;
    tiles::TileSettings s;
    s.vectorTileJson = "http://127.0.0.1:9/{z}/{x}/{y}.pbf";  // nothing listens there
    c.chain.setSettings(s);
    download::Downloader d(c.library, c.chain);
    download::Limits quick;
    // A single attempt per tile, so an unreachable server ends the run without any retries.
    quick.tries = 1;
    d.setLimits(quick);
    std::string error;
    const auto id = d.start("Nothing", {kTown, 3, -1}, &error);
    // start returns an id even though no tile can be had, because the failure shows only once the
    // run is going. The id therefore does not promise a lasting pack.
    ASSERT_TRUE(id);
    d.wait();
    EXPECT_EQ(d.state().phase, "failed");
    // The test asks for some message and does not fix its wording.
    EXPECT_FALSE(d.state().message.empty());
    EXPECT_TRUE(c.store.folders().empty());
}

}  // namespace
