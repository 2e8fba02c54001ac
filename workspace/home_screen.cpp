/*
 * Shows the saved boards as a grid of cards under a header with the main actions, and a footer
 * saying how they are stored. setBoards matches cards to the given list by board id, so a card
 * whose board is still listed keeps its widgets and is only refreshed. The ids then go into
 * order_, from which placeCards fills the grid, again whenever a resize changes the number of
 * columns. Clicks and menu rows leave through the HomeActions callbacks; the screen changes no
 * board itself, and a new title or a removed board shows with the next setBoards.
 */
#include "workspace/home_screen.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "widgets/icons.h"
#include "widgets/menu_list.h"
#include "widgets/overlay_stack.h"
#include "widgets/theme.h"
#include "widgets/tips.h"

namespace corvane::board::ui {

namespace {

// Used for the card's fixed width, the column count in resizeEvent and the room for the title, so
// a change here reaches all three.
constexpr int kCardWidth = 260;
// 260 * 224 / 320 = 182, so this has to follow kCardWidth.
constexpr int kThumbHeight = 182;  // 320 x 224 scaled to the card

// Adds an s for each number but one, so zero gives "0 marks"; it suits only nouns with a regular
// plural.
QString plural(int n, const char* one) {
    return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(one)).arg(n == 1 ? QString() : QStringLiteral("s"));
}

// The thumbnail, or a layers icon without one.
class Thumb : public QPushButton {
public:
    // Written directly by setBoards, which must call update() afterwards. A null image makes
    // paintEvent draw the icon instead.
    QImage image;
    explicit Thumb(QWidget* parent) : QPushButton(parent) {
        setFixedHeight(kThumbHeight);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // The sheet's own minimum height for buttons would otherwise win over the fixed height.
        setStyleSheet(
            QStringLiteral(
                "QPushButton { border: none; background: transparent; min-height: %1px; max-height: %1px; padding: 0; }")
                .arg(kThumbHeight));
    }

protected:
    // True only while the latest focus came by Tab or Shift+Tab. StrongFocus lets a click focus
    // the button too, and that should not draw the ring.
    bool keyboardFocus_ = false;
    void focusInEvent(QFocusEvent* e) override {
        keyboardFocus_ = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
        QPushButton::focusInEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // One pixel stays free at the left, top and right, and the corner radius is smaller by the
        // same pixel, so the picture's corners run parallel to an outer edge of metric::radius.
        QRectF r = QRectF(rect()).adjusted(1, 1, -1, 0);
        clip.addRoundedRect(r, metric::radius - 1, metric::radius - 1);
        p.setClipPath(clip);
        if (!image.isNull()) {
            // Scaled in device pixels to cover the whole button, so nothing is blurred on a dense
            // screen. A 400 x 400 image on a 260 x 182 button at ratio 2 becomes 520 x 520, which
            // counts as 260 x 260 once the ratio is set.
            QImage scaled = image.scaled(size() * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            scaled.setDevicePixelRatio(devicePixelRatioF());
            QSizeF s = scaled.deviceIndependentSize();
            // The side that is too long gets a negative offset, here (182 - 260) / 2 = -39, so the
            // middle shows and the clip cuts both ends evenly.
            p.drawImage(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), scaled);
        } else {
            p.fillRect(rect(), colour::sunken);
            paintIcon(p, QStringLiteral("layers"), QRectF(width() / 2.0 - 18, height() / 2.0 - 18, 36, 36), colour::faint);
        }
        // The 2 pixel pen runs one pixel inside the picture's shape, so the ring's outer edge
        // meets the picture's edge.
        if (hasFocus() && keyboardFocus_) {
            p.setClipping(false);
            p.setPen(QPen(colour::accent, 2));
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), metric::radius - 2, metric::radius - 2);
        }
    }
};

