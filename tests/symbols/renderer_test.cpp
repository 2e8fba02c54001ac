#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QThread>
#include <QXmlStreamReader>

#include "symbols/catalogue_loader.h"
#include "symbols/script_symbol_renderer.h"
#include "symbols/symbol_pictures.h"
#include "symbols/symbol_workers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <map>
#include <memory>
#include <set>

namespace corvane::symbols {
namespace {

// One application and one renderer for the whole program, made when first needed and ended after
// the last test, renderer first. Left to the end of the process, the script engine's heap (which
// the leak checker cannot see into) would take every string it holds along with it unfreed.
struct Shared : ::testing::Environment {
    std::unique_ptr<QGuiApplication> app;
    std::map<std::string, std::unique_ptr<SymbolRenderer>> renderers;
    void TearDown() override {
        renderers.clear();
        app.reset();
    }
};
Shared* const shared = static_cast<Shared*>(::testing::AddGlobalTestEnvironment(new Shared));

QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "symbols_tests";
    static char* argv[] = {name, nullptr};
    if (!shared->app) shared->app = std::make_unique<QGuiApplication>(argc, argv);
    return *shared->app;
}

// One renderer per engine this build has; every test of the renderer runs against each.
SymbolRenderer& renderer(const std::string& engine = scriptEngineName()) {
    app();
    auto& r = shared->renderers[engine];
    if (!r) r = makeScriptRenderer(engine, false);
    return *r;
}

class ScriptRenderer : public ::testing::TestWithParam<std::string> {};
INSTANTIATE_TEST_SUITE_P(Engines, ScriptRenderer, ::testing::ValuesIn(scriptEngines()),
                         [](const auto& info) { return info.param; });

TEST_P(ScriptRenderer, LoadsThePinnedScriptAndDraws) {
    SymbolRenderer& r = renderer(GetParam());
    ASSERT_TRUE(r.ready()) << r.loadError();
    auto p = r.render("10031000141211020000", {30, Standard::App6, {{"uniqueDesignation", std::string("2")}}});
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->valid);
    EXPECT_GT(p->width, 30);
    EXPECT_NE(p->svg.find("Liberation Sans"), std::string::npos);
    EXPECT_EQ(p->svg.find("Arial"), std::string::npos);
    // Without a headquarters staff the anchor is the frame centre.
    EXPECT_NEAR(p->ax, p->cx, 0.01);
    EXPECT_NEAR(p->ay, p->cy, 0.01);
    // A headquarters stands on the foot of its staff, below and left of the frame centre.
    auto hq = r.render("10031002141211020000", {30, Standard::App6, {}});
    ASSERT_TRUE(hq);
    EXPECT_GT(hq->ay, hq->cy + 10);
    EXPECT_LT(hq->ax, hq->cx);
    // Bad codes draw something and say they are not valid.
    auto bad = r.render("nonsense", {30, Standard::App6, {}});
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->valid);
}

TEST_P(ScriptRenderer, TextOptionsArriveAsTextNotScript) {
    SymbolRenderer& r = renderer(GetParam());
    ASSERT_TRUE(r.ready());
    const std::string hostile = "\"});globalThis.pwned=1;({\"";
    auto p = r.render("10031000141211020000",
                      {30, Standard::App6, {{"uniqueDesignation", hostile}, {"notAnOption", std::string("x")}}});
    ASSERT_TRUE(p);
    EXPECT_NE(p->svg.find("globalThis.pwned=1"), std::string::npos);  // drawn as text
    auto again = r.render("10031000141211020000", {30, Standard::App6, {{"uniqueDesignation", std::string(500, 'W')}}});
    ASSERT_TRUE(again);
    EXPECT_NE(again->svg.find(std::string(kMaxOptionChars, 'W')), std::string::npos);
    EXPECT_EQ(again->svg.find(std::string(kMaxOptionChars + 1, 'W')), std::string::npos);
}

