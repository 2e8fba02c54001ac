/*
 * Checks the logic behind the symbol builder and the symbol picker without opening either screen.
 * The builder tests feed codes to a model and read back its code, text and error. The highlight
 * tests draw a code and the same code with one part blanked, then find the box where the two
 * images differ, which is where that part is drawn. The picker tests read the sections built from
 * a catalogue, the starred and recent lists and a query. One catalogue and one picture source are
 * shared between the tests.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include "symbols/catalogue.h"
#include "symbols/qjs_symbol_renderer.h"
#include "symbols/search.h"
#include "symbols/symbol_pictures.h"
#include "symbols/ui/builder_model.h"
#include "symbols/ui/picker_model.h"
#include "../catalogue_fixture.h"

using namespace corvane::symbols;
using namespace corvane::symbols::ui;

namespace {

// The fixture keeps the catalogue, so the deleter does nothing: dropping the last pointer must not
// free it.
std::shared_ptr<const Catalogue> catalogue() {
    return std::shared_ptr<const Catalogue>(&test::shippedCatalogue(), [](const Catalogue*) {});
}

// Both objects are built on the first call and kept for the whole run. The renderer is declared
// first because the pictures hold its address, and statics are destroyed in reverse order.
SymbolPictures& pictures() {
    static QjsSymbolRenderer renderer;
    static SymbolPictures p(&renderer);
    return p;
}

class MemoryStore : public KeyValueStore {
public:
    // Answers before it returns, with no stored value, so lists loaded from it start empty.
    void read(std::string_view, ReadDone done) override { done(std::nullopt); }
    void write(std::string_view, std::string_view) override {}
};

}  // namespace

TEST(Builder, TheCodeFieldReadsLetterCodesAndReportsTheFirstIssue) {
    SymbolBuilderModel m(kFirstPlacementSidc, std::nullopt, Standard::App6, catalogue());
    // Letter by letter: F gives identity 3, G gives set 10, UCI gives entity 121100 and D gives
    // the size 14.
    m.setText("SFGPUCI----D---");
    EXPECT_EQ(m.code(), "10031000141211000000");
    EXPECT_EQ(m.letterNote(), "Read from the letter code. As numbers it is 10031000141211000000.");
    EXPECT_FALSE(m.olderLetterForm());  // the field already holds the letters
    EXPECT_TRUE(m.error().empty());

    // A text that cannot be read sets the error but leaves the last good code in place. An empty
    // field counts as neither a code nor a mistake.
    m.setText("12345");
    EXPECT_EQ(m.error(), "A number code has 20 digits (or 30 for MIL-STD-2525E). This has 5.");
    EXPECT_EQ(m.code(), "10031000141211000000");  // kept
    m.setText("");
    EXPECT_TRUE(m.error().empty());

    m.setText("10031000141211000000");
    ASSERT_TRUE(m.olderLetterForm());
    // Only the first ten characters are compared, the part that names side, set and entity.
    EXPECT_EQ(m.olderLetterForm()->second.substr(0, 10), "SFGPUCI---");
}

TEST(Builder, ChangingTheSetClearsEntityAndModifiers) {
    SymbolBuilderModel m("10031000141211020000", std::nullopt, Standard::App6, catalogue());
    // setPart hands back the code as it was before the change. Entity numbers have meaning only
    // inside their own set, so 121102 from set 10 cannot be carried over to set 11.
    const std::string before = m.setPart(Field::SymbolSet, "11");
    EXPECT_EQ(before, "10031000141211020000");
    const auto f = splitSidc(m.code());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->symbolSet, "11");
    EXPECT_EQ(f->entity, "000000");
    EXPECT_EQ(f->modifier1, "00");
    // The text field follows a change made through a part, so the two never show different symbols
    // here.
    EXPECT_EQ(m.text(), m.code());
}

TEST(Builder, ApplyWaitsForADifferentCode) {
    // The second argument is the code the unit has now. It makes forUnit true, and canApply stays
    // false while the model's code equals it.
    SymbolBuilderModel m("10031000141211000000", std::string("10031000141211000000"), Standard::App6, catalogue());
    EXPECT_TRUE(m.forUnit());
    EXPECT_FALSE(m.canApply());
    m.setPart(Field::Identity, "6");
    EXPECT_TRUE(m.canApply());
}

TEST(Builder, BlankedCodes) {
    const std::string code = "10031012141211000102";  // planned HQ infantry platoon with both modifiers
    // The code splits as 10 0 3 10 1 2 14 121100 01 02, in the order of the standard. Most parts
    // are blanked to zeros, but identity 3 turns into 6 and set 10 into 01, so there is still a
    // symbol to compare with. Changing the set keeps the status 1 and clears the headquarters
    // digit, size, entity and modifiers. A null means that no comparison code is expected.
    struct Case {
        Field part;
        const char* other;
    } cases[] = {
        {Field::Context, nullptr},  // already 0: nothing to compare
        {Field::Identity, "10061012141211000102"},
        {Field::SymbolSet, "10030110000000000000"},  // air takes no echelon: the size goes too
        {Field::Status, "10031002141211000102"},
        {Field::Hq, "10031010141211000102"},
        {Field::Amplifier, "10031012001211000102"},
        {Field::Entity, "10031012140000000102"},
        {Field::Modifier1, "10031012141211000002"},
        {Field::Modifier2, "10031012141211000100"},
        {Field::Version, nullptr},
        {Field::Extra, nullptr},
    };
    for (const Case& c : cases) {
        const auto other = blankedCode(code, c.part);
        if (!c.other) EXPECT_FALSE(other) << fieldInfo(c.part).id;
        else EXPECT_EQ(other.value_or("-"), c.other) << fieldInfo(c.part).id;
    }
}

TEST(PartHighlight, FindsWhereEachPartIsDrawnAndNothingForTheSameCode) {
    // Makes sure that pictures can be drawn at all. Two blank images would be equal, and the tests
    // below would then fail for a misleading reason.
    ASSERT_TRUE(pictures().builderPicture("10031000141211000000", 46).valid);
    const std::string code = "10031012141211000000";  // planned HQ infantry platoon
    auto draw = [](const std::string& c) { return stageImage(pictures(), c, Standard::App6); };
    // The modifiers are 00 in this code, so they are left out of the loop.
    for (Field part : {Field::Identity, Field::SymbolSet, Field::Status, Field::Hq, Field::Amplifier, Field::Entity}) {
        const auto other = blankedCode(code, part);
        ASSERT_TRUE(other) << fieldInfo(part).id;
        const auto box = differenceBox(draw(code), draw(*other));
        ASSERT_TRUE(box) << fieldInfo(part).id;
        EXPECT_TRUE(QRect(0, 0, kStageWidth, kStageHeight).contains(*box)) << fieldInfo(part).id;
    }
    EXPECT_FALSE(differenceBox(draw(code), draw(code)));
    // The size mark sits above the frame; the icon inside it.
    const std::string platoon = "10031000141211000000";
    // Blanking the size turns 14 into 00 and leaves the rest of the code alone, so the box covers
    // the size mark.
    const QRect size = *differenceBox(draw(platoon), draw(*blankedCode(platoon, Field::Amplifier)));
    const QRect icon = *differenceBox(draw(platoon), draw(*blankedCode(platoon, Field::Entity)));
    // Saves the two pictures for looking at by eye when the variable is set. The result of the
    // test does not depend on it.
    if (qEnvironmentVariableIsSet("CORVANE_DUMP")) {
        draw(platoon).save("/tmp/stage-a.png");
        draw(*blankedCode(platoon, Field::Amplifier)).save("/tmp/stage-b.png");
    }
    // Each box is grown by five pixels. Adding five takes the margin off the icon's top, while the
    // size mark keeps its own, so the marks themselves must be more than five rows apart.
    EXPECT_LT(size.bottom(), icon.top() + 5);
    EXPECT_TRUE(QRect(0, 0, kStageWidth, kStageHeight).contains(icon.center()));
}

TEST(PartHighlight, GrowsByFiveAndClipsToTheStage) {
    QImage a(kStageWidth, kStageHeight, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it must be filled before it is compared.
    a.fill(Qt::transparent);
    // The copy shares its pixels until setPixel detaches it, so the first image stays blank.
    QImage b = a;
    // Opaque black differs from transparent in alpha alone, so alpha has to count as a difference.
    b.setPixel(2, 100, qRgba(0, 0, 0, 255));
    b.setPixel(50, 120, qRgba(0, 0, 0, 255));
    // The changed pixels span x 2 to 50 and y 100 to 120. Growing by five gives -3 to 55 and 95 to
    // 125, and the left edge is clipped to 0.
    EXPECT_EQ(*differenceBox(a, b), QRect(QPoint(0, 95), QPoint(55, 125)));
    // A change of 40 or less in every channel is not a difference.
    QImage c = a;
    c.setPixel(10, 10, qRgba(40, 40, 40, 40));
    EXPECT_FALSE(differenceBox(a, c));
}

// request only hands out a number, and the drawing waits for answer. A newer request makes the
// older number worthless, which the drawn counter proves by staying at 0.
TEST(PartHighlight, OnlyTheLatestRequestShows) {
    int drawn = 0;
    PartHighlighter h([&](const std::string& c) {
        ++drawn;
        QImage img(kStageWidth, kStageHeight, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        if (c == "b") img.setPixel(100, 100, qRgba(255, 0, 0, 255));
        return img;
    });
    const int first = h.request("a", "b", Field::Entity, false);
    const int second = h.request("a", "a", Field::Status, false);
    EXPECT_FALSE(h.answer(first));  // overtaken: dropped without drawing
    EXPECT_EQ(drawn, 0);
    // True means that the request was still the latest, not that a box was found.
    EXPECT_TRUE(h.answer(second));
    EXPECT_FALSE(h.highlight());  // no difference, no box
    const int third = h.request("a", "b", Field::Entity, true);
    EXPECT_TRUE(h.answer(third));
    ASSERT_TRUE(h.highlight());
    EXPECT_EQ(h.highlight()->part, Field::Entity);
    EXPECT_EQ(h.highlight()->flash, 1);
    h.clear(true);  // leaving keeps a flash
    EXPECT_TRUE(h.highlight());
    h.clear();
    EXPECT_FALSE(h.highlight());
}

TEST(Picker, SectionsWithoutAQuery) {
    MemoryStore memory;
    SymbolLists lists(&memory);
    lists.load();
    // A list key is set, entity and the two modifiers, without side or size. addRecent takes a
    // full code instead.
    lists.toggleStarred("10:130800:00:00");
    lists.addRecent("10061000141205000000");
    lists.addRecent("10031000149999990000");  // an entity the catalogue does not know
    SymbolPickerModel m("10061000141211000000", Standard::App6, catalogue(), &lists);
    EXPECT_EQ(m.side(), 'H');
    EXPECT_EQ(m.set(), "10");
    const auto sections = m.sections();
    std::vector<std::string> headings;
    for (const auto& s : sections) headings.push_back(s.heading);
    EXPECT_EQ(headings, (std::vector<std::string>{"Starred", "Recent", "Most used", "Everything in this set"}));
    ASSERT_EQ(sections[0].tiles.size(), 1u);
    // rfind from position 0 tests only the start of the title: the tile's title leaves the side
    // out.
    EXPECT_EQ(sections[0].tiles[0].title.rfind("Friendly", 0), std::string::npos);
    EXPECT_EQ(sections[1].tiles.size(), 1u);  // the unknown entity is left out
    // Picking keeps the base's size and takes the chosen side; the tile is drawn plain.
    EXPECT_EQ(sections[0].tiles[0].code, "10061000141308000000");
    EXPECT_EQ(sections[0].tiles[0].drawCode, "10061000001308000000");
    // Everything: group headings only where something under them is drawable.
    const auto& all = sections.back();
    EXPECT_TRUE(all.rows);
    // A heading may not come last, and the tile after it must lie deeper.
    for (std::size_t i = 0; i < all.tiles.size(); ++i)
        if (all.tiles[i].heading) {
            ASSERT_LT(i + 1, all.tiles.size());
            EXPECT_GT(all.tiles[i + 1].level, all.tiles[i].level) << all.tiles[i].title;
        }
}

TEST(Picker, SearchCountsAndSets) {
    SymbolPickerModel m("10031000141211000000", Standard::App6, catalogue(), nullptr);
    struct Case {
        const char* query;
        const char* heading;
    } cases[] = {{"vehicle", "First 48 results"}, {"field hospital", nullptr}, {"zzzzqq", nullptr}};
    // The order matters: the message checked after the loop belongs to the last query, the one
    // that finds nothing.
    for (const Case& c : cases) {
        m.setQuery(c.query);
        const auto s = m.sections();
        if (c.heading) {
            ASSERT_EQ(s.size(), 1u);
            EXPECT_EQ(s[0].heading, c.heading);
            EXPECT_EQ(s[0].tiles.size(), 48u);
        }
    }
    EXPECT_EQ(m.message(), "Nothing found. Try another word, or browse a symbol set.");
    EXPECT_EQ(resultsHeading(1), "1 result");
    EXPECT_EQ(resultsHeading(7), "7 results");
    // Choosing a set ends the search, so the picker goes back to browsing.
    m.setSet("11");
    EXPECT_TRUE(m.query().empty());

    // Set 60 is offered under MIL-STD-2525 and not under APP-6.
    auto has60 = [](const SymbolPickerModel& p) {
        const auto sets = p.sets();
        return std::any_of(sets.begin(), sets.end(), [](const PickerSet& s) { return s.code == "60"; });
    };
    EXPECT_FALSE(has60(SymbolPickerModel("", Standard::App6, catalogue(), nullptr)));
    EXPECT_TRUE(has60(SymbolPickerModel("", Standard::Std2525, catalogue(), nullptr)));
    EXPECT_EQ(SymbolPickerModel("", Standard::App6, nullptr, nullptr).message(), "Loading the symbols\u2026");
}
