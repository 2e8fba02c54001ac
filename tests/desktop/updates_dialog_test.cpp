// The "Updates" dialog: every state's text, and the button that shows only for a waiting release.

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "../shell/shell_test_support.h"
#include "desktop/updates_dialog.h"
#include "fake_channel.h"

namespace corvane::desktop {
namespace {

// Lets the tables below write a reply or a state as a plain list of members.
json::Value state(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
    return json::Value::object(members);
}

TEST(UpdatesDialog, EveryStateHasItsText) {
    const UpdatePages pages{"https://example.org/corvane/releases", "https://corvane.app/download"};
    // These two differ only in the repository member. The two "disabled" rows below differ only in
    // which of them they use, so together they show that this member picks between the download
    // page and the list of releases.
    const json::Value shipped = state({{"repository", json::Value("")}, {"updater", json::Value(false)}});
    const json::Value withRepository = state({{"repository", json::Value("corvane/corvane")}, {"updater", json::Value(false)}});
    const struct {
        json::Value state;
        // Points at one of the two locals above, which must therefore outlive the table.
        const json::Value* info;
        const char* text;
    } cases[] = {
        {state({{"status", json::Value("checking")}}), &shipped, "Checking\u2026"},
        {state({{"status", json::Value("disabled")}}), &shipped,
         "Updates are off in this build. New versions can be downloaded from https://corvane.app/download."},
        {state({{"status", json::Value("disabled")}}), &withRepository,
         "Updates are not switched on in this build. New releases are listed at https://example.org/corvane/releases."},
        {state({{"status", json::Value("current")}, {"version", json::Value("0.3.0")}}), &shipped,
         "Corvane 0.3.0 is the latest version."},
        {state({{"status", json::Value("available")}, {"version", json::Value("0.4.0")}, {"current", json::Value("0.3.0")}}),
         &shipped, "Corvane 0.4.0 is ready. You have 0.3.0."},
        {state({{"status", json::Value("installing")}}), &shipped, "Installing. Corvane will restart."},
        {state({{"status", json::Value("failed")}, {"why", json::Value("No network.")}}), &shipped,
         "Couldn\u2019t check for updates: No network."},
    };
    for (const auto& c : cases) EXPECT_EQ(updatesText(c.state, *c.info, pages), c.text);
    EXPECT_EQ(updatesFact(true), "When you ask");
    EXPECT_EQ(updatesFact(false), "Not switched on");
}

// Each row opens the dialog against a scripted update_check reply and waits for its text. Only the
// row with a waiting release goes on to press the button, where the scripted install fails so that
// the dialog stays open to be read.
TEST(UpdatesDialog, ChecksOnceAndOffersInstallOnlyForAWaitingRelease) {
    const struct {
        shell::HostReply check;
        const char* text;
        bool install;
    } cases[] = {
        {shell::HostReply::of(state({{"status", json::Value("disabled")}})), "Updates are off", false},
        {shell::HostReply::of(state({{"status", json::Value("available")},
                                     {"version", json::Value("0.4.0")},
                                     {"current", json::Value("0.3.0")},
                                     {"notes", json::Value()}})),
         "Corvane 0.4.0 is ready", true},
        {shell::HostReply::failure("The update server answered 500."), "Couldn\u2019t check for updates: The update", false},
    };
    // A new channel for each row starts the call counts at zero, so the count of 1 below belongs
    // to this dialog alone.
    for (const auto& c : cases) {
        testing::FakeChannel channel;
        channel.answers["update_check"] = [&](const shell::HostArgs&) { return c.check; };
        channel.answers["update_install"] = [](const shell::HostArgs&) {
            return shell::HostReply::failure("Check for updates first.");
        };
        Bridge bridge(channel);
        int flushed = 0;
        // Declared after the channel, the bridge and the counter, so it is destroyed before them.
        // The dialog holds callbacks that refer to the counter, and it talks through the bridge.
        std::unique_ptr<QWidget> w(updatesDialog(
            bridge, state({{"repository", json::Value("")}}), {"r", "d"},
            [&](std::function<void()> done) {
                ++flushed;
                // Calling done at once lets the install go ahead without a real library to flush.
                done();
            },
            [] {}));
        auto* text = w->findChild<QLabel*>(QStringLiteral("updatesText"));
        ASSERT_NE(text, nullptr);
        // Read before any events are processed: the dialog must show that it is checking straight
        // away, and the reply may change the text only later.
        EXPECT_EQ(text->text(), QStringLiteral("Checking\u2026"));
        ASSERT_TRUE(testing::spinUntil([&] { return text->text() != QStringLiteral("Checking\u2026"); }));
        // The table holds just the start of each text. For the failed check it runs on into the
        // server's message, which shows that the reason is passed on to the reader.
        EXPECT_TRUE(text->text().startsWith(QString::fromUtf8(c.text))) << text->text().toStdString();
        // Versions and failure reasons come out of replies, so the label must show them literally
        // and not read them as rich text.
        EXPECT_EQ(text->textFormat(), Qt::PlainText);
        QPushButton* install = nullptr;
        for (auto* b : w->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Install and restart")) install = b;
        // The button exists in every state and is merely hidden when there is nothing to install.
        ASSERT_NE(install, nullptr);
        // The dialog is never shown here, so isVisible() would be false for every child.
        // isHidden() tells whether the button itself was hidden.
        EXPECT_EQ(!install->isHidden(), c.install);
        EXPECT_EQ(channel.count("update_check"), 1);
        if (!c.install) continue;
        install->click();
        // The text before the click starts with "Corvane", so this wait can't end early on the old
        // text.
        ASSERT_TRUE(testing::spinUntil([&] { return text->text().startsWith(QStringLiteral("Couldn")); }));
        EXPECT_EQ(flushed, 1) << "the library is flushed before the program is replaced";
        EXPECT_EQ(text->text(), QStringLiteral("Couldn\u2019t check for updates: Check for updates first."));
        // After a failed install the offer is withdrawn, although the release was waiting a moment
        // before.
        EXPECT_TRUE(install->isHidden());
    }
}

}  // namespace
}  // namespace corvane::desktop
