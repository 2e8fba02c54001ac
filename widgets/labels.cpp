/*
 * Builds word-wrapped labels from literal text; the heading variant is the bold one with a style
 * property added.
 */
#include "widgets/labels.h"

namespace corvane::board::ui {

QLabel* plainLabel(const QString& text, QWidget* parent, bool bold) {
    auto* l = new QLabel(parent);
    // The format comes first, so setText has no markup to detect.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setWordWrap(true);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

QLabel* headingLabel(const QString& text, QWidget* parent) {
    QLabel* l = plainLabel(text, parent, true);
    l->setProperty("role", "heading");
    return l;
}

}  // namespace corvane::board::ui
