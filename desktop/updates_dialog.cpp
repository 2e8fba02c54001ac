/*
 * Shows an update check as one paragraph with two buttons. The state travels as a JSON object:
 * setState takes it, updatesText turns its status into a sentence, and the same status decides
 * whether the install button shows. The dialog begins in "checking" and sends update_check; a
 * click on install first flushes, then sends update_install. A failed reply to either becomes a
 * "failed" state carrying the reason.
 */
#include "desktop/updates_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace corvane::desktop {

namespace {

std::string field(const json::Value& v, std::string_view key) { return std::string(v.get(key).stringOr("")); }

}  // namespace

// A status of "available" with version "2.1" and current "2.0" gives "Corvane 2.1 is ready. You
// have 2.0." A missing or unknown status falls through to the last sentence, as "failed" does.
std::string updatesText(const json::Value& state, const json::Value& appInfo, const UpdatePages& pages) {
    const std::string status = field(state, "status");
    if (status == "checking") return "Checking\u2026";
    if (status == "disabled") {
        if (!field(appInfo, "repository").empty())
            return "Updates are not switched on in this build. New releases are listed at " + pages.releasesPage + ".";
        return "Updates are off in this build. New versions can be downloaded from " + pages.downloadPage + ".";
    }
    if (status == "current") return "Corvane " + field(state, "version") + " is the latest version.";
    if (status == "available")
        return "Corvane " + field(state, "version") + " is ready. You have " + field(state, "current") + ".";
    if (status == "installing") return "Installing. Corvane will restart.";
    return "Couldn\u2019t check for updates: " + field(state, "why");
}

std::string updatesFact(bool updaterOn) { return updaterOn ? "When you ask" : "Not switched on"; }

QWidget* updatesDialog(Bridge& bridge, const json::Value& appInfo, const UpdatePages& pages,
                       std::function<void(std::function<void()>)> flush, std::function<void()> close) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("updates"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    auto* paragraph = new QLabel(w);
    paragraph->setObjectName(QStringLiteral("updatesText"));
    // Release notes and error texts come from outside.
    paragraph->setTextFormat(Qt::PlainText);
    paragraph->setWordWrap(true);
    paragraph->setTextInteractionFlags(Qt::TextSelectableByMouse);
    paragraph->setMinimumWidth(320);
    col->addWidget(paragraph);
    col->addStretch(1);
    auto* foot = new QHBoxLayout;
    foot->addStretch(1);
    auto* closeButton = new QPushButton(QStringLiteral("Close"), w);
    auto* install = new QPushButton(QStringLiteral("Install and restart"), w);
    install->setProperty("kind", "primary");
    install->setVisible(false);
    foot->addWidget(closeButton);
    foot->addWidget(install);
    col->addLayout(foot);
    QObject::connect(closeButton, &QPushButton::clicked, w, [close] { close(); });

    QPointer<QLabel> label(paragraph);
    QPointer<QPushButton> installButton(install);
    // Replies come after updatesDialog has returned, so the app info and pages are captured as
    // copies, not as the caller's references. Label and button are children of the same widget,
    // which is why testing the label covers both.
    auto setState = [label, installButton, appInfo, pages](const json::Value& state) {
        if (!label) return;
        label->setText(QString::fromStdString(updatesText(state, appInfo, pages)));
        const bool available = state.get("status").stringOr("") == "available";
        installButton->setVisible(available);
        if (available) installButton->setFocus(Qt::OtherFocusReason);
    };
    // Gives a bridge error the same shape as a shell reply, so setState needs no separate path for
    // it.
    auto failed = [](const std::string& why) {
        return json::Value::object({{"status", json::Value("failed")}, {"why", json::Value(why)}});
    };
    setState(json::Value::object({{"status", json::Value("checking")}}));
    whenReady(bridge.invoke("update_check"), w,
              [setState, failed](const HostReply& reply) { setState(reply.ok() ? reply.value : failed(reply.error)); });
    Bridge* b = &bridge;
    QObject::connect(install, &QPushButton::clicked, w, [w, b, setState, failed, flush] {
        // Leaving "available" also hides the install button, so it cannot be clicked again while
        // the flush runs.
        setState(json::Value::object({{"status", json::Value("installing")}}));
        QPointer<QWidget> alive(w);
        // The library holds the latest edits before the program is replaced.
        flush([alive, b, setState, failed] {
            // The dialog can be closed during the flush; the install is then not sent.
            if (!alive) return;
            whenReady(b->invoke("update_install"), alive.data(), [setState, failed](const HostReply& reply) {
                // Success changes nothing here: the text stays at "Installing", which already
                // announces the restart.
                if (!reply.ok()) setState(failed(reply.error));
            });
        });
    });
    return w;
}

}  // namespace corvane::desktop
