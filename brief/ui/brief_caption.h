#pragma once
// Brief mode's caption over the map: "Phase {index} of {last index}", the phase name and its note.

#include <QString>
#include <QWidget>

namespace corvane::brief::ui {

class BriefCaption : public QWidget {
public:
    explicit BriefCaption(QWidget* parent = nullptr);
    // Hidden when `shown` is false; the texts are board text and drawn as plain text.
    void setCaption(bool shown, const QString& step, const QString& name, const QString& note);
    const QString& step() const { return step_; }
    const QString& name() const { return name_; }
    const QString& note() const { return note_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool shown_ = false;
    QString step_, name_, note_;
};

}  // namespace corvane::brief::ui
