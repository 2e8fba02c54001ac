// One QApplication for the whole test program, made before the first test and in test mode, so
// that no test touches the real settings or data folders.

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        static int argc = 1;
        static char name[] = "corvane-tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Corvane"));
        QApplication::setOrganizationName(QStringLiteral("Corvane"));
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
