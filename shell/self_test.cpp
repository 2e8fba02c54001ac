#include "shell/self_test.h"

namespace corvane::shell {

std::optional<SelfTest> SelfTest::fromEnv(const QStringList& arguments, const std::optional<QString>& variable) {
    SelfTest settings;
    static const QString kExpect = QStringLiteral("--self-test-expect=");
    static const QString kFlag = QStringLiteral("--self-test");
    static const QString kWithPath = QStringLiteral("--self-test=");
    for (const auto& arg : arguments) {
        if (arg.startsWith(kExpect)) {
            settings.expectedFile = arg.mid(kExpect.size());
            break;
        }
    }
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == kFlag) return settings;
        if (arg.startsWith(kWithPath)) {
            const QString path = arg.mid(kWithPath.size());
            if (!path.isEmpty() && path != QLatin1String("1")) settings.reportPath = path;
            return settings;
        }
    }
    if (!variable || variable->isEmpty()) return std::nullopt;
    if (*variable != QLatin1String("1")) settings.reportPath = *variable;
    return settings;
}

}  // namespace corvane::shell
