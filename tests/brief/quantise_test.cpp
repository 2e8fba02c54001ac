/*
 * Checks that a picture is reduced to a palette and that each pixel is mapped to an entry of it.
 * The tests chain buildPalette and mapToPalette, then turn the indexes back into colours and
 * compare them with the source pixels. Small pictures must come back exactly, large ones within a
 * set colour distance.
 */
#include "brief/quantise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace corvane::brief {
namespace {

// Packs an opaque pixel with red in bits 16 to 23. Channels must lie in 0 to 255, or they would
// spill into their neighbours.
std::uint32_t rgb(int r, int g, int b) { return 0xff000000u | (unsigned(r) << 16) | (unsigned(g) << 8) | unsigned(b); }

TEST(Quantiser, KeepsTheExactColoursOfASmallPicture) {
    const std::vector<std::uint32_t> px{rgb(255, 255, 255), rgb(35, 92, 202), rgb(255, 255, 255), rgb(21, 23, 25)};
    const auto pal = buildPalette(px.data(), px.size());
    // Four pixels but three colours: the repeated white takes one entry.
    ASSERT_EQ(pal.size(), 3u);
    const auto idx = mapToPalette(px.data(), px.size(), pal);
    for (std::size_t i = 0; i < px.size(); ++i) {
        const Rgb c = pal[idx[i]];
        EXPECT_EQ(rgb(c.r, c.g, c.b), px[i]);
    }
}

TEST(Quantiser, ReducesAPictureOfManyColoursToAFaithfulPalette) {
    // A 64 x 64 gradient: 4096 distinct colours, plus a small block of one strong colour that a
    // poor quantiser would average away.
    std::vector<std::uint32_t> px;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) px.push_back(rgb(x * 4, y * 4, (x + y) * 2));
    // These are 40 of 4136 pixels, about 1%. The gradient has a blue of only about 64 where red
    // and green are similar, so no neighbour can stand in for this colour.
    for (int i = 0; i < 40; ++i) px.push_back(rgb(35, 92, 202));
    const auto pal = buildPalette(px.data(), px.size());
    ASSERT_LE(pal.size(), 256u);
    ASSERT_GE(pal.size(), 200u);
    // A repeated entry would waste a palette slot.
    std::set<std::uint32_t> distinct;
    for (auto c : pal) distinct.insert(rgb(c.r, c.g, c.b));
    EXPECT_EQ(distinct.size(), pal.size());
    const auto idx = mapToPalette(px.data(), px.size(), pal);
    double worst = 0, sum = 0;
    for (std::size_t i = 0; i < px.size(); ++i) {
        const Rgb c = pal[idx[i]];
        const double dr = double((px[i] >> 16) & 0xff) - c.r, dg = double((px[i] >> 8) & 0xff) - c.g,
                     db = double(px[i] & 0xff) - c.b;
        const double d = std::sqrt(dr * dr + dg * dg + db * db);
        worst = std::max(worst, d);
        sum += d;
    }
    EXPECT_LT(sum / double(px.size()), 12.0);
    EXPECT_LT(worst, 40.0);
    // The block was added last, so the last index belongs to it.
    const Rgb blue = pal[idx.back()];
    EXPECT_NEAR(blue.r, 35, 12);
    EXPECT_NEAR(blue.g, 92, 12);
    EXPECT_NEAR(blue.b, 202, 12);
}

TEST(Quantiser, EmptyAndTinyLimits) {
    // Even without pixels the palette has one entry.
    EXPECT_EQ(buildPalette(nullptr, 0).size(), 1u);
    std::vector<std::uint32_t> px{rgb(0, 0, 0), rgb(255, 255, 255), rgb(250, 250, 250)};
    const auto two = buildPalette(px.data(), px.size(), 2);
    EXPECT_EQ(two.size(), 2u);
    const auto idx = mapToPalette(px.data(), px.size(), two);
    // With two entries, black keeps its own and the two near-whites, 255 and 250, have to share
    // the other.
    EXPECT_NE(idx[0], idx[1]);
    EXPECT_EQ(idx[1], idx[2]);
}

}  // namespace
}  // namespace corvane::brief
