#pragma once
// What the widgets need of the command registry: a command's face (title, icon, shortcut text),
// whether it is available now, and running it. The registry behind it tells when any of that
// changed.

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace corvane::board::ui {

struct CommandFace {
    QString id;
    QString title;
    QString group;
    QString icon;
    QString shortcut;  // display text of the first combination, empty without one
    bool available = true;
    bool inPalette = true;
};

class CommandHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::optional<CommandFace> face(const QString& id) const = 0;
    // Every command in registration order.
    virtual std::vector<CommandFace> all() const = 0;
    virtual bool run(const QString& id) = 0;

signals:
    // Registration or availability changed: menus and buttons rebuild.
    void changed();
};

}  // namespace corvane::board::ui