// The catalogue's drawn flags come from the renderer run by the build; the renderer inside the
// program must agree with them entry for entry.
// One control character or non-character in any text used to make the whole SVG unreadable, so
// the unit drew as nothing at all.
TEST_P(ScriptRenderer, EveryTextKeepsThePictureReadable) {
    SymbolRenderer& r = renderer(GetParam());
    ASSERT_TRUE(r.ready());
    const std::string nasty[] = {
        "AB\x01"
        "CD",
        "tab\there",
        "line\nbreak",
        "\x7f",
        "\xc2\x85next",
        "\xef\xbf\xbe",
        "\xef\xbf\xbf",
        "\xed\xa0\x80",
        "bad\xff",
        "<b>&amp;</b>",
    };
    for (const char* key : {"uniqueDesignation", "higherFormation", "staffComments", "additionalInformation", "type"}) {
        for (const std::string& text : nasty) {
            const auto p = r.render("10031000141211020000", {30, Standard::App6, {{key, text}}});
            ASSERT_TRUE(p) << key;
            QXmlStreamReader xml(QByteArray::fromStdString(p->svg));
            while (!xml.atEnd()) xml.readNext();
            EXPECT_FALSE(xml.hasError()) << key << " " << testing::PrintToString(text) << ": " << xml.errorString().toStdString();
            const QImage image = renderSvg(p->svg, p->width, p->height);
            bool drawn = false;
            for (int y = 0; y < image.height() && !drawn; ++y)
                for (int x = 0; x < image.width() && !drawn; ++x) drawn = qAlpha(image.pixel(x, y)) > 0;
            EXPECT_TRUE(drawn) << key << " " << testing::PrintToString(text);
        }
    }
    // No code draws nothing at all: callers show the placeholder.
    EXPECT_FALSE(r.render("", {30, Standard::App6, {}}));
    EXPECT_FALSE(r.render("  ", {30, Standard::App6, {}}));
}

