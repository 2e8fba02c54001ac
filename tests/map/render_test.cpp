// Render cases as data: each folder under render/ holds style.json (with "{fixtures}" standing
// for the generated fixture folder), expected.png and tolerance (the share of pixels allowed to
// differ by more than 24 in some channel). The camera and size come from the style's
// metadata.test: {width, height, ratio} and its center, zoom. CORVANE_UPDATE_RENDER=1 rewrites
// the expected pictures.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/json_parse.h"
#include "map/engine/map_instance.h"
#include "tests/map/fixtures.h"
#include "tests/map/test_app.h"

namespace {

using namespace corvane;
namespace eng = corvane::map::engine;

// Every folder of render cases becomes one parameterised test that loads its style into a map,
// waits until the map is idle and compares the picture with the stored one pixel by pixel. The
// tile fixtures are generated once, when a style first mentions them, into a temporary folder
// named after the process, so parallel runs do not disturb each other. A global test environment
// rebuilds that same folder name at the end to delete it, so the two expressions must stay alike.
std::string fixtureDir() {
    static const std::string dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("corvane-map-fixtures-" + std::to_string(::getpid()));
        map::testing::writeDemoFixtures(d.string());
        // A folder with one broken tile among good ones.
        std::filesystem::create_directories(d / "broken/14");
        // The whole folder is copied before two tiles are spoiled, so everything around them still
        // loads.
        std::filesystem::copy(d / "folder/14", d / "broken/14", std::filesystem::copy_options::recursive);
        // The tile under the town centre is damaged, its eastern neighbour is missing.
        std::ofstream(d / "broken/14/8214/5762.pbf", std::ios::binary | std::ios::trunc) << "\x1a\xff\xff\xff broken";
        std::filesystem::remove(d / "broken/14/8215/5762.pbf");
        return d.string();
    }();
    return dir;
}

std::vector<std::string> cases() {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(std::string(CORVANE_TEST_DIR) + "/render"))
        if (e.is_directory()) out.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting keeps the test order the same on every
    // machine.
    std::sort(out.begin(), out.end());
    return out;
}

class RenderCase : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { map::testing::ensureGuiApp(); }
};

TEST_P(RenderCase, MatchesExpectedPicture) {
    const std::string dir = std::string(CORVANE_TEST_DIR) + "/render/" + GetParam();
    std::ifstream in(dir + "/style.json");
    ASSERT_TRUE(in) << dir;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // 10 is the length of "{fixtures}". The search restarts from the beginning after each
    // replacement and ends because the inserted path does not contain the placeholder. Styles
    // without it never cause the fixtures to be generated.
    for (std::size_t p; (p = text.find("{fixtures}")) != std::string::npos;) text.replace(p, 10, fixtureDir());
    auto style = json::parse(text);
    ASSERT_TRUE(style) << "style.json is not JSON";
    const json::Value& test = style->get("metadata").get("test");
    eng::MapOptions o;
    o.width = static_cast<int>(test.get("width").number().value_or(512));
    o.height = static_cast<int>(test.get("height").number().value_or(512));
    o.pixelRatio = test.get("ratio").number().value_or(1);
    o.baseDirectory = dir;
    eng::MapInstance map(o);
    std::vector<std::string> errors;
    // Connected before setStyle so that errors raised while the style loads are counted too.
    QObject::connect(&map, &eng::MapInstance::errorOccurred, [&](const QString& m) { errors.push_back(m.toStdString()); });
    std::string error;
    ASSERT_TRUE(map.setStyle(*style, &error)) << error;
    ASSERT_TRUE(map.waitForIdle(60000));
    // Handles events still queued, so late error reports arrive before they are counted.
    QCoreApplication::processEvents();
    QImage actual = map.image().convertToFormat(QImage::Format_ARGB32);
    const auto expectedErrors = test.get("errors").number().value_or(0);
    EXPECT_EQ(errors.size(), static_cast<std::size_t>(expectedErrors)) << (errors.empty() ? "" : errors.front());
    const QString expectedPath = QString::fromStdString(dir + "/expected.png");
    // Saved before any comparison, so a failing case leaves its picture behind to look at.
    actual.save(QString::fromStdString(std::string(CORVANE_TEST_DIR) + "/../../build/map-render-" + GetParam() + ".png"));
    if (std::getenv("CORVANE_UPDATE_RENDER")) {
        actual.save(expectedPath, "PNG");
        // An update run passes without comparing pictures, but the error count above has still
        // been checked.
        return;
    }
    QImage expected(expectedPath);
    ASSERT_FALSE(expected.isNull()) << "no expected.png; run with CORVANE_UPDATE_RENDER=1 and look at it";
    expected = expected.convertToFormat(QImage::Format_ARGB32);
    // Must stop the test on a mismatch: the loops below index both pictures with the size of the
    // first.
    ASSERT_EQ(actual.size(), expected.size());
    // The default allows 524 differing pixels in a 512 by 512 picture (262,144 × 0.002); a
    // tolerance file replaces it.
    double tolerance = 0.002;
    std::ifstream tol(dir + "/tolerance");
    if (tol) tol >> tolerance;
    std::size_t differing = 0;
    for (int y = 0; y < actual.height(); ++y) {
        auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        auto* b = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            // The largest difference of the four channels decides: 25 in one channel counts the
            // pixel, 24 in all of them does not.
            int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                              std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
            if (d > 24) ++differing;
        }
    }
    double share = static_cast<double>(differing) / (actual.width() * actual.height());
    EXPECT_LE(share, tolerance) << differing << " pixels differ";
}

// The generated fixtures go when the program ends.
class FixtureCleanup : public ::testing::Environment {
public:
    // The name is built again here because calling fixtureDir() would generate the fixtures if no
    // case had used them. With the error code, a missing folder or a failed removal does not
    // throw.
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(
            std::filesystem::temp_directory_path() / ("corvane-map-fixtures-" + std::to_string(::getpid())), ec);
    }
};
// GoogleTest takes ownership of the environment. The variable exists so that the registration runs
// during static initialisation, before the tests start.
const auto* const cleanup = ::testing::AddGlobalTestEnvironment(new FixtureCleanup);

INSTANTIATE_TEST_SUITE_P(Cases, RenderCase, ::testing::ValuesIn(cases()), [](const auto& info) {
    // GoogleTest accepts only letters, digits and underscores here and wants unique names, so
    // folders called "a-b" and "a_b" would clash.
    std::string n = info.param;
    for (auto& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

}  // namespace
