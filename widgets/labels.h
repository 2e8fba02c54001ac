#pragma once
// Labels for text that comes from boards, catalogues or files: shown exactly as it is (never read
// as markup, which could draw pictures or read local files) and wrapped to the space given.

#include <QLabel>
#include <QString>

namespace corvane::board::ui {

QLabel* plainLabel(const QString& text, QWidget* parent = nullptr, bool bold = false);
// A section's heading: bold, with the theme's heading role.
QLabel* headingLabel(const QString& text, QWidget* parent = nullptr);

}  // namespace corvane::board::ui
