/*
 * Turns typed text into a menu of results gathered from the registered sources. Each text change
 * starts a numbered query; the sources answer at once or later into a shared record, and the last
 * answer joins the parts and opens or refills the menu. Choosing a row, or pressing Enter, runs a
 * result after closing the menu and giving up the focus. `results_` is unset while a query waits,
 * which is how Enter knows to wait as well, and `closeMenu_` doubles as the sign that a menu is
 * open.
 */
#include "workspace/search_box.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QtDebug>

#include <memory>

#include "widgets/icons.h"
#include "widgets/menu_list.h"
#include "widgets/overlay_stack.h"
#include "widgets/theme.h"
#include "widgets/tips.h"

namespace corvane::board::ui {

SearchBox::SearchBox(OverlayStack* overlays, QWidget* parent) : QLineEdit(parent), overlays_(overlays) {
    setProperty("kind", "search");
    setPlaceholderText(QStringLiteral("Find a place, unit or grid ref"));
    setAccessibleName(QStringLiteral("Find a place, unit or grid reference"));
    setTip(this, QString(), QStringLiteral("/"));
    setProperty("corvaneOwnEscape", true);
    setMinimumWidth(200);
    setMaximumWidth(420);
    setClearButtonEnabled(true);
    addAction(icon(QStringLiteral("search"), colour::muted, 16), QLineEdit::LeadingPosition);
    leave_.setSingleShot(true);
    leave_.setInterval(kSearchLeaveMs);
    // Runs 120 ms after the focus left, when it is known where the focus ended up. Closing
    // straight from the focus-out event would take the list away just as Down moves the focus into
    // it.
    connect(&leave_, &QTimer::timeout, this, [this] {
        QWidget* f = QApplication::focusWidget();
        if (list_ && f && list_->isAncestorOf(f)) return;  // the focus went into the results
        if (!hasFocus()) closeResults();
    });
    // This signal also fires when code sets the text, so a query can run without the focus; its
    // results are then kept but not shown.
    connect(this, &QLineEdit::textChanged, this, &SearchBox::query);
}

void SearchBox::addSource(SearchSource source) {
    for (auto& s : sources_)
        if (s.id == source.id) {
            s = std::move(source);
            return;
        }
    // Inserts before the first source with a higher order, so equal orders keep their order of
    // arrival: with 10, 20, 20 present, a new 10 lands at index 1.
    auto at = std::find_if(sources_.begin(), sources_.end(), [&](const SearchSource& s) { return s.order > source.order; });
    sources_.insert(at, std::move(source));
}

bool SearchBox::resultsOpen() const { return static_cast<bool>(closeMenu_); }

void SearchBox::query(const QString& raw) {
    // The number goes up even for an empty query, so that answers still on their way for the old
    // text are dropped when they arrive.
    const int seq = ++sequence_;
    results_.reset();
    enterPending_ = false;
    const QString q = raw.trimmed();
    if (q.isEmpty()) {
        closeResults();
        return;
    }
    struct Gather {
        std::vector<std::vector<SearchResult>> parts;
        std::size_t waiting;
    };
    auto gather = std::make_shared<Gather>();
    gather->parts.resize(sources_.size());
    // The full count is set before any source is asked. With three sources, one that answers at
    // once brings it to 2 and cannot finish the query early.
    gather->waiting = sources_.size();
    auto finish = [this, seq, gather] {
        if (seq != sequence_) return;  // a newer query superseded this one
        std::vector<SearchResult> all;
        // Parts are joined by source position, not by time of arrival. With parts of 5 and 6
        // results, all 5 of the first and 3 of the second are kept.
        for (auto& part : gather->parts)
            for (auto& r : part)
                if (all.size() < kSearchResultLimit) all.push_back(std::move(r));
        results_ = std::move(all);
        if (hasFocus()) showResults();
        if (enterPending_) {
            enterPending_ = false;
            if (hasFocus() && !results_->empty()) runResult(0);
        }
    };
    if (sources_.empty()) {
        finish();
        return;
    }
    const auto sources = sources_;  // a source may register others while answering
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Each source counts once: a second answer, or an exception thrown after answering, must
        // not lower `waiting` again.
        auto answered = std::make_shared<bool>(false);
        SearchDone done = [gather, i, answered, finish, id = sources[i].id](std::vector<SearchResult> results, bool failed) {
            if (*answered) return;
            *answered = true;
            // A failed source leaves its part empty but still counts as answered, so the others'
            // results can show.
            if (failed) qWarning().noquote() << "Search source" << id << "failed";
            else gather->parts[i] = std::move(results);
            if (--gather->waiting == 0) finish();
        };
        try {
            // The later form wins when a source has both. A source with neither answers with
            // nothing, or `waiting` would never reach 0.
            if (sources[i].searchLater) sources[i].searchLater(q, done);
            else if (sources[i].search) done(sources[i].search(q), false);
            else done({}, false);
        } catch (const std::exception& e) {
            // The failure is logged here with its reason, so `done` gets false and does not log it
            // a second time. The handler below has no reason to give and leaves the logging to
            // `done`.
            qWarning().noquote() << "Search source" << sources[i].id << "failed" << e.what();
            done({}, false);
        } catch (...) {
            done({}, true);
        }
    }
}

