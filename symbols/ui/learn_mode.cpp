/*
 * Runs a set of flash cards that teach reading symbols, taken from the units visible on a board or
 * from a fixed practice list. LearnDeck holds the progress: the cards, the position, whether the
 * answer shows and which cards were missed. LearnView draws the current state of the deck, and
 * each button first changes the deck and then rebuilds the whole card from it. The picture source
 * and the standard are shared by all cards, and a list of open views lets a change of standard
 * redraw them.
 */
#include "symbols/ui/learn_mode.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "widgets/overlay_stack.h"
#include "widgets/theme.h"
#include "symbols/catalogue.h"
#include "symbols/explain.h"

namespace corvane::symbols::ui {

using namespace corvane::board;
using namespace corvane::board::ui;


namespace {

// The shared state sits in function-local statics, so each is made on first use, whatever the
// order in which other globals are set up.
SymbolImages& images() {
    static SymbolImages i;
    return i;
}

symbols::Standard& standard() {
    static symbols::Standard s = symbols::Standard::App6;
    return s;
}

class LearnView;
// The open cards, redrawn when the standard changes.
std::vector<LearnView*>& openViews() {
    // These pointers do not own the views. Each LearnView adds itself when made and removes itself
    // when destroyed, which keeps the list free of dangling entries.
    static std::vector<LearnView*> v;
    return v;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// An unknown darv counts as hidden. A known one is hidden only by an "on" that is the boolean
// false; a missing or non-boolean "on" counts as shown.
bool darvShown(const Board& board, std::string_view darvId) {
    const json::Value* d = findDarv(board, darvId);
    if (!d) return false;
    const json::Value* on = d->find("on");
    return !on || !on->isBool() || on->asBool();
}

constexpr int kPictureSize = 118;

}  // namespace

const std::vector<std::string>& practiceCodes() {
    // The first four codes differ only in their fourth digit, so the learner sees what that digit
    // alone changes; the later ones vary other digits.
    static const std::vector<std::string> codes = {
        "10031000141211000000", "10061000141211000000", "10041000141211000000", "10011000141211000000",
        "10031000131613000000", "10031000141407000000", "10031000151634000000", "10031002161213000000",
    };
    return codes;
}

LearnDeck::LearnDeck(const Board& board) {
    std::vector<std::string> codes;
    for (const json::Value& item : BoardView(board).items()) {
        if (!isUnit(item)) continue;
        UnitView u(item);
        if (!darvShown(board, u.darv())) continue;
        std::string code(u.sidc());
        // Each code is asked once however many units carry it, in the order of first appearance on
        // the board. Units without a code are passed over.
        if (code.empty() || std::find(codes.begin(), codes.end(), code) != codes.end()) continue;
        codes.push_back(std::move(code));
    }
    // With no visible unit to ask about, the deck falls back to the practice list, so a deck made
    // from a board is not empty.
    practice_ = codes.empty();
    start_ = practice_ ? practiceCodes() : codes;
    deck_ = start_;
}

// Members are set up in the order of their declaration, not of this list: start_ has to be
// declared before deck_, or it would copy a vector already moved from.
LearnDeck::LearnDeck(std::vector<std::string> codes, bool practice)
    : start_(codes), deck_(std::move(codes)), practice_(practice) {}

std::string LearnDeck::note() const {
    return std::string(practice_ ? "Practice symbols" : "Visible darvs") + " · " + std::to_string(index_ + 1) + " of " +
           std::to_string(deck_.size());
}

std::string LearnDeck::summary() const {
    const std::size_t total = deck_.size();
    // A card enters missed_ at most once per round, because reviewLater moves on at once, so the
    // subtraction cannot go below zero: 8 cards with 2 missed give "6 of 8 recognised".
    return std::to_string(total - missed_.size()) + " of " + std::to_string(total) + " recognised";
}

void LearnDeck::next() {
    ++index_;
    // The next card has to open with its question, not with the answer still uncovered from the
    // last one.
    answerShown_ = false;
}

void LearnDeck::knewIt() {
    if (!finished()) next();
}

void LearnDeck::reviewLater() {
    if (finished()) return;
    // current() must be read before next(), which moves the position on to another card.
    missed_.push_back(current());
    next();
}

void LearnDeck::again() {
    // After 8 cards with 2 missed, the next round holds just those 2. If both are then known,
    // missed_ is empty and the round after goes back to all 8 from start_.
    deck_ = missed_.empty() ? start_ : missed_;
    missed_.clear();
    index_ = 0;
    answerShown_ = false;
}

void setLearnSymbolImages(SymbolImages i) { images() = std::move(i); }

symbols::Standard learnStandard() { return standard(); }

namespace {

// The symbol picture, or a placeholder frame while symbols cannot be drawn.
class SymbolView : public QWidget {
public:
    std::string code;
    // The widget is 142 by 118, so a picture 118 wide is centred with 12 to spare on each side.
    explicit SymbolView(QWidget* parent) : QWidget(parent) { setFixedSize(kPictureSize + 24, kPictureSize); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Both the picture source and the standard are read at paint time. An unset source gives a
        // null image, as does one that cannot draw yet, and the dashed frame below takes its
        // place.
        QImage img = images() ? images()(code, kPictureSize, standard()) : QImage();
        if (!img.isNull()) {
            // The logical size is used because on a high-density screen the image has more pixels
            // than the widget has units, and centring by pixels would put it off the middle.
            QSizeF s = img.deviceIndependentSize();
            p.drawImage(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), img);
            return;
        }
        QRectF frame(width() / 2.0 - 45, height() / 2.0 - 30, 90, 60);
        p.setPen(QPen(colour::faint, 2, Qt::DashLine));
        p.drawRect(frame);
        p.setPen(colour::muted);
        p.setFont(uiFont(12));
        p.drawText(frame, Qt::AlignCenter, QStringLiteral("?"));
    }
};

class LearnView : public QWidget {
public:
    explicit LearnView(const Board& board) : deck_(board) {
        setAccessibleName(QStringLiteral("Learn mode"));
        outer_ = new QVBoxLayout(this);
        outer_->setContentsMargins(0, 0, 0, 0);
        setMinimumHeight(360);
        openViews().push_back(this);
        // The view is not visible yet, so this first build leaves the focus alone.
        build();
    }
    ~LearnView() override { std::erase(openViews(), this); }

