/*
 * Turns the menu tree sent by the board UI into the window's menu bar and reports chosen items
 * back as "corvane:menu" events. menu_set first runs checkMenuTree over the tree, then lets
 * Builder create the menus, installs the bar and hands the map from item ids to actions to the
 * menu state, where menu_update later looks items up. Builder does no checking of its own and
 * relies on checkNode for field types and bounded depth, so a new kind or field has to be added to
 * both. Standard items are wired directly to the window or the focused widget and send no event.
 */
#include "shell/menu_bar.h"
#include "widgets/qt_text.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include "shell/app.h"
#include "shell/app_config.h"
#include "shell/paths.h"

namespace corvane::shell {

namespace {

// Deep enough for any menu a person can use; a deeper tree is refused rather than recursed into.
constexpr int kMaxDepth = 8;


// Gives the Qt key code for one key name, or 0 when there is none, which acceleratorSequence turns
// into "no shortcut". Names are matched with their exact case.
int keyFor(std::string_view name) {
    static const std::pair<const char*, int> kNamed[] = {
        {"Plus", Qt::Key_Plus},     {"-", Qt::Key_Minus},       {"=", Qt::Key_Equal},
        {"Space", Qt::Key_Space},   {"Enter", Qt::Key_Return},  {"Backspace", Qt::Key_Backspace},
        {"Delete", Qt::Key_Delete}, {"Escape", Qt::Key_Escape}, {"Tab", Qt::Key_Tab},
        {"Left", Qt::Key_Left},     {"Right", Qt::Key_Right},   {"Up", Qt::Key_Up},
        {"Down", Qt::Key_Down}};
    for (auto& [n, key] : kNamed)
        if (name == n) return key;
    if (name.size() == 1) {
        const char c = name[0];
        // Works by offset from the first letter, as Qt numbers its letter keys in a row: "C" gives
        // Key_A + 2.
        if (c >= 'A' && c <= 'Z') return Qt::Key_A + (c - 'A');
        if (c >= '0' && c <= '9') return Qt::Key_0 + (c - '0');
        // Punctuation: Qt's key codes for printable ASCII are the characters themselves.
        if (c > ' ' && c < 0x7f) return c;
        return 0;
    }
    // A lone "F" was already taken as a letter above, so at least one digit follows here. "F12"
    // reads as 1, then 1 * 10 + 2 = 12, and gives Key_F1 + 11; "F0" and "F25" fall outside the
    // range and give 0.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
        int n = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') return 0;
            n = n * 10 + (c - '0');
        }
        if (n >= 1 && n <= 24) return Qt::Key_F1 + (n - 1);
    }
    return 0;
}

bool isKind(const json::Value& node, std::string_view kind) { return node.get("kind").stringOr("") == kind; }

// Returns the first problem found as a sentence for the board UI, or an empty string when the node
// and everything below it is well formed. Optional fields may be absent, but one that is present
// must have the right type.
std::string checkNode(const json::Value& node, int depth) {
    if (!node.isObject() || !node.get("kind").isString()) return "A menu entry has no kind.";
    const std::string_view kind = node.get("kind").asString();
    if (kind == "item") {
        if (!node.get("id").isString() || !node.get("label").isString()) return "A menu item needs an id and a label.";
        if (node.has("accelerator") && !node.get("accelerator").isString())
            return "The accelerator of the menu item " + node.get("id").asString() + " is not text.";
        if (node.has("enabled") && !node.get("enabled").isBool())
            return "The enabled state of the menu item " + node.get("id").asString() + " is not true or false.";
        return {};
    }
    if (kind == "separator") return {};
    if (kind == "native") {
        if (!node.get("role").isString()) return "A standard menu item has no role.";
        if (node.has("label") && !node.get("label").isString()) return "The label of a standard menu item is not text.";
        return {};
    }
    if (kind == "submenu") {
        if (!node.get("label").isString() || !node.get("items").isArray()) return "A submenu needs a label and items.";
        // Top-level submenus start at depth 1, so submenus may sit at depths 1 to 7 and one at
        // depth 8 is refused, even an empty one. This also bounds the recursion in Builder.
        if (depth >= kMaxDepth) return "The menu is nested too deeply.";
        for (const json::Value& child : node.get("items").asArray())
            if (std::string problem = checkNode(child, depth + 1); !problem.empty()) return problem;
        return {};
    }
    return "A menu entry has the unknown kind " + std::string(kind) + ".";
}

