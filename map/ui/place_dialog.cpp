/*
 * Builds a panel that turns typed text into a list of places and reports the one picked. Each text
 * change goes through query(), which answers at once for short text and typed positions, or hands
 * a name to a pool thread and takes the outcome back on the UI thread. Either way show() replaces
 * the stored results, the status line and the rows together. A click on a row, or Enter in the
 * field, ends in choose(), which calls the owner's callbacks. The widget is created without a
 * parent, so the caller has to take it over.
 */
#include "map/ui/place_dialog.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "map/gazetteer.h"
#include "widgets/icons.h"
#include "widgets/theme.h"

namespace corvane::map::ui {

namespace theme = corvane::board::ui;

QString placeResultLine(const PlaceResult& r) {
    // The position is stored longitude first and printed latitude first: with no detail, {2.3522,
    // 48.8566} reads "Place · 48.8566, 2.3522".
    const QString detail = QString::fromStdString(r.detail.empty() ? std::string("Place") : r.detail);
    return detail + QStringLiteral(" \u00b7 ") + QString::fromStdString(geo::toFixed(r.at[1], 4)) + QStringLiteral(", ") +
           QString::fromStdString(geo::toFixed(r.at[0], 4));
}

namespace {

class PlaceDialog : public QWidget {
public:
    explicit PlaceDialog(PlaceDialogActions actions) : actions_(std::move(actions)) {
        setObjectName(QStringLiteral("placeDialog"));
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(10);
        auto* label = new QLabel(QStringLiteral("Place or coordinates"), this);
        label->setProperty("role", "muted");
        col->addWidget(label);
        field_ = new QLineEdit(this);
        field_->setObjectName(QStringLiteral("placeField"));
        field_->setPlaceholderText(QStringLiteral("Town, city, grid reference or lat, lon"));
        field_->setAccessibleName(QStringLiteral("Place or coordinates"));
        // Pasted text is cut to this length too, which bounds what the position parser and the
        // search are given.
        field_->setMaxLength(200);
        label->setBuddy(field_);
        col->addWidget(field_);
        status_ = new QLabel(QString::fromUtf8(kPlaceHint), this);
        status_->setObjectName(QStringLiteral("placeStatus"));
        status_->setProperty("role", "muted");
        // The status can carry an exception's text, so markup in it must not be interpreted.
        status_->setTextFormat(Qt::PlainText);
        status_->setWordWrap(true);
        col->addWidget(status_);
        list_ = new QWidget(this);
        listLayout_ = new QVBoxLayout(list_);
        listLayout_->setContentsMargins(0, 0, 0, 0);
        listLayout_->setSpacing(2);
        col->addWidget(list_);
        auto* footer = new QLabel(QString::fromUtf8(kPlaceFooter), this);
        footer->setProperty("role", "muted");
        footer->setWordWrap(true);
        col->addWidget(footer);
        // The place names' licence, shown on request.
        auto* licence = new QToolButton(this);
        licence->setText(QStringLiteral("Place name licence"));
        licence->setProperty("kind", "ghost");
        licence->setCheckable(true);
        col->addWidget(licence, 0, Qt::AlignLeft);
        auto* notice = new QPlainTextEdit(this);
        notice->setObjectName(QStringLiteral("placeNotice"));
        notice->setReadOnly(true);
        notice->setMinimumHeight(140);
        QFile file(QString::fromLatin1(kGazetteerNoticeResource));
        if (file.open(QIODevice::ReadOnly)) notice->setPlainText(QString::fromUtf8(file.readAll()));
        // Starts hidden to match the unchecked button; toggled is not sent for that initial state.
        notice->hide();
        col->addWidget(notice);
        connect(licence, &QToolButton::toggled, notice, &QWidget::setVisible);

        connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) { query(text); });
        field_->installEventFilter(this);
        setMinimumWidth(380);
        field_->setFocus();
    }