    // Redraws the card in the current standard. The focus moves to the new card's button only
    // when it was on this card: the settings dialog may be open above.
    void restyle() { build(isAncestorOf(QApplication::focusWidget())); }

private:
    LearnDeck deck_;
    QVBoxLayout* outer_;
    // Clears itself if the sheet is destroyed elsewhere, so replaceSheet does not touch a dead
    // widget. col_ is a plain pointer into the current sheet and is valid only as long as that
    // sheet.
    QPointer<QWidget> sheet_;
    QVBoxLayout* col_ = nullptr;

    QLabel* text(const QString& t, const char* role = nullptr) {
        auto* l = new QLabel(sheet_);
        // Catalogue texts and codes are shown literally; with automatic detection, text that looks
        // like markup would be rendered as such.
        l->setTextFormat(Qt::PlainText);
        l->setText(t);
        l->setWordWrap(true);
        if (role) l->setProperty("role", role);
        return l;
    }

    QPushButton* primary(const QString& label, std::function<void()> f) {
        auto* b = new QPushButton(label, sheet_);
        b->setProperty("kind", "primary");
        b->setMinimumHeight(34);
        b->setProperty(kAutofocus, true);
        // The order matters: f changes the deck and build then draws from it. f is copied into the
        // connection, since the parameter is gone by the time of the click.
        connect(b, &QPushButton::clicked, this, [this, f] {
            f();
            build();
        });
        return b;
    }

    // Every card is drawn on a sheet of its own, and the sheet goes as a whole when the card
    // changes: nested rows of an answer left behind would stay painted under the next card.
    void replaceSheet() {
        if (sheet_) {
            sheet_->hide();
            // Deletion waits for the event loop, because a click on a button of this very sheet
            // leads here and its handler is still running. Hiding it first takes it off the screen
            // at once.
            sheet_->deleteLater();
        }
        sheet_ = new QWidget(this);
        col_ = new QVBoxLayout(sheet_);
        col_->setContentsMargins(0, 0, 0, 0);
        col_->setSpacing(10);
        outer_->addWidget(sheet_, 1);
    }