// Reads a JPEG kept as a base64 data URL. A missing preview, another prefix or bytes that do not
// decode all end in a null image, which the thumb shows as its icon.
QImage decodePreview(const std::optional<std::string>& preview) {
    if (!preview) return {};
    const std::string prefix = "data:image/jpeg;base64,";
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test that does not scan the long text.
    if (preview->rfind(prefix, 0) != 0) return {};
    QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(preview->substr(prefix.size())));
    QImage img;
    img.loadFromData(bytes, "JPEG");
    return img;
}

// The line edit laid over a card's title during a rename. Return, Enter and losing the focus
// commit, Escape cancels, and the first of these decides.
class CardRename : public QLineEdit {
public:
    std::function<void(bool commit)> finish;
    explicit CardRename(QWidget* parent) : QLineEdit(parent) { setProperty("corvaneOwnEscape", true); }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) return end(false);
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return end(true);
        QLineEdit::keyPressEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        end(true);
    }

private:
    // Set before finish runs, because finish moves the focus away and so brings a focusOutEvent
    // back into end. Without the flag an Escape would be followed by a commit.
    bool ended_ = false;
    void end(bool commit) {
        if (ended_) return;
        ended_ = true;
        if (finish) finish(commit);
    }
};

}  // namespace

// The time is turned into local time before the days are compared, since the day can differ:
// 2026-06-03T23:30:00Z is 4 Jun, 01:30, at UTC+2. The date of `now` is used as given, so it has to
// be local already.
QString cardDateText(const QString& modified, const QDateTime& now) {
    QDateTime t = QDateTime::fromString(modified, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(modified, Qt::ISODate);
    if (!t.isValid()) return {};
    t = t.toLocalTime();
    const QDate day = t.date();
    const QString hm = t.toString(QStringLiteral("HH:mm"));
    if (day == now.date()) return QStringLiteral("Today ") + hm;
    // addDays crosses month and year ends, so on 1 March this compares with the last day of
    // February. A date in the future falls through to the full form.
    if (day == now.date().addDays(-1)) return QStringLiteral("Yesterday ") + hm;
    // Fixed English names, so the text does not change with the system's language; month() counts
    // from 1, hence the minus 1 below.
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return QStringLiteral("%1 %2 %3").arg(day.day()).arg(QLatin1String(kMonths[day.month() - 1])).arg(day.year());
}

QString cardLine(const BoardSummary& s, const QDateTime& now) {
    // One arg call with three texts fills the places in a single pass, so a percent sign in an
    // inserted text could not be taken for a place.
    return QStringLiteral("%1 · %2 · %3")
        .arg(cardDateText(QString::fromStdString(s.modified), now), plural(s.items, "mark"), plural(s.phases, "phase"));
}

// The record of one board's card. It points to widgets that belong to the card's frame and frees
// none of them itself.
struct HomeScreen::Card {
    QWidget* widget;
    Thumb* thumb;
    QLabel* title;
    QLabel* line;
    QPushButton* more;
    QVBoxLayout* col;
    // Null unless a rename is open; startRename tests it so that a card gets no second field.
    QPointer<CardRename> rename;
    // The data of the last setBoards. Rename and the menu take the title from here, because the
    // label may hold a shortened one.
    BoardSummary summary;
};

// The cards' widgets sit in the grid and go with the screen; the records holding them are ours.
HomeScreen::~HomeScreen() {
    for (auto& [id, card] : cards_) delete card;
}

// Builds the parts that stay and leaves the grid and the footer empty until the first setBoards.
// `overlays` is kept as a plain pointer and used whenever a card's menu opens, so it has to stay
// valid until then.
HomeScreen::HomeScreen(OverlayStack* overlays, HomeActions actions, QWidget* parent)
    : QWidget(parent), overlays_(overlays), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("home"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* col = new QVBoxLayout(page);
    // The side margins of 48 are the 96 that resizeEvent takes off the width; change them
    // together.
    col->setContentsMargins(48, 36, 48, 28);
    col->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* logo = new QLabel(page);
    logo->setPixmap(icon(QStringLiteral("logo"), colour::accent, 40).pixmap(40, 40));
    header->addWidget(logo);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = new QLabel(QStringLiteral("Corvane"), page);
    name->setProperty("role", "display");
    auto* line = new QLabel(QStringLiteral("Digital darv for the map board"), page);
    line->setProperty("role", "muted");
    names->addWidget(name);
    names->addWidget(line);
    header->addLayout(names);
    header->addStretch(1);
    auto* openFile = new QPushButton(icon(QStringLiteral("open")), QStringLiteral("Open a file"), page);
    auto* newBoard = new QPushButton(icon(QStringLiteral("plus"), Qt::white), QStringLiteral("New board"), page);
    newBoard->setProperty("kind", "primary");
    for (auto* b : {openFile, newBoard}) b->setMinimumHeight(34);
    // The callbacks are optional: a button whose action was left empty does nothing.
    connect(openFile, &QPushButton::clicked, this, [this] {
        if (actions_.openFile) actions_.openFile();
    });
    connect(newBoard, &QPushButton::clicked, this, [this] {
        if (actions_.newBoard) actions_.newBoard();
    });
    header->addWidget(openFile);
    header->addWidget(newBoard);
    col->addLayout(header);

    auto* rule = new QFrame(page);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(css(colour::line)));
    col->addWidget(rule);

    auto* headingRow = new QHBoxLayout;
    auto* heading = new QLabel(QStringLiteral("Boards"), page);
    heading->setProperty("role", "title");
    headingRow->addWidget(heading);
    headingRow->addStretch(1);
    auto* examples = new QPushButton(icon(QStringLiteral("book")), QStringLiteral("Example boards"), page);
    examples->setProperty("kind", "ghost");
    connect(examples, &QPushButton::clicked, this, [this] {
        if (actions_.examples) actions_.examples();
    });
    headingRow->addWidget(examples);
    col->addLayout(headingRow);

    empty_ = new QLabel(QStringLiteral("No boards yet."), page);
    empty_->setProperty("role", "muted");
    col->addWidget(empty_);
    grid_ = new QGridLayout;
    // This gap is the 18 in the column count of resizeEvent.
    grid_->setHorizontalSpacing(18);
    grid_->setVerticalSpacing(18);
    col->addLayout(grid_);
    // Takes the spare height, so the cards stay at the top and the footer at the bottom.
    col->addStretch(1);

    auto* foot = new QHBoxLayout;
    foot->setSpacing(6);
    footerIcon_ = new QLabel(page);
    footer_ = new QLabel(page);
    footer_->setProperty("role", "small");
    foot->addWidget(footerIcon_);
    foot->addWidget(footer_);
    foot->addStretch(1);
    col->addLayout(foot);
    scroll->setWidget(page);
    outer->addWidget(scroll);
}