TEST_P(ScriptRenderer, DrawnFlagsAgreeWithTheRenderer) {
    SymbolRenderer& r = renderer(GetParam());
    ASSERT_TRUE(r.ready());
    std::string error;
    auto cat = readShippedCatalogue(&error);
    ASSERT_TRUE(cat) << error;
    int checked = 0;
    for (const auto& set : cat->sets()) {
        for (const auto& e : set.entities) {
            struct Probe {
                const char* version;
                Standard standard;
                int flag;
            } probes[] = {
                {"10", Standard::App6, kDrawnApp6}, {"10", Standard::Std2525, kDrawn2525}, {"13", Standard::Std2525, kDrawnE}};
            for (const auto& probe : probes) {
                auto p = r.render(drawProbeCode(probe.version, set.code, e.code, "00", "00"), {30, probe.standard, {}});
                ASSERT_TRUE(p);
                EXPECT_EQ(p->valid, (e.flags & probe.flag) != 0) << set.code << ":" << e.code << " " << probe.version;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 3000);
}

// What the glossary offers by name must come out as a valid symbol, modifiers and all.
TEST_P(ScriptRenderer, DrawsEveryGlossaryEntry) {
    SymbolRenderer& r = renderer(GetParam());
    ASSERT_TRUE(r.ready());
    std::string error;
    auto cat = readShippedCatalogue(&error);
    ASSERT_TRUE(cat) << error;
    for (const auto& g : cat->glossaryList()) {
        const std::string code = "1003" + g.set + "0000" + g.entity + g.m1.value_or("00") + g.m2.value_or("00");
        for (Standard standard : {Standard::App6, Standard::Std2525}) {
            auto p = r.render(code, {30, standard, {}});
            ASSERT_TRUE(p);
            EXPECT_TRUE(p->valid) << code << " " << g.title;
        }
    }
}

// Every engine draws exactly the same SVG as QJSEngine: pictures, caches and exports must not
// depend on which one a build has. Glossary entries in both standards, every text modifier
// (hostile and oversized texts among them), headquarters, letter codes and bad codes.
TEST(ScriptEngines, DrawByteIdenticalPictures) {
    const auto engines = scriptEngines();
    if (engines.size() < 2) GTEST_SKIP() << "this build has one script engine";
    std::string error;
    auto cat = readShippedCatalogue(&error);
    ASSERT_TRUE(cat) << error;
    std::vector<SymbolRenderer::Job> jobs;
    for (const auto& g : cat->glossaryList())
        for (Standard standard : {Standard::App6, Standard::Std2525})
            jobs.push_back({"1003" + g.set + "0000" + g.entity + g.m1.value_or("00") + g.m2.value_or("00"), {30, standard, {}}});
    RenderOptions texts{60, Standard::Std2525, {}};
    texts.texts.emplace_back("uniqueDesignation", std::string("2 <&> \"é\" ✓"));
    texts.texts.emplace_back("higherFormation", std::string("\"});globalThis.pwned=1;({\""));
    for (std::string_view key : modifierOptionKeys()) texts.texts.emplace_back(std::string(key), std::string(key) + " <&>");
    jobs.push_back({"10031002141211020000", texts});
    jobs.push_back({"10061000141204000000", {30, Standard::App6, {{"uniqueDesignation", std::string(500, 'W')}}}});
    jobs.push_back({"SFGPUCI----K---", {30, Standard::App6, {}}});
    jobs.push_back({"SHGPUCAT---D---", {40, Standard::Std2525, {}}});
    jobs.push_back({"nonsense", {30, Standard::App6, {}}});
    SymbolRenderer& reference = renderer("qjs");
    ASSERT_TRUE(reference.ready()) << reference.loadError();
    reference.loadLetters();
    const auto want = reference.renderMany(jobs);
    for (const std::string& engine : engines) {
        if (engine == "qjs") continue;
        SymbolRenderer& r = renderer(engine);
        ASSERT_TRUE(r.ready()) << engine << ": " << r.loadError();
        r.loadLetters();
        const auto got = r.renderMany(jobs);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            ASSERT_EQ(got[i].has_value(), want[i].has_value()) << engine << " " << jobs[i].code;
            if (!want[i]) continue;
            EXPECT_EQ(got[i]->svg, want[i]->svg) << engine << " " << jobs[i].code;
            EXPECT_EQ(got[i]->width, want[i]->width) << engine << " " << jobs[i].code;
            EXPECT_EQ(got[i]->height, want[i]->height) << engine << " " << jobs[i].code;
            EXPECT_EQ(std::make_pair(got[i]->ax, got[i]->ay), std::make_pair(want[i]->ax, want[i]->ay)) << jobs[i].code;
            EXPECT_EQ(got[i]->valid, want[i]->valid) << engine << " " << jobs[i].code;
        }
    }
}

TEST(SvgForQt, BaselineColourAndFont) {
    const std::string in =
        "<svg><text x=\"100\" y=\"100\" font-size=\"40\" font-family=\"Arial\" dominant-baseline=\"middle\" "
        "fill=\"rbg(1,2,3)\">MP</text><text y=\"5\">x</text></svg>";
    const std::string out = prepareSvgForQt(in);
    EXPECT_EQ(out.find("dominant-baseline"), std::string::npos);
    EXPECT_NE(out.find("y=\"110.37\""), std::string::npos) << out;  // 100 + 40 * 1062 / 2048 / 2
    EXPECT_NE(out.find("rgb(1,2,3)"), std::string::npos);
    EXPECT_NE(out.find("font-family=\"Liberation Sans\""), std::string::npos);
    EXPECT_NE(out.find("<text y=\"5\">x</text>"), std::string::npos);
}

TEST(SvgForQt, OnlyTextTagsWithANumberedMiddleBaselineMove) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        // Another element whose name starts with "text" is left as it is.
        {"<textPath y=\"1\" font-size=\"40\" dominant-baseline=\"middle\">",
         "<textPath y=\"1\" font-size=\"40\" dominant-baseline=\"middle\">"},
        // Attributes in any order, a negative position.
        {"<text font-size=\"40\" y=\"-10\" dominant-baseline=\"central\">a</text>", "<text font-size=\"40\" y=\"0.37\">a</text>"},
        // A baseline other than the middle one is dropped without a shift.
        {"<text y=\"1\" font-size=\"40\" dominant-baseline=\"hanging\">", "<text y=\"1\" font-size=\"40\">"},
        // A position that is not a plain number stays.
        {"<text y=\"1em\" font-size=\"40\" dominant-baseline=\"middle\">", "<text y=\"1em\" font-size=\"40\">"},
        {"<text dy=\"3\" font-size=\"40\" dominant-baseline=\"middle\">", "<text dy=\"3\" font-size=\"40\">"},
        // An unclosed tag at the end is copied through.
        {"<g/><text y=\"1\" dominant-baseline=\"middle\"", "<g/><text y=\"1\" dominant-baseline=\"middle\""},
        {"<text y=\"1\" font-size=\"2\" dominant-baseline=\"middle\"/><text y=\"2\" font-size=\"4\" dominant-baseline=\"middle\"/>",
         "<text y=\"1.52\" font-size=\"2\"/><text y=\"3.04\" font-size=\"4\"/>"},
    };
    for (const auto& c : cases) EXPECT_EQ(prepareSvgForQt(c.in), c.out) << c.in;
}