// Builds menus from checked nodes; standard items act without the board UI.
class Builder {
public:
    explicit Builder(App& app) : app_(app) {}

    // Filled by addItem alone, so separators and standard items do not appear; menu_set moves it
    // out once the bar is installed.
    MenuState::Items items;

    // Calls itself through addChild for nested submenus. Each menu is a child of its parent menu
    // or of the bar, and each action a child of its menu, so deleting the bar deletes the whole
    // tree.
    QMenu* submenu(const json::Value& node, QWidget* parent) {
        auto* menu = new QMenu(widgets::qs(node.get("label").asString()), parent);
        for (const json::Value& child : node.get("items").asArray()) addChild(menu, child);
        // The roles "window" and "help" need nothing more: Qt finds the system bar's Window and
        // Help menus by their titles on macOS, and elsewhere they are ordinary menus.
        return menu;
    }

private:
    App& app_;

    void addChild(QMenu* menu, const json::Value& node) {
        if (isKind(node, "item")) {
            addItem(menu, node);
        } else if (isKind(node, "native")) {
            addNative(menu, node);
        } else if (isKind(node, "submenu")) {
            menu->addMenu(submenu(node, menu));
        } else {
            // Only separators reach this branch, because checkNode has refused unknown kinds.
            menu->addSeparator();
        }
    }

    void addItem(QMenu* menu, const json::Value& node) {
        // A copy, because the handler below runs long after the JSON tree of the call may be gone.
        const std::string id = node.get("id").asString();
        auto* action = new QAction(widgets::qs(node.get("label").asString()), menu);
        action->setEnabled(!node.has("enabled") || node.get("enabled").asBool());
        if (node.has("accelerator")) {
            // One that is not accepted only costs the item its accelerator.
            if (auto keys = acceleratorSequence(node.get("accelerator").asString())) {
                action->setShortcut(*keys);
#ifndef Q_OS_MACOS
                // Shown, never run from here: the board UI's keyboard handler owns the keys.
                action->setShortcutContext(Qt::WidgetShortcut);
#endif
            }
        }
        // The handler captures this pointer, not the builder: using app_ inside it would capture
        // `this`, and the builder is a local of menu_set that is gone when the item is chosen.
        App* app = &app_;
        QObject::connect(action, &QAction::triggered, action, [app, id] { app->events().send("corvane:menu", json::Value(id)); });
        menu->addAction(action);
        // A later item with the same id takes its place in the map.
        items[id] = action;
    }