void SearchBox::showResults() {
    if (!results_) return;
    std::vector<MenuRow> rows;
    if (results_->empty()) {
        rows.push_back(MenuRow::note(QStringLiteral(
            "Nothing found. Try a place (Millbrook), a unit (2 Pl), a grid ref (4530 3370) or describe a symbol (enemy tank platoon).")));
    }
    for (std::size_t i = 0; i < results_->size(); ++i) {
        const SearchResult& r = (*results_)[i];
        MenuRow row;
        row.icon = r.icon;
        row.picture = r.picture;
        row.label = r.title;
        row.detail = r.detail;
        row.boldLabel = true;
        row.choose = [this, i] { runResult(i); };
        rows.push_back(std::move(row));
    }
    // An open menu is refilled in place while the user types. Both checks are needed: `list_`
    // turns null when the list is destroyed, and `closeMenu_` is empty once the menu has been
    // closed.
    if (list_ && closeMenu_) {
        list_->setRows(std::move(rows));
        return;
    }
    auto* list = new MenuList;
    list->setRows(std::move(rows));
    list_ = list;
    MenuOptions options;
    options.label = QStringLiteral("Search results");
    options.matchWidth = true;
    options.minWidth = 300;
    // The focus stays in the box so that typing goes on, and because results are only shown while
    // the box has it.
    options.takeFocus = false;
    closeMenu_ = overlays_->openMenu(this, list, options);
    connect(list, &QObject::destroyed, this, [this] { closeMenu_ = {}; });
}

void SearchBox::closeResults() {
    // The call is run from a local, so it stays alive if destroying the list makes the handler in
    // `showResults` assign `closeMenu_` meanwhile.
    if (auto close = std::move(closeMenu_)) close();
    // A moved-from std::function has no guaranteed content, and `resultsOpen` relies on this one
    // being empty.
    closeMenu_ = {};
}

void SearchBox::runResult(std::size_t index) {
    // Rows of the previous query can still be on screen while a new one waits; choosing one then
    // finds no results and does nothing.
    if (!results_ || index >= results_->size()) return;
    // The action is copied out first, since it may change the text, which resets `results_` while
    // the action is still running.
    auto run = (*results_)[index].run;
    closeResults();
    clearFocus();
    if (run) run();
}

void SearchBox::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Escape:
            closeResults();
            clearFocus();
            return;
        case Qt::Key_Down:
            if (list_ && closeMenu_ && list_->itemCount() > 0) {
                list_->focusFirst();
                return;
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (text().trimmed().isEmpty()) return;
            if (results_) {
                if (!results_->empty()) runResult(0);
            } else {
                enterPending_ = true;  // run the first result once it arrives
            }
            return;
        default: break;
    }
    QLineEdit::keyPressEvent(e);
}

void SearchBox::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    leave_.start();
}

void SearchBox::paintEvent(QPaintEvent* e) {
    QLineEdit::paintEvent(e);
    QPainter p(this);
    if (!hasFocus() && text().isEmpty()) {
        // The key hint "/" at the right edge.
        QRect hint(width() - 26, (height() - 18) / 2, 18, 18);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour::line, 1));
        p.setBrush(colour::surface);
        p.drawRoundedRect(QRectF(hint).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setPen(colour::muted);
        p.setFont(uiFont(11, QFont::Medium));
        p.drawText(hint, Qt::AlignCenter, QStringLiteral("/"));
    }
}

}  // namespace corvane::board::ui
