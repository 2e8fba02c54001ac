#pragma once
// Small widget helpers the graphics screens share.

#include <QHBoxLayout>
#include "widgets/qt_text.h"
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::graphics::ui::parts {

using widgets::qs;
inline std::string ss(const QString& t) { return t.toStdString(); }

// Board and catalogue texts are shown as they are, never read as markup.
QLabel* plain(const QString& text, bool bold = false);
QLabel* heading(const QString& text);
// A text field that counts characters (code points), so a limit never splits one; `edited`
// gets the text as it stands after the limit (and capitals, when asked).
QLineEdit* limitedField(const QString& text, const QString& hint, std::size_t most, bool upper,
                        std::function<void(const std::string&)> edited);
struct Choice {
    QString label;
    bool chosen = false;
    QString swatch;  // a CSS colour shown beside the label, or empty
};
QWidget* choiceRow(const std::vector<Choice>& items, std::function<void(std::size_t)> choose);

}  // namespace corvane::graphics::ui::parts
