#pragma once
// The rows of a pop-up menu or a list of choices: an icon, a label, an optional detail, and on the
// right either a tick or a hint (a shortcut). ArrowDown and ArrowUp move between rows with
// wrap-around, Home and End go to the first and last; Enter or a press chooses.

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;
class QPushButton;

namespace corvane::board::ui {

struct MenuRow {
    enum class Kind { Item, Separator, Heading, Note };
    Kind kind = Kind::Item;
    QString icon;
    QImage picture;  // drawn instead of the icon when set (a small symbol picture)
    QString label;
    QString detail;
    QString hint;
    bool ticked = false;
    bool enabled = true;
    bool boldLabel = false;
    QString tip;
    std::function<void()> choose;

    static MenuRow separator() {
        MenuRow r;
        r.kind = Kind::Separator;
        return r;
    }
    static MenuRow heading(const QString& text) {
        MenuRow r;
        r.kind = Kind::Heading;
        r.label = text;
        return r;
    }
    static MenuRow note(const QString& text) {
        MenuRow r;
        r.kind = Kind::Note;
        r.label = text;
        return r;
    }
};

class MenuList : public QWidget {
    Q_OBJECT
public:
    explicit MenuList(QWidget* parent = nullptr);

    void setRows(std::vector<MenuRow> rows);
    int itemCount() const;
    // The buttons of the item rows, in order.
    const std::vector<QPushButton*>& items() const { return buttons_; }
    void focusFirst();
    // The highlighted row, for lists whose focus stays in a search field.
    void setHighlight(int index);
    int highlight() const { return highlight_; }
    void moveHighlight(int delta);
    bool chooseHighlighted();
    // Keys given by a search field above the list (ArrowDown/Up/Home/End/Enter).
    bool handleKey(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVBoxLayout* col_;
    std::vector<MenuRow> rows_;
    std::vector<QPushButton*> buttons_;
    std::vector<int> rowOf_;
    int highlight_ = -1;
};

}  // namespace corvane::board::ui
