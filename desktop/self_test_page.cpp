/*
 * Taps Qt's message log for the self-test. A message handler sorts what it receives by level and
 * by whether it names a source file, stores it under a mutex, and passes it on to the handler that
 * was there before. The static entry points reach the one installed object through an atomic
 * pointer and do nothing while that is null, so callers need not know whether a self-test runs.
 */
#include "desktop/self_test_page.h"

#include <QString>
#include <QtGlobal>

#include <atomic>

namespace corvane::desktop {

namespace {

std::atomic<SelfTestPage*> gPage{nullptr};
QtMessageHandler gPrevious = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (SelfTestPage* page = gPage.load()) {
        const bool warning = type == QtWarningMsg;
        const bool error = type == QtCriticalMsg || type == QtFatalMsg;
        const auto kind = SelfTestPage::classify(warning, error, context.file != nullptr);
        const std::string text = message.toStdString();
        if (kind == SelfTestPage::Kind::Problem) page->add(kind, (error ? "error: " : "warning: ") + text);
        else if (kind == SelfTestPage::Kind::Note) page->add(kind, "qt: " + text);
    }
    // The messages still reach the console as they always do.
    if (gPrevious) gPrevious(type, context, message);
}

}  // namespace

// The level is tested first, so a debug message is dropped even when it names a file. A warning
// that names one gives Problem, the same warning without one gives Note.
SelfTestPage::Kind SelfTestPage::classify(bool warning, bool error, bool ours) {
    if (!warning && !error) return Kind::Nothing;
    return ours ? Kind::Problem : Kind::Note;
}

SelfTestPage& SelfTestPage::install() {
    // The static's initialiser runs once, even with several threads calling. The pointer is stored
    // before the handler goes in, so collect already finds a page at its first message.
    static SelfTestPage* page = [] {
        auto* p = new SelfTestPage();  // lives as long as the process: messages arrive to the end
        gPage.store(p);
        gPrevious = qInstallMessageHandler(collect);
        return p;
    }();
    return *page;
}

SelfTestPage* SelfTestPage::current() { return gPage.load(); }

void SelfTestPage::trail(const std::string& text) {
    if (SelfTestPage* page = current()) {
        std::lock_guard lock(page->mutex_);
        page->trail_.push_back(text);
    }
}

void SelfTestPage::problem(const std::string& text) {
    if (SelfTestPage* page = current()) page->add(Kind::Problem, text);
}

void SelfTestPage::add(Kind kind, std::string text) {
    std::lock_guard lock(mutex_);
    if (kind == Kind::Problem) problems_.push_back(std::move(text));
    else if (kind == Kind::Note) notes_.push_back(std::move(text));
}

std::vector<std::string> SelfTestPage::problems() const {
    std::lock_guard lock(mutex_);
    return problems_;
}
std::vector<std::string> SelfTestPage::notes() const {
    std::lock_guard lock(mutex_);
    return notes_;
}
std::vector<std::string> SelfTestPage::trailNotes() const {
    std::lock_guard lock(mutex_);
    return trail_;
}

}  // namespace corvane::desktop