// The thumb is the button that opens the board. The pointer holds only until a setBoards call that
// no longer lists the id.
QWidget* HomeScreen::openButton(const std::string& id) const {
    auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : it->second->thumb;
}

// Works in three steps: drop the cards of boards that are gone, create or refresh one card for
// each summary, then take over the order and lay the cards out.
void HomeScreen::setBoards(const std::vector<BoardSummary>& boards, bool temporaryStorage) {
    std::vector<std::string> order;
    for (auto& s : boards) order.push_back(s.id);
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (std::find(order.begin(), order.end(), it->first) == order.end()) {
            it->second->widget->deleteLater();
            delete it->second;
            // erase returns the next entry, so the loop steps on by itself only when nothing was
            // removed.
            it = cards_.erase(it);
        } else {
            ++it;
        }
    }
    for (const BoardSummary& s : boards) {
        Card* card;
        if (auto f = cards_.find(s.id); f != cards_.end()) {
            card = f->second;
        } else {
            card = new Card;
            // Made without a parent; adding it to the grid in placeCards makes it a child of the
            // page.
            card->widget = new QFrame;
            card->widget->setObjectName(QStringLiteral("card"));
            card->widget->setAttribute(Qt::WA_StyledBackground);
            card->widget->setFixedWidth(kCardWidth);
            card->col = new QVBoxLayout(card->widget);
            card->col->setContentsMargins(0, 0, 0, 10);
            card->col->setSpacing(4);
            card->thumb = new Thumb(card->widget);
            card->col->addWidget(card->thumb);
            auto* row = new QHBoxLayout;
            row->setContentsMargins(12, 4, 6, 0);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            card->title = new QLabel(card->widget);
            card->title->setTextFormat(Qt::PlainText);
            card->title->setStyleSheet(QStringLiteral("font-weight: 600;"));
            card->line = new QLabel(card->widget);
            card->line->setTextFormat(Qt::PlainText);
            card->line->setProperty("role", "small");
            texts->addWidget(card->title);
            texts->addWidget(card->line);
            row->addLayout(texts, 1);
            card->more = new QPushButton(card->widget);
            card->more->setProperty("kind", "ghost");
            card->more->setIcon(icon(QStringLiteral("more"), colour::muted));
            card->more->setFixedSize(30, 30);
            row->addWidget(card->more, 0, Qt::AlignTop);
            card->col->addLayout(row);
            // The click handlers outlive this loop and the caller's list, so they hold their own
            // copy of the id.
            const std::string id = s.id;
            connect(card->thumb, &QPushButton::clicked, this, [this, id] {
                if (actions_.open) actions_.open(id);
            });
            connect(card->more, &QPushButton::clicked, this, [this, id, card] { openMore(id, card->more); });
            cards_[s.id] = card;
        }
        // New and kept cards meet here. Whatever can change about a board has to be set below, not
        // where the card is created.
        card->summary = s;
        const QString title = QString::fromStdString(s.title);
        card->thumb->image = decodePreview(s.preview);
        card->thumb->setAccessibleName(QStringLiteral("Open %1").arg(title));
        setTip(card->thumb, QStringLiteral("Open %1").arg(title));
        card->thumb->update();
        QFontMetrics fm(card->title->font());
        // Leaves 200 pixels for the title: the row's margins of 12 and 6 and the button of 30 take
        // 48 of the 60, the rest is slack. The full title stays in the tip and the accessible
        // names.
        card->title->setText(fm.elidedText(title, Qt::ElideRight, kCardWidth - 60));
        card->title->setToolTip(QString());
        card->line->setText(cardLine(s));
        card->more->setAccessibleName(QStringLiteral("More for %1").arg(title));
        setTip(card->more, QStringLiteral("More for %1").arg(title));
    }
    // Has to come before placeCards, and after the loop above, which made sure that each id has a
    // card.
    order_ = std::move(order);
    empty_->setVisible(boards.empty());
    if (temporaryStorage) {
        footer_->setText(QStringLiteral("Temporary storage. Export your boards before closing."));
        footer_->setStyleSheet(QStringLiteral("color: %1; font-weight: 500;").arg(css(colour::danger)));
        footerIcon_->setPixmap(icon(QStringLiteral("info"), colour::danger, 14).pixmap(14, 14));
        footer_->setAccessibleDescription(QStringLiteral("alert"));
    } else {
        footer_->setText(QStringLiteral("Boards are kept on this device."));
        footer_->setStyleSheet(QString());
        footerIcon_->setPixmap(icon(QStringLiteral("tick"), colour::ok, 14).pixmap(14, 14));
    }
    placeCards();
}