    // Cleared before the base destructors run. The flag is shared with callbacks still queued,
    // which can outlive the dialog; both sides touch its value on the UI thread, so a plain bool
    // is enough.
    ~PlaceDialog() override { *alive_ = false; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == field_ && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !results_.empty()) {
                // Enter takes the first row. Returning true keeps the key from the field and from
                // any window around it; with no results the key goes on as usual.
                choose(results_.front());
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    PlaceDialogActions actions_;
    QLineEdit* field_;
    QLabel* status_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    std::vector<PlaceResult> results_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    void query(const QString& text) {
        const QString trimmed = text.trimmed();
        // Only this length test uses the trimmed text, so " a " counts as one character and brings
        // back the hint. The parser and the search receive the text as typed.
        if (trimmed.size() < 2) {
            show({}, QString::fromUtf8(kPlaceHint));
            return;
        }
        // Typed positions are read at once; a name goes to the map's search on a worker.
        if (auto typed = typedPosition(text.toStdString())) {
            show({*typed}, {});
            return;
        }
        // Without a search callback, typed positions still work and every name ends as no match.
        if (!actions_.search) {
            show({}, QString::fromUtf8(kPlaceNoMatch));
            return;
        }
        status_->setText(QString::fromUtf8(kPlaceSearching));
        const std::string asked = text.toStdString();
        QPointer<PlaceDialog> self(this);
        // The worker gets copies of the text, the search callback and the flag, so it needs no
        // member of the dialog while it runs.
        auto alive = alive_;
        PlaceSearch search = actions_.search;
        QThreadPool::globalInstance()->start([self, alive, search, asked, text] {
            PlaceOutcome found;
            try {
                found = findPlace(asked, search);
            } catch (const std::exception& e) {
                // An exception leaving a pool thread would end the program, so its text travels
                // back as the outcome's error.
                found.error = e.what();
            }
            // Posted to qApp rather than to the dialog, which may be gone by the time the search
            // ends; the queued call runs on the UI thread, where widgets may be touched.
            QMetaObject::invokeMethod(
                qApp,
                [self, alive, found = std::move(found), text] {
                    if (!*alive || !self) return;
                    // Searches can finish in any order. If "Par" is answered after the field
                    // became "Paris", that answer is dropped and the one for "Paris" stands.
                    if (self->field_->text() != text) return;  // the field moved on
                    // Results win over an error: the error text shows only when nothing was found.
                    if (found.results.empty())
                        self->show({}, QString::fromStdString(found.error ? *found.error : std::string(kPlaceNoMatch)));
                    else self->show(found.results, {});
                },
                Qt::QueuedConnection);
        });
    }

    // Within this class the name hides QWidget::show(); callers holding the QWidget pointer still
    // reach the ordinary one. An empty status hides the label, so the rows move up into its place.
    void show(std::vector<PlaceResult> results, const QString& status) {
        results_ = std::move(results);
        status_->setText(status);
        status_->setVisible(!status.isEmpty());
        // takeAt only detaches an item, and the item does not own its widget, so both are deleted.
        while (QLayoutItem* item = listLayout_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const PlaceResult& r : results_) {
            auto* row = new QToolButton(list_);
            row->setProperty("kind", "row");
            row->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            row->setIcon(theme::icon(QStringLiteral("globe"), theme::colour::muted, 18));
            row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            row->setAccessibleName(QString::fromStdString(r.name));
            auto* lines = new QVBoxLayout(row);
            // The left margin of 32 keeps the labels clear of the 18 pixel icon the button paints
            // itself.
            lines->setContentsMargins(32, 4, 8, 4);
            lines->setSpacing(0);
            auto* name = new QLabel(row);
            name->setTextFormat(Qt::PlainText);
            name->setText(QString::fromStdString(r.name));
            QFont bold = name->font();
            bold.setWeight(QFont::DemiBold);
            name->setFont(bold);
            // The labels cover the button, so they must let the mouse through or clicks on the
            // text would not reach it.
            name->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto* detail = new QLabel(row);
            detail->setTextFormat(Qt::PlainText);
            detail->setText(placeResultLine(r));
            detail->setProperty("role", "muted");
            detail->setAttribute(Qt::WA_TransparentForMouseEvents);
            lines->addWidget(name);
            lines->addWidget(detail);
            // A tool button's size hint ignores a layout placed inside it, so this minimum makes
            // room for the two lines.
            row->setMinimumHeight(44);
            // The handler keeps its own copy, since r refers into results_, which the next show()
            // replaces.
            const PlaceResult chosen = r;
            connect(row, &QToolButton::clicked, this, [this, chosen] { choose(chosen); });
            listLayout_->addWidget(row);
        }
    }

    // Either callback may be empty. The request to close goes out before the choice is reported.
    void choose(const PlaceResult& r) {
        const auto choose = actions_.choose;
        const auto close = actions_.close;
        if (close) close();
        if (choose) choose(r);
    }
};

}  // namespace

QWidget* placeDialog(PlaceDialogActions actions) { return new PlaceDialog(std::move(actions)); }

}  // namespace corvane::map::ui