    // Draws one of three states: the summary after the last card, the question, or the answer.
    // Each branch picks the button that should get the focus.
    void build(bool takeFocus = true) {
        replaceSheet();
        QWidget* focus = nullptr;
        if (deck_.finished()) {
            auto* summary = text(q(deck_.summary()), "title");
            summary->setAlignment(Qt::AlignCenter);
            col_->addStretch(1);
            col_->addWidget(summary);
            col_->addStretch(1);
            auto* row = new QHBoxLayout;
            row->addStretch(1);
            auto* b = primary(deck_.hasMissed() ? QStringLiteral("Review missed symbols") : QStringLiteral("Practise again"),
                              [this] { deck_.again(); });
            row->addWidget(b);
            row->addStretch(1);
            col_->addLayout(row);
            focus = b;
        } else {
            col_->addWidget(text(q(deck_.note()), "small"));
            auto* pic = new SymbolView(sheet_);
            pic->code = deck_.current();
            col_->addWidget(pic, 0, Qt::AlignHCenter);
            if (!deck_.answerShown()) {
                auto* question = text(QStringLiteral("What do the frame, icon and marks tell you?"));
                question->setAlignment(Qt::AlignCenter);
                col_->addWidget(question);
                col_->addStretch(1);
                auto* row = new QHBoxLayout;
                row->addStretch(1);
                auto* b = primary(QStringLiteral("Show answer"), [this] { deck_.showAnswer(); });
                row->addWidget(b);
                row->addStretch(1);
                col_->addLayout(row);
                focus = b;
            } else {
                // Kept in a local so that the catalogue stays alive while its raw pointer is in
                // use.
                const auto catalogue = symbols::currentCatalogue();
                symbols::ReadingGuide guide = symbols::readingGuide({deck_.current(), {}}, catalogue.get(), standard());
                auto* title = text(q(guide.title));
                title->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 14px;"));
                col_->addWidget(title);
                if (!guide.does.empty()) col_->addWidget(text(q(guide.does), "muted"));
                for (const symbols::GuideRow& part : guide.parts) {
                    auto* line = new QHBoxLayout;
                    line->setSpacing(10);
                    auto* key = text(q(part.key));
                    key->setStyleSheet(QStringLiteral("font-weight: 600;"));
                    key->setFixedWidth(92);
                    auto* texts = new QVBoxLayout;
                    texts->setSpacing(0);
                    texts->addWidget(text(q(part.value)));
                    if (!part.meaning.empty()) texts->addWidget(text(q(part.meaning), "small"));
                    line->addWidget(key, 0, Qt::AlignTop);
                    line->addLayout(texts, 1);
                    col_->addLayout(line);
                }
                auto* code = text(q(deck_.current()), "small");
                code->setTextInteractionFlags(Qt::TextSelectableByMouse);
                col_->addWidget(code);
                col_->addStretch(1);
                auto* row = new QHBoxLayout;
                row->addStretch(1);
                // Not made with primary(), so it lacks the autofocus mark and the main button
                // style; for the same reason it must call build() itself after changing the deck.
                auto* later = new QPushButton(QStringLiteral("Review later"), sheet_);
                later->setMinimumHeight(34);
                connect(later, &QPushButton::clicked, this, [this] {
                    deck_.reviewLater();
                    build();
                });
                row->addWidget(later);
                auto* knew = primary(QStringLiteral("I knew it"), [this] { deck_.knewIt(); });
                row->addWidget(knew);
                col_->addLayout(row);
                focus = knew;
            }
        }
        // Widgets added to a parent already on screen stay hidden until shown, and a hidden button
        // cannot take the focus, so this comes before setFocus.
        sheet_->show();
        if (takeFocus && focus && isVisible()) focus->setFocus(Qt::OtherFocusReason);
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
};

}  // namespace

// The view is made without a parent, so the caller takes ownership.
QWidget* learnModeDialog(const Board& board) { return new LearnView(board); }

void setLearnStandard(symbols::Standard s) {
    if (s == standard()) return;
    // Set before the loop because each rebuild reads it. Rebuilding must not open or close a view,
    // since that would change the list being walked; the decks keep their position and answer
    // state.
    standard() = s;
    for (LearnView* v : openViews()) v->restyle();
}

}  // namespace corvane::symbols::ui