// Takes the cards out of the grid and puts them back row by row; with 3 columns the card at index
// 4 lands in row 1, column 1. Each id in order_ must have a card, since cards_[id] would add a
// null entry for an unknown one.
void HomeScreen::placeCards() {
    for (const std::string& id : order_) grid_->removeWidget(cards_[id]->widget);
    int i = 0;
    for (const std::string& id : order_) {
        grid_->addWidget(cards_[id]->widget, i / columns_, i % columns_, Qt::AlignLeft | Qt::AlignTop);
        // A child added to a parent that is already visible stays hidden until it is shown.
        cards_[id]->widget->show();
        ++i;
    }
    // The empty column after the last one takes the spare width, which keeps the cards together at
    // the left.
    grid_->setColumnStretch(columns_, 1);
}

void HomeScreen::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // n cards need 260 n + 18 (n - 1) pixels, so one extra gap is added before dividing by 278. A
    // width of 1000 gives 922 / 278 = 3 columns. At least 1 is kept, as placeCards divides by this
    // number.
    int columns = std::max(1, (width() - 96 + 18) / (kCardWidth + 18));
    if (columns != columns_) {
        // The old spare column may now hold cards; going from 3 to 5 columns, column 3 would keep
        // its stretch and open a gap in the row.
        grid_->setColumnStretch(columns_, 0);
        columns_ = columns;
        placeCards();
    }
}

