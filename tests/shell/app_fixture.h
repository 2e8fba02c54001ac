#pragma once
// An application handle in a temporary folder, as the tests of commands and the close handshake
// use it: its own store and settings, a short close wait, and no real exit or file manager.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "shell/app.h"
#include "shell_test_support.h"

namespace corvane::testing {

class AppTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    shell::App& start(std::optional<shell::SelfTest> selfTest = std::nullopt, QStringList args = {QStringLiteral("corvane")},
                      std::chrono::milliseconds closeWait = std::chrono::milliseconds(50)) {
        shell::AppOptions options;
        options.selfTest = selfTest;
        options.dataFolder = dir.filePath(QStringLiteral("data"));
        options.settingsFile = dir.filePath(QStringLiteral("window.ini"));
        options.closeWait = closeWait;
        options.exit = [this](int code) { exitCodes.push_back(code); };
        options.reveal = [this](const QString& path, std::function<void(std::string)> done) {
            revealed.push_back(path);
            done(revealFailure);
        };
        options.widgetDialogs = true;
        options.updates = updates;
        app = std::make_unique<shell::App>(std::move(options));
        app->setup(args);
        return *app;
    }

    shell::HostReply call(const std::string& name, json::Value args = {}, shell::HostOptions options = {}) {
        return await(app->invoke(name, std::move(args), std::move(options)));
    }
    shell::HostReply callBytes(const std::string& name, QByteArray body, shell::HostOptions options) {
        return await(app->invoke(name, std::move(body), std::move(options)));
    }

    QString file(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir;
    std::unique_ptr<shell::App> app;
    std::vector<int> exitCodes;
    std::vector<QString> revealed;
    std::string revealFailure;
    // The update settings of the app `start` makes; unset: this build's own.
    std::optional<shell::UpdateSettings> updates;
};

inline json::Value pathArg(const QString& path) { return json::Value::object({{"path", json::Value(path.toStdString())}}); }

}  // namespace corvane::testing