TEST(SvgForQt, DrawsTheFrameWithItsFill) {
    app();
    ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("Liberation Sans")));
    auto p = renderer().render("10031000001211000000", {60, Standard::App6, {}});
    ASSERT_TRUE(p);
    const QImage image = renderSvg(p->svg, p->width, p->height);
    // Inside the frame, away from the icon's diagonals: the friendly fill #80e0ff.
    const QColor c = image.pixelColor(static_cast<int>(p->cx), static_cast<int>(p->cy - p->height * 0.3));
    EXPECT_NEAR(c.red(), 0x80, 8);
    EXPECT_NEAR(c.green(), 0xe0, 8);
    EXPECT_NEAR(c.blue(), 0xff, 8);
}

// A renderer that counts its calls and can be told to fail.
class FakeRenderer : public SymbolRenderer {
public:
    int calls = 0;
    bool failAll = false;
    bool letters = false;
    bool lettersLoad = true;
    int letterLoads = 0;
    RenderOptions last;
    bool ready() const override { return true; }
    bool lettersReady() const override { return letters; }
    bool loadLetters() override {
        ++letterLoads;
        letters = lettersLoad;
        return letters;
    }
    std::optional<SymbolPicture> render(const std::string& code, const RenderOptions& o) override {
        ++calls;
        last = o;
        if (failAll) return std::nullopt;
        SymbolPicture p;
        p.svg = "<svg width=\"10\" height=\"10\" viewBox=\"50 50 100 100\">" + code + "</svg>";
        p.width = p.height = 10;
        p.valid = true;
        return p;
    }
};

