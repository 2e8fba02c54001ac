/*
 * Connects the symbol standard and learn mode to the host's settings, dialogs and commands, then
 * mounts the unit screens. The setting is the one place the standard is kept: the switch command
 * writes it, and the settings' change signal carries it on to learn mode. The registered callbacks
 * hold references to the host and to its settings, store and dialogs, so those must outlive them.
 */
#include "symbols/ui/symbols_screens.h"
#include "widgets/qt_text.h"

#include "board/commands.h"
#include "board/settings_registry.h"
#include "board/store.h"
#include "symbols/ui/learn_mode.h"
#include "symbols/ui/unit_screens.h"
#include "widgets/overlay_stack.h"

namespace corvane::symbols::ui {

namespace {

using widgets::qs;

}  // namespace

Standard symbolStandard(const board::SettingsRegistry& settings) {
    return standardFromText(settings.textValue(qs(StandardSetting::key)).toStdString());
}

void setSymbolStandard(board::SettingsRegistry& settings, Standard standard) {
    settings.set(qs(StandardSetting::key), json::Value(std::string(standardText(standard))));
}

UnitScreens& mountSymbolScreens(board::ScreenHost& host) {
    board::SettingsRegistry& settings = host.settings();
    board::Setting standard{qs(StandardSetting::key),
                            qs(StandardSetting::label),
                            qs(StandardSetting::description),
                            json::Value(std::string(StandardSetting::defaultValue)),
                            {}};
    standard.ui.kind = board::SettingUi::Kind::Choice;
    // The stored value is the same text setSymbolStandard() writes and standardFromText() reads
    // back; the display name is for the label alone.
    for (Standard s : {Standard::App6, Standard::Std2525})
        standard.ui.options.push_back({json::Value(std::string(standardText(s))), qs(StandardSetting::displayName(s))});
    settings.registerSetting(standard);

    // Cards are drawn and explained in the chosen standard from the start, and redraw with it.
    QObject::connect(&settings, &board::SettingsRegistry::changed, &settings, [&settings](const QString& key) {
        // The signal reports changes of other settings too, so the key is checked before the cards
        // are touched.
        if (key == QLatin1String(StandardSetting::key)) setLearnStandard(symbolStandard(settings));
    });
    // The connection above hears later changes only, so the value already in force is handed over
    // once here.
    setLearnStandard(symbolStandard(settings));

    board::BoardStore& store = host.store();
    // The displayed board is asked for when the dialog opens, not at mounting, so the drill starts
    // from what is on show at that moment.
    host.dialogs().registerDialog(
        QStringLiteral("learn"), QStringLiteral("Learn mode"),
        [&store](const QVariant&, board::ui::OverlayStack::Close) { return learnModeDialog(store.displayed()); });
    board::ui::OverlayStack& dialogs = host.dialogs();
    host.commands().registerCommand({"planning.learn",
                                     "Learn mode",
                                     "View",
                                     "unit",
                                     {},
                                     false,
                                     true,
                                     [&host] { return host.editorEditing(); },
                                     [&dialogs] { dialogs.openDialog(QStringLiteral("learn")); }});
    host.commands().placeInMenu({"board", "planning.learn", 46, "board"});
    host.commands().registerCommand(
        {"symbols.standard", "Switch symbol standard: APP-6 or MIL-STD-2525", "View", "unit", {}, false, true, {}, [&host] {
             board::SettingsRegistry& s = host.settings();
             // Anything other than APP-6 switches to APP-6, so repeated use alternates between the
             // two.
             const Standard next = symbolStandard(s) == Standard::App6 ? Standard::Std2525 : Standard::App6;
             // Learn mode isn't told directly here; it follows through the change handler
             // connected above.
             setSymbolStandard(s, next);
             host.showNotice(QStringLiteral("Symbols follow %1").arg(QLatin1String(StandardSetting::displayName(next))));
         }});
    return mountUnitScreens(host);
}

}  // namespace corvane::symbols::ui