    // Each role brings a default label, an action and perhaps a shortcut; a label in the node
    // replaces only the text.
    void addNative(QMenu* menu, const json::Value& node) {
        const std::string role = node.get("role").asString();
        const std::optional<std::string> label =
            node.get("label").isString() ? std::optional<std::string>(node.get("label").asString()) : std::nullopt;
        App* app = &app_;
        // `owned` tells who acts on the shortcut: true lets the menu item react throughout the
        // window, false leaves the key to the focused widget. The action is returned so that a
        // caller can adjust it, for instance disable it.
        auto add = [&](const char* fallback, std::function<void()> run, QKeySequence keys = {}, bool owned = true) {
            auto* action = new QAction(label ? widgets::qs(*label) : QString::fromUtf8(fallback), menu);
            if (!keys.isEmpty()) {
                action->setShortcut(keys);
                // The focused text field handles its own editing keys; window keys are ours.
                action->setShortcutContext(owned ? Qt::WindowShortcut : Qt::WidgetShortcut);
            }
            QObject::connect(action, &QAction::triggered, action, [run = std::move(run)] { run(); });
            menu->addAction(action);
            return action;
        };
        // The focused widget is looked up when the item is chosen, not when the menu is built. The
        // slot is called by name, so a widget without such a slot simply does nothing. The name is
        // kept as a bare pointer and must therefore be a string literal.
        auto onFocus = [](const char* slot) {
            return [slot] {
                // The editing slots of Qt's text widgets (line edits, text edits, spin boxes' fields).
                if (QWidget* focus = QApplication::focusWidget()) QMetaObject::invokeMethod(focus, slot);
            };
        };
        // Takes a plain function pointer, so only lambdas without captures fit. The window is
        // asked for at the moment of the choice, and nothing happens if there is none.
        auto withWindow = [app](void (*act)(QWidget*)) {
            return [app, act] {
                if (QWidget* w = app->window()) act(w);
            };
        };
        const bool mac =
#ifdef Q_OS_MACOS
            true;
#else
            false;
#endif
        if (role == "about") {
            add("About Corvane", [app] {
                QWidget* w = app->window();
                auto* box = new QMessageBox(w);
                // open() below returns at once instead of blocking like exec(), so the box has to
                // live on the heap and delete itself when closed.
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->setTextFormat(Qt::PlainText);
                box->setWindowTitle(QStringLiteral("About Corvane"));
                box->setText(widgets::qs(kAppConfig.productName) + QStringLiteral("\nVersion ") +
                             widgets::qs(kAppConfig.version) + QStringLiteral("\n") + widgets::qs(kAppConfig.rights));
                box->open();
            });
        } else if (role == "services") {
            add("Services", [] {})->setEnabled(mac);
        } else if (role == "hide") {
            add("Hide Corvane", withWindow([](QWidget* w) { w->showMinimized(); }), QKeySequence(Qt::CTRL | Qt::Key_H));
        } else if (role == "hide-others") {
            add("Hide Others", [] {})->setEnabled(mac);
        } else if (role == "show-all") {
            add("Show All", [] {})->setEnabled(mac);
        } else if (role == "quit") {
            // Through the window's close, so the board UI settles first.
            add(mac ? "Quit Corvane" : "Exit", withWindow([](QWidget* w) { w->close(); }));
        } else if (role == "close-window") {
            add("Close Window", withWindow([](QWidget* w) { w->close(); }), QKeySequence(Qt::CTRL | Qt::Key_W));
        } else if (role == "minimize") {
            add("Minimize", withWindow([](QWidget* w) { w->showMinimized(); }), QKeySequence(Qt::CTRL | Qt::Key_M));
        } else if (role == "maximize") {
            // A toggle: choosing it again on a maximized window restores the normal size.
            add(mac ? "Zoom" : "Maximize",
                withWindow([](QWidget* w) { w->isMaximized() ? w->showNormal() : w->showMaximized(); }));
        } else if (role == "fullscreen") {
            // Also a toggle. On macOS Qt's CTRL is the Command key and META the Control key, so
            // the shortcut there is Control+Command+F.
            add("Enter Full Screen", withWindow([](QWidget* w) { w->isFullScreen() ? w->showNormal() : w->showFullScreen(); }),
                mac ? QKeySequence(Qt::CTRL | Qt::META | Qt::Key_F) : QKeySequence(Qt::Key_F11));
        } else if (role == "bring-all-to-front") {
            add("Bring All to Front", withWindow([](QWidget* w) {
                    // raise() only changes the stacking order; activateWindow() asks for the
                    // keyboard focus as well.
                    w->raise();
                    w->activateWindow();
                }));
        } else if (role == "cut") {
            // Passing false matters for the editing roles: a window-wide shortcut would compete
            // with the text field's own handling of the same key.
            add("Cut", onFocus("cut"), QKeySequence(QKeySequence::Cut), false);
        } else if (role == "copy") {
            add("Copy", onFocus("copy"), QKeySequence(QKeySequence::Copy), false);
        } else if (role == "paste") {
            add("Paste", onFocus("paste"), QKeySequence(QKeySequence::Paste), false);
        } else if (role == "select-all") {
            add("Select All", onFocus("selectAll"), QKeySequence(QKeySequence::SelectAll), false);
        } else {
            // An unknown role ends up as a separator instead of an error, since checkNode only
            // requires the role to be text.
            menu->addSeparator();
        }
    }
};

}  // namespace