TEST(SymbolPictures, CachePerStandardAndLimit) {
    FakeRenderer fake;
    SymbolPictures pictures(&fake);
    UnitSymbolInput u{"10031000141211020000", "2", "", {{"speed", std::string("40")}, {"bogus", std::string("x")}}};
    pictures.symbols(u, Standard::App6);
    pictures.symbols(u, Standard::App6);
    EXPECT_EQ(fake.calls, 1);
    pictures.symbols(u, Standard::Std2525);
    EXPECT_EQ(fake.calls, 2);
    EXPECT_EQ(fake.last.size, 30);
    // Only keys of the fixed list go to the renderer.
    for (const auto& [k, v] : fake.last.texts) EXPECT_NE(k, "bogus");
    for (std::size_t i = 0; i < SymbolPictures::kCacheLimit; ++i)
        pictures.symbols({"10031000141211020000", std::to_string(i), "", {}}, Standard::App6);
    EXPECT_LE(pictures.cachedCount(Standard::App6), SymbolPictures::kCacheLimit);
    EXPECT_EQ(pictures.cachedCount(Standard::Std2525), 1u);

    // Switching the current standard tells views to redraw, and draws from that standard's cache.
    const unsigned before = pictures.generation();
    pictures.setStandard(Standard::Std2525);
    EXPECT_NE(pictures.generation(), before);
    const int calls = fake.calls;
    pictures.symbols(u);
    EXPECT_EQ(fake.calls, calls) << "already cached under MIL-STD-2525";
    pictures.builderPicture("10031000141211020000", 40);
    EXPECT_EQ(fake.last.standard, Standard::Std2525);
    const unsigned after = pictures.generation();
    pictures.setStandard(Standard::Std2525);
    EXPECT_EQ(pictures.generation(), after) << "setting the same standard redraws nothing";
}

TEST(SymbolPictures, FailuresAndLetterCodesGiveThePlaceholder) {
    FakeRenderer fake;
    fake.failAll = true;
    SymbolPictures pictures(&fake);
    EXPECT_TRUE(pictures.symbols({"10031000141211020000", "", "", {}}, Standard::App6).placeholder);

    FakeRenderer letters;
    letters.lettersLoad = false;
    SymbolPictures lp(&letters);
    EXPECT_TRUE(lp.symbols({"SFGPUCI----D---", "", "", {}}, Standard::App6).placeholder);
    EXPECT_TRUE(lp.symbols({"SFGPUCI----D---", "", "", {}}, Standard::App6).placeholder);
    EXPECT_EQ(letters.letterLoads, 2);  // a failed load is tried again on the next letter code
    letters.lettersLoad = true;
    const unsigned before = lp.generation();
    EXPECT_FALSE(lp.symbols({"SFGPUCI----D---", "", "", {}}, Standard::App6).placeholder);
    EXPECT_NE(lp.generation(), before);  // views learn that they must redraw

    const SymbolPicture b = SymbolPictures(&fake).builderPicture("10031000141211020000", 46, Standard::App6);
    EXPECT_TRUE(b.placeholder);
    EXPECT_EQ(b.cx, b.ax);
    EXPECT_EQ(b.cy, b.ay);
}

TEST(SymbolPictures, PictureInABox) {
    FakeRenderer fake;
    SymbolPictures pictures(&fake);
    const std::string svg = pictures.symbolPicture({"10031000141211020000", "", "", {}}, 34, Standard::App6);
    EXPECT_NE(svg.find("width=\"34.0\" height=\"34.0\""), std::string::npos) << svg;
}

TEST(CatalogueLoader, LoadsTheShippedTablesOnce) {
    app();
    CatalogueLoader& loader = CatalogueLoader::instance();
    loader.loadNow();
    ASSERT_TRUE(loader.finished());
    ASSERT_EQ(catalogueState(), CatalogueState::Ready) << catalogueError();
    EXPECT_TRUE(currentCatalogue()->set("10"));
    EXPECT_EQ(catalogueStatusText(), "");
    bool called = false;
    loader.whenFinished([&] { called = true; });
    EXPECT_TRUE(called);
}

