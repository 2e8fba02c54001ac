#pragma once
// Learn mode: a flash-card drill over the symbols of the open board's shown darvs, or over a
// fixed practice set when those show no units.

#include <QImage>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "board/board.h"
#include "symbols/sidc.h"

namespace corvane::symbols::ui {

using board::Board;


// The eight practice codes: friendly, hostile, neutral and unknown infantry platoons, a friendly
// medical section, engineer platoon, logistics company and reconnaissance battalion headquarters.
const std::vector<std::string>& practiceCodes();

// The drill's state, apart from any widget.
class LearnDeck {
public:
    // The codes of units on shown darvs, in item order, each once; the practice set when none.
    explicit LearnDeck(const Board& board);
    LearnDeck(std::vector<std::string> codes, bool practice);

    bool practice() const { return practice_; }
    const std::vector<std::string>& deck() const { return deck_; }
    int index() const { return index_; }
    bool answerShown() const { return answerShown_; }
    bool finished() const { return index_ >= static_cast<int>(deck_.size()); }
    const std::string& current() const { return deck_[static_cast<std::size_t>(index_)]; }
    const std::vector<std::string>& missed() const { return missed_; }
    // "Practice symbols · 3 of 8" or "Visible darvs · 1 of 2".
    std::string note() const;
    // "{recognised} of {total} recognised".
    std::string summary() const;
    bool hasMissed() const { return !missed_.empty(); }

    void showAnswer() { answerShown_ = true; }
    void knewIt();
    void reviewLater();
    // At the end: the missed codes when there are any ("Review missed symbols"), else the deck
    // taken at opening ("Practise again").
    void again();

private:
    std::vector<std::string> start_;
    std::vector<std::string> deck_;
    std::vector<std::string> missed_;
    bool practice_ = false;
    int index_ = 0;
    bool answerShown_ = false;
    void next();
};

// The pictures of symbols at a size in pixels under a standard; a null image draws the
// placeholder.
using SymbolImages = std::function<QImage(const std::string& code, int size, symbols::Standard standard)>;
void setLearnSymbolImages(SymbolImages images);
// The standard cards are drawn and explained in; open cards redraw when it changes.
void setLearnStandard(symbols::Standard standard);
symbols::Standard learnStandard();

QWidget* learnModeDialog(const Board& board);

}  // namespace corvane::symbols::ui
