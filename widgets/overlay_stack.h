#pragma once
// The stack of dialogs and pop-up menus shown inside the window, above every screen.
//
// Dialogs sit above a scrim and keep the focus inside them (Tab cycles within); menus hang from
// an anchor. Closing an entry gives the focus back to the element remembered when it opened (for
// a dialog opened from a menu, the element that opened the menu).

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

namespace corvane::board::ui {

struct MenuOptions {
    QString label;
    bool alignRight = false;
    int minWidth = 0;
    bool matchWidth = false;
    bool takeFocus = true;
};

class OverlayStack : public QWidget {
    Q_OBJECT
public:
    using Close = std::function<void()>;
    // Builds a dialog's contents for an argument; `close` closes that dialog.
    using Render = std::function<QWidget*(const QVariant& arg, Close close)>;

    // Covers `host` and follows its size.
    explicit OverlayStack(QWidget* host);

    void registerDialog(const QString& id, const QString& title, Render render, bool wide = false);
    bool hasDialog(const QString& id) const { return dialogs_.count(id) > 0; }
    // Pushes the registered dialog; false (and nothing) when the id is not registered. A dialog
    // of that id already open is brought to the front instead of opening a second one.
    bool openDialog(const QString& id, const QVariant& arg = {});
    // Pushes a dialog with these contents (the stack takes them); any open menu closes.
    Close pushDialog(QWidget* contents, const QString& label, bool wide = false);
    // Replaces any open menu.
    Close openMenu(QWidget* anchor, QWidget* contents, const MenuOptions& options = {});

    bool closeTopmost();
    void closeAll();
    void closeMenus();
    bool empty() const { return entries_.empty(); }
    bool hasMenu() const;
    int depth() const { return static_cast<int>(entries_.size()); }
    // The topmost entry's frame, or nullptr.
    QWidget* topmost() const;
    QString topmostLabel() const;

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        int number = 0;
        bool menu = false;
        QString label;
        QString dialogId;  // the registered dialog it shows, empty for others
        QPointer<QWidget> frame;
        QPointer<QWidget> scrim;
        QPointer<QWidget> anchor;
        QPointer<QWidget> giveFocusTo;
        MenuOptions options;
        bool wide = false;
    };
    struct Registered {
        QString title;
        Render render;
        bool wide;
    };
    std::map<QString, Registered> dialogs_;
    std::vector<Entry> entries_;
    int next_ = 1;

    void closeNumber(int number);
    void bringToFront(std::size_t index);
    void layoutEntries();
    void focusInitially(QWidget* frame);
    void updateVisibility();
};

// Gives the first focus inside a dialog to the widget that carries this property.
inline constexpr const char* kAutofocus = "corvaneAutofocus";

}  // namespace corvane::board::ui