TEST(CatalogueLoader, LoadsOffTheUiThreadAndReportsBack) {
    app();
    CatalogueLoader& loader = CatalogueLoader::instance();
    int done = 0;
    QObject::connect(&loader, &CatalogueLoader::done, [&] { ++done; });
    loader.start();
    loader.start();  // started once only
    EXPECT_EQ(catalogueState(), CatalogueState::Loading);
    EXPECT_EQ(catalogueStatusText(), "Loading the symbols\u2026");
    // The result arrives through the event loop; wait for it without asserting how long it takes.
    for (int i = 0; i < 3000 && !loader.finished(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    ASSERT_TRUE(loader.finished());
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(currentCatalogue());
}


// A renderer that remembers the thread that made it and fails when used from another.
class ThreadBoundRenderer : public SymbolRenderer {
public:
    static inline std::atomic<int> made{0}, wrongThread{0};
    QThread* home = QThread::currentThread();
    ThreadBoundRenderer() { ++made; }
    bool ready() const override { return true; }
    bool lettersReady() const override { return true; }
    bool loadLetters() override { return true; }
    std::optional<SymbolPicture> render(const std::string& code, const RenderOptions&) override {
        if (QThread::currentThread() != home) ++wrongThread;
        if (code == "10031000000000000099") return std::nullopt;
        SymbolPicture p;
        p.svg = "<svg>" + code + "</svg>";
        p.width = p.height = 12;
        return p;
    }
};

// Runs the event loop until `done` or two seconds have passed.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(SymbolWorkers, EachThreadDrawsWithItsOwnRenderer) {
    app();
    ThreadBoundRenderer::made = 0;
    ThreadBoundRenderer::wrongThread = 0;
    SymbolWorkers workers(2, [] { return std::make_unique<ThreadBoundRenderer>(); });
    workers.waitUntilStarted();
    EXPECT_EQ(ThreadBoundRenderer::made, 2);
    std::set<std::string> answered;
    int idles = 0, failed = 0;
    QObject::connect(&workers, &SymbolWorkers::drawn, [&](const std::string& key, const std::optional<SymbolPicture>& p) {
        answered.insert(key);
        if (!p) ++failed;
    });
    QObject::connect(&workers, &SymbolWorkers::idle, [&] { ++idles; });
    for (int i = 0; i < 200; ++i) workers.submit({std::to_string(i), "100310000012110000" + std::to_string(10 + i % 80), {}});
    workers.submit({"bad", "10031000000000000099", {}});
    ASSERT_TRUE(waitFor([&] { return idles > 0; }));
    EXPECT_EQ(answered.size(), 201u);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(idles, 1);
    EXPECT_EQ(workers.pending(), 0u);
    EXPECT_EQ(ThreadBoundRenderer::wrongThread, 0);
}

TEST(SymbolWorkers, ColdSymbolsShowThePlaceholderUntilAllHaveArrived) {
    app();
    FakeRenderer uiRenderer;
    SymbolPictures pictures(&uiRenderer);
    SymbolWorkers workers(2, [] { return std::make_unique<ThreadBoundRenderer>(); });
    int arrivals = 0;
    pictures.setWorkers(&workers, [&] { ++arrivals; });
    const unsigned generation = pictures.generation();
    std::vector<UnitSymbolInput> units;
    for (int i = 0; i < 50; ++i) units.push_back({"10031000141211000000", std::to_string(i), "", {}});
    for (const auto& u : units) EXPECT_TRUE(pictures.symbols(u, Standard::App6).placeholder);
    // Asked again before the answers: nothing is drawn twice and nothing is cached yet.
    for (const auto& u : units) pictures.symbols(u, Standard::App6);
    EXPECT_EQ(workers.pending(), 50u);
    EXPECT_EQ(pictures.cachedCount(Standard::App6), 0u);
    ASSERT_TRUE(waitFor([&] { return arrivals > 0; }));
    EXPECT_EQ(arrivals, 1);
    EXPECT_NE(pictures.generation(), generation);
    for (const auto& u : units) EXPECT_FALSE(pictures.symbols(u, Standard::App6).placeholder);
    EXPECT_EQ(uiRenderer.calls, 0) << "the interface thread drew nothing itself";
    // Letter codes stay on the interface thread's renderer.
    uiRenderer.letters = true;
    pictures.symbols({"SFGPUCI----D---", "", "", {}}, Standard::App6);
    EXPECT_EQ(uiRenderer.calls, 1);
}

}  // namespace
}  // namespace corvane::symbols
