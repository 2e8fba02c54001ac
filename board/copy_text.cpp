/*
 * Puts a text on the clipboard and confirms it with a notice, or else builds a dialog that holds
 * the text ready for copying by hand. The shorter overload passes in the host's clipboard, so both
 * share one path.
 */
#include "board/copy_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/overlay_stack.h"

namespace corvane::board {

void copyWithNotice(board::ScreenHost& host, const QString& text, const QString& notice, QClipboard* clipboard) {
    if (clipboard) {
        clipboard->setText(text);
        // A platform that refuses the text leaves the clipboard unchanged: fall back to the field.
        if (clipboard->text() == text) {
            // Reached only after reading the same text back, so the notice does not claim a copy
            // that failed.
            host.showNotice(notice);
            return;
        }
    }
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    auto* hint = new QLabel(QStringLiteral("Select the text and copy it."));
    hint->setTextFormat(Qt::PlainText);
    v->addWidget(hint);
    auto* label = new QLabel(QStringLiteral("Text to copy"));
    label->setTextFormat(Qt::PlainText);
    v->addWidget(label);
    auto* field = new QLineEdit(text);
    field->setObjectName(QStringLiteral("copyField"));
    field->setAccessibleName(QStringLiteral("Text to copy"));
    label->setBuddy(field);
    field->setReadOnly(true);
    field->setMinimumWidth(360);
    v->addWidget(field);
    auto* done = new QPushButton(QStringLiteral("Done"));
    done->setProperty("kind", "primary");
    v->addWidget(done, 0, Qt::AlignRight);
    const board::ui::OverlayStack::Close close = host.dialogs().pushDialog(w, QStringLiteral("Copy this"));
    // The lambda holds its own copy of `close`, since the local one ends with this function; `w`
    // as context drops the connection when the dialog goes.
    QObject::connect(done, &QPushButton::clicked, w, [close] { close(); });
    // With the whole text focused and selected, the copy shortcut works at once.
    field->setFocus();
    field->selectAll();
}

void copyWithNotice(board::ScreenHost& host, const QString& text, const QString& notice) {
    copyWithNotice(host, text, notice, host.clipboard());
}

}  // namespace corvane::board
