/*
 * Runs parseColour over a table of CSS texts and compares each result with an expected Colour, or
 * with nullopt where the text must be refused. Red, green and blue are on a 0 to 255 scale and may
 * be fractional, while alpha runs from 0 to 1.
 */
#include "core/css_colour.h"

#include <gtest/gtest.h>

#include <optional>

using corvane::css::Colour;
using corvane::css::parseColour;

// The one reader behind map styles and board colours: every form either side wrote before must
// still read, and nothing that is not a colour may pass as one.
TEST(CssColour, FormsAndRefusals) {
    // Out-of-range channels clamp rather than fail: rgb(300,-4,2) reads as 255, 0, 2. A hue of
    // -240 wraps to 120, so it gives the same green.
    struct Case {
        const char* text;
        std::optional<Colour> want;
    } cases[] = {
        {"#abc", Colour{170, 187, 204, 1}},
        {"#11223380", Colour{17, 34, 51, 128 / 255.0}},
        {"  #FFF  ", Colour{255, 255, 255, 1}},
        {"rgba(0, 0, 255, 0.5)", Colour{0, 0, 255, 0.5}},
        {"RGB(100%,0%,50%)", Colour{255, 0, 127.5, 1}},
        {"rgb(300,-4,2)", Colour{255, 0, 2, 1}},
        {"rgba(1,2,3/50%)", Colour{1, 2, 3, 0.5}},
        {"hsl(120, 100%, 50%)", Colour{0, 255, 0, 1}},
        {"hsla(-240,100%,50%,0.25)", Colour{0, 255, 0, 0.25}},
        {"Transparent", Colour{0, 0, 0, 0}},
        {"darkgrey", Colour{169, 169, 169, 1}},
        {"#12345", std::nullopt},
        {"#ggg", std::nullopt},
        {"rgb(1,2)", std::nullopt},
        {"rgb(inf,0,0)", std::nullopt},
        {"rgb(0x10,0,0)", std::nullopt},
        {"url(#a)", std::nullopt},
        {"var(--x)", std::nullopt},
        {"", std::nullopt},
        {"notacolour", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = parseColour(c.text);
        // ASSERT leaves the test on a mismatch, so further down both optionals are set or both are
        // empty.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (!got) continue;
        EXPECT_NEAR(got->r, c.want->r, 0.01) << c.text;
        EXPECT_NEAR(got->g, c.want->g, 0.01) << c.text;
        EXPECT_NEAR(got->b, c.want->b, 0.01) << c.text;
        EXPECT_NEAR(got->a, c.want->a, 1e-9) << c.text;
    }
}