// Splits off modifiers from the left until only the key is left. "CmdOrCtrl+Shift+Z" first yields
// CTRL and the rest "Shift+Z", then SHIFT and the rest "Z", which keyFor resolves. An unknown
// modifier or key voids the whole accelerator instead of giving a shorter one.
std::optional<QKeySequence> acceleratorSequence(std::string_view accelerator) {
    if (accelerator.empty()) return std::nullopt;
    int modifiers = 0;
    std::string_view rest = accelerator;
    for (;;) {
        // A plus at the very end does not split, which keeps the rest from becoming empty:
        // "CmdOrCtrl++" leaves "+" as the key, while "CmdOrCtrl+" stays whole and is rejected by
        // keyFor.
        const std::size_t plus = rest.find('+');
        // The last part is the key; a "+" key itself is written "Plus".
        if (plus == std::string_view::npos || plus + 1 == rest.size()) break;
        const std::string_view part = rest.substr(0, plus);
        // Off macOS "Ctrl" and "CmdOrCtrl" give the same modifier; on macOS they are two different
        // keys.
        if (part == "Shift") modifiers |= Qt::SHIFT;
        else if (part == "Alt") modifiers |= Qt::ALT;
        else if (part == "CmdOrCtrl") modifiers |= Qt::CTRL;  // Qt's Control is Command on macOS
#ifdef Q_OS_MACOS
        else if (part == "Ctrl") modifiers |= Qt::META;  // the physical Control key
#else
        else if (part == "Ctrl") modifiers |= Qt::CTRL;
#endif
        else return std::nullopt;
        rest = rest.substr(plus + 1);
    }
    const int key = keyFor(rest);
    if (key == 0) return std::nullopt;
    return QKeySequence(QKeyCombination::fromCombined(modifiers | key));
}

std::string checkMenuTree(const json::Value& menus) {
    if (!menus.isArray()) return "The menus are not a list.";
    for (const json::Value& node : menus.asArray()) {
        // menu_set skips the same entries when it builds. The two filters must stay in step, or
        // Builder would meet nodes nobody has checked.
        if (!isKind(node, "submenu")) continue;  // only submenus make menus of the bar
        if (std::string problem = checkNode(node, 1); !problem.empty()) return problem;
    }
    return {};
}

void registerMenuCommands(App& app) {
    Dispatcher& d = app.dispatcher();

    // Runs on the GUI thread because it creates widgets and replaces the window's bar.
    d.add("menu_set", {{"menus", ArgType::List}}, RunOn::Gui, [&app](const Call& call) {
        const json::Value& menus = call.value("menus");
        // Checked whole before anything is built: a bad tree leaves the bar and the map as they were.
        if (std::string problem = checkMenuTree(menus); !problem.empty()) return HostReply::failure(problem);
        MainWindow* window = app.window();
        if (window == nullptr) return HostReply::failure("The window is not open.");
        auto* bar = new QMenuBar(window);
        Builder builder(app);
        for (const json::Value& node : menus.asArray())
            if (isKind(node, "submenu")) bar->addMenu(builder.submenu(node, bar));
        // The window owns the bar from here and deletes the one it replaces (and its actions).
        window->setMenuBar(bar);
        // Read before the map is moved away in the next step. Items that share an id count once,
        // so the answer can be lower than the number of items shown.
        const double count = double(builder.items.size());
        app.menuState().replace(std::move(builder.items));
        return HostReply::of(json::Value(count));
    });

    d.add("menu_update", {{"enabled", ArgType::Object}}, RunOn::Gui, [&app](const Call& call) {
        // Entries are applied as they are reached, so those ahead of a value that is not a boolean
        // keep their new state when the call fails.
        for (const json::Member& entry : call.value("enabled").asObject()) {
            if (!entry.value.isBool())
                return HostReply::failure("The enabled state of the menu item " + entry.key + " is not true or false.");
            // Items of a bar that was replaced, and ids never sent, are skipped.
            if (QPointer<QAction> action = app.menuState().find(entry.key)) action->setEnabled(entry.value.asBool());
        }
        return HostReply::nothing();
    });
}

}  // namespace corvane::shell
