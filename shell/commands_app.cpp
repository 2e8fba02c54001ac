// Host commands of the application, the window and the message dialogs.

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include "shell/app.h"
#include "shell/app_config.h"
#include "shell/paths.h"
#include "shell/update_settings.h"

namespace corvane::shell {

namespace {

bool reduceTransparency() {
    // Only macOS has this accessibility setting; elsewhere the board UI keeps its glass.
    return false;
}

// Built anew on each call from build constants and the live app. The updater flag is the same
// enabled() test that makes update_check answer "disabled", so the two agree.
json::Value appInfo(const App& app) {
    return json::Value::object({
        {"version", json::Value(kAppConfig.version)},
        {"os", json::Value(osWord())},
        {"arch", json::Value(archWord())},
        {"identifier", json::Value(kAppConfig.identifier)},
        {"repository", json::Value(kUpdateRepository)},
        {"updater", json::Value(app.updates().enabled())},
        {"selfTest", json::Value(app.selfTest())},
        {"reduceTransparency", json::Value(reduceTransparency())},
    });
}

// The failure shared by the commands that need a window as target or dialog parent: window_set,
// dialog_confirm and dialog_ask_save.
const char kNoWindow[] = "The window is not open.";

// A window-modal message box with plain-text title and message (board titles and file names are
// outside text: rich text would render markup from them).
QMessageBox* messageBox(QWidget* parent, const QString& title, const QString& message) {
    // The parent owns the box and WA_DeleteOnClose frees it once it is closed, so callers never
    // delete it. Callers still have to add the buttons, connect finished and call open().
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Question);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(message);
    return box;
}

}  // namespace

// The handlers keep a reference to app, not a copy, so app must stay alive for as long as the
// dispatcher can run them.
void registerAppCommands(App& app) {
    Dispatcher& d = app.dispatcher();

    d.add("app_info", {}, RunOn::Now, [&app](const Call&) { return HostReply::of(appInfo(app)); });

    d.add("app_quit", {}, RunOn::Gui, [&app](const Call&) {
        app.quit();
        return HostReply::nothing();
    });

    // Title and edited are required, path may be null or left out: {"title": "A", "edited": true}
    // passes the argument check and leaves the path empty.
    d.add("window_set", {{"title", ArgType::String}, {"edited", ArgType::Bool}, {"path", ArgType::StringOrNull}}, RunOn::Gui,
          [&app](const Call& call) {
              MainWindow* window = app.window();
              if (window == nullptr) return HostReply::failure(kNoWindow);
              window->setTitleText(fromUtf8(call.string("title")));
              // A path the board UI was never given is dropped silently: no document icon for it.
              QString path;
              if (const auto& p = call.value("path"); p.isString()) {
                  const QString candidate = fromUtf8(p.asString());
                  if (app.files().isGranted(candidate)) path = candidate;
              }
              // Reached with an empty path too, so a null, absent or refused path still updates
              // the edited flag.
              window->setDocumentState(call.boolean("edited"), path);
              return HostReply::nothing();
          });

    d.add("window_close", {}, RunOn::Gui, [&app](const Call&) {
        app.closeWindow();
        return HostReply::nothing();
    });

    // Run within invoke itself rather than posted, so the acknowledgement does not queue behind
    // other events of the GUI thread.
    d.add("window_close_ack", {}, RunOn::Now, [&app](const Call&) {
        app.shellState().acknowledge();
        return HostReply::nothing();
    });

    // Deferred because the answer exists only when the person closes the box. The handler returns
    // at once and the lambda connected to finished holds the CallPtr; if the box goes away without
    // that signal, the last reference drops and Call's destructor answers with a failure.
    d.addDeferred("dialog_confirm", {{"title", ArgType::String}, {"message", ArgType::String}, {"ok", ArgType::String}},
                  RunOn::Gui, [&app](const CallPtr& call) {
                      // A self-test never waits on a person.
                      if (app.selfTest()) return call->reply(HostReply::of(false));
                      // Tested after the self-test case, so a self-test gets false even when there
                      // is no window.
                      if (app.window() == nullptr) return call->reply(HostReply::failure(kNoWindow));
                      QMessageBox* box =
                          messageBox(app.window(), fromUtf8(call->string("title")), fromUtf8(call->string("message")));
                      QPushButton* ok = box->addButton(fromUtf8(call->string("ok")), QMessageBox::AcceptRole);
                      QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
                      // The questions asked this way stand before losing or replacing work ("Close
                      // anyway", "Replace"): Enter must not answer them, so Cancel is the default.
                      box->setDefaultButton(cancel);
                      box->setEscapeButton(cancel);
                      // Only a click on the ok button gives true; Cancel and Escape both give
                      // false. The box is still valid here because WA_DeleteOnClose deletes it
                      // later, from the event loop.
                      QObject::connect(box, &QMessageBox::finished, box,
                                       [box, ok, call](int) { call->reply(HostReply::of(box->clickedButton() == ok)); });
                      // open() returns immediately, where exec() would run a nested event loop
                      // inside this handler. Buttons and the connection must be in place before
                      // it.
                      box->open();
                  });

    // Same course as dialog_confirm, but with three outcomes, sent as the words "save", "discard"
    // and "cancel". A self-test gets "cancel", the outcome that neither writes nor discards.
    d.addDeferred("dialog_ask_save", {{"name", ArgType::String}}, RunOn::Gui, [&app](const CallPtr& call) {
        if (app.selfTest()) return call->reply(HostReply::of("cancel"));
        if (app.window() == nullptr) return call->reply(HostReply::failure(kNoWindow));
        const QString name = fromUtf8(call->string("name"));
        QMessageBox* box =
            messageBox(app.window(), QStringLiteral("Save changes to \u201c") + name + QStringLiteral("\u201d?"),
                       QStringLiteral("Your changes are kept in Corvane either way. The file is only written when you save."));
        QPushButton* save = box->addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
        QPushButton* discard = box->addButton(QStringLiteral("Don\u2019t Save"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box->setDefaultButton(save);
        box->setEscapeButton(cancel);
        // Anything that is neither Save nor Don't Save counts as "cancel". Escape, for example, is
        // mapped to the Cancel button, matches neither comparison and falls through to the last
        // word, so an unclear close never discards changes.
        QObject::connect(box, &QMessageBox::finished, box, [box, save, discard, call](int) {
            QAbstractButton* clicked = box->clickedButton();
            const char* outcome = clicked == save ? "save" : clicked == discard ? "discard" : "cancel";
            call->reply(HostReply::of(outcome));
        });
        box->open();
    });
}

}  // namespace corvane::shell
