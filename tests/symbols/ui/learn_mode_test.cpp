/*
 * Plays a practice deck through two passes: cards put aside make up the next deck, and a pass with
 * none put aside brings back the full eight.
 */
#include "symbols/ui/learn_mode.h"

#include <gtest/gtest.h>

using namespace corvane::symbols::ui;

TEST(LearnDeck, ThreeMissedOfEightThenASecondPass) {
    LearnDeck deck(practiceCodes(), true);
    EXPECT_EQ(deck.note(), "Practice symbols · 1 of 8");
    for (int i = 0; i < 8; ++i) {
        deck.showAnswer();
        // Three of the eight cards are put aside, which leaves 5 recognised.
        if (i == 1 || i == 4 || i == 6) deck.reviewLater();
        else deck.knewIt();
    }
    ASSERT_TRUE(deck.finished());
    EXPECT_EQ(deck.summary(), "5 of 8 recognised");
    deck.again();
    EXPECT_EQ(deck.deck(), (std::vector<std::string>{practiceCodes()[1], practiceCodes()[4], practiceCodes()[6]}));
    for (int i = 0; i < 3; ++i) deck.knewIt();
    EXPECT_EQ(deck.summary(), "3 of 3 recognised");
    deck.again();  // "Practise again": the deck taken at opening
    EXPECT_EQ(deck.deck().size(), 8u);
}