// Does nothing for an unknown id or while this card is already being renamed.
void HomeScreen::startRename(const std::string& id) {
    auto it = cards_.find(id);
    if (it == cards_.end() || it->second->rename) return;
    Card* card = it->second;
    auto* field = new CardRename(card->widget);
    field->setAccessibleName(QStringLiteral("Board name"));
    field->setMaxLength(60);
    field->setText(QString::fromStdString(card->summary.title));
    card->rename = field;
    auto* parentLayout = static_cast<QBoxLayout*>(card->title->parentWidget()->layout());
    (void)parentLayout;
    // A hidden label keeps its last geometry, which places the field below.
    card->title->hide();
    // Shown where the title stands.
    field->setGeometry(card->title->geometry().adjusted(-6, -4, 40, 4));
    field->show();
    field->raise();
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    // Puts the card back in order and calls the rename action last. The text is handed on as
    // typed, so an empty or unchanged name is for the action to deal with.
    field->finish = [this, id, card, field](bool commit) {
        const QString text = field->text();
        card->title->show();
        card->rename = nullptr;
        // Deleted later, because this runs inside the field's own key or focus handler.
        field->deleteLater();
        card->more->setFocus(Qt::OtherFocusReason);
        if (commit && actions_.rename) actions_.rename(id, text);
    };
}

void HomeScreen::openMore(const std::string& id, QWidget* anchor) {
    auto it = cards_.find(id);
    if (it == cards_.end()) return;
    const QString title = QString::fromStdString(it->second->summary.title);
    // The rows must exist before the menu opens, but the function they run first is what openMenu
    // returns. They share this holder, which is filled at the end, and a row chosen later finds
    // the function in it.
    auto holder = std::make_shared<std::function<void()>>();
    auto act = [holder](std::function<void()> f) {
        return [holder, f] {
            if (*holder) (*holder)();
            f();
        };
    };
    std::vector<MenuRow> rows;
    auto add = [&](const QString& ic, const QString& label, std::function<void()> f) {
        MenuRow r;
        r.icon = ic;
        r.label = label;
        r.choose = act(std::move(f));
        rows.push_back(std::move(r));
    };
    // Opens the field on a later turn of the event loop, after the menu has dealt with the choice,
    // because a field that loses the focus ends its rename. With `this` as context the timer
    // lapses if the screen is destroyed.
    add(QStringLiteral("edit"), QStringLiteral("Rename"),
        [this, id] { QTimer::singleShot(0, this, [this, id] { startRename(id); }); });
    add(QStringLiteral("copy"), QStringLiteral("Duplicate"), [this, id] {
        if (actions_.duplicate) actions_.duplicate(id);
    });
    add(QStringLiteral("export"), QStringLiteral("Export board file"), [this, id] {
        if (actions_.exportFile) actions_.exportFile(id);
    });
    rows.push_back(MenuRow::separator());
    add(QStringLiteral("trash"), QStringLiteral("Delete"), [this, id] {
        if (actions_.remove) actions_.remove(id);
    });
    auto* list = new MenuList;
    list->setRows(std::move(rows));
    MenuOptions o;
    o.label = QStringLiteral("More for %1").arg(title);
    o.alignRight = true;
    o.minWidth = 210;
    *holder = overlays_->openMenu(anchor, list, o);
}

}  // namespace corvane::board::ui
