/*
 * Supplies the windowless parts of a self-test run: reading its settings, making and deleting
 * scratch folders, formatting the report, and ending a run that takes too long. Both report forms
 * pass through the same key sorting, so they differ only in layout and prefix. The watchdog runs
 * on its own thread and shares just a mutex, a condition variable and a cancel flag with its
 * owner.
 */
#include "shell/self_test.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/json_write.h"

namespace corvane::shell {

std::optional<SelfTest> SelfTest::fromEnv(const QStringList& arguments, const std::optional<QString>& variable) {
    SelfTest settings;
    static const QString kExpect = QStringLiteral("--self-test-expect=");
    static const QString kFlag = QStringLiteral("--self-test");
    static const QString kWithPath = QStringLiteral("--self-test=");
    // A separate pass, so the expected file is found even when it follows the flag that makes the
    // next loop return. On its own this argument does not turn the mode on.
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
            // "--self-test=" and "--self-test=1" both turn the mode on without a report path.
            if (!path.isEmpty() && path != QLatin1String("1")) settings.reportPath = path;
            return settings;
        }
    }
    if (!variable || variable->isEmpty()) return std::nullopt;
    if (*variable != QLatin1String("1")) settings.reportPath = *variable;
    return settings;
}

PrivateFolder makePrivateFolder(const QString& parent, const QString& prefix) {
    // mkdtemp makes the folder with mode 0700 and fails rather than reuse a name someone else
    // made first: a predictable name in a shared folder could be a link planted by another user.
    QByteArray pattern = QFile::encodeName(QDir(parent).filePath(prefix + QStringLiteral("XXXXXX")));
    // mkdtemp writes the chosen name over the X's in place, so afterwards the pattern holds the
    // real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        // Saved first, because building the message may change errno.
        const int err = errno;
        return {std::nullopt, "Could not make a folder in " + parent.toStdString() + ": " + std::strerror(err) + "."};
    }
    return {QFile::decodeName(pattern), {}};
}

namespace {

// Works relative to an open parent folder and calls itself for each entry. A name that is already
// gone counts as removed.
bool removeAt(int parentFd, const char* name) {
    struct stat st {};
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(parentFd, name, 0) == 0;
    // O_NOFOLLOW makes this fail if the folder was replaced by a link after the fstatat above.
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    // Each pass lists the folder afresh: removing while reading the same listing skips entries.
    std::vector<std::string> names;
    // fdopendir takes over its descriptor and closedir closes it, so it gets a duplicate; fd is
    // still needed to remove the entries. If listing fails, names stays empty and the final
    // unlinkat reports a folder that is not empty.
    if (const int copy = ::dup(fd); copy >= 0) {
        if (DIR* dir = ::fdopendir(copy)) {
            while (const dirent* e = ::readdir(dir))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
            ::closedir(dir);
        } else {
            ::close(copy);
        }
    }
    // The call stands before "&& ok" so that one failure does not stop the remaining entries from
    // being removed.
    for (const std::string& n : names) ok = removeAt(fd, n.c_str()) && ok;
    ::close(fd);
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && ok;
}

}  // namespace

bool removeFolder(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    return removeAt(AT_FDCWD, file.constData());
}

QString systemTempFolder() {
    // An unset variable and an empty one both read as empty here.
    const QByteArray tmp = qgetenv("TMPDIR");
    return tmp.isEmpty() ? QStringLiteral("/tmp") : QFile::decodeName(tmp);
}

// Builds a new value and leaves the input alone. Arrays keep their order, though objects inside
// them are sorted.
json::Value sortedKeys(const json::Value& value) {
    if (value.isArray()) {
        json::Array out;
        for (const json::Value& v : value.asArray()) out.push_back(sortedKeys(v));
        return json::Value::array(std::move(out));
    }
    if (!value.isObject()) return value;
    json::Object members;
    for (const auto& m : value.asObject()) members.push_back(json::Member{m.key, sortedKeys(m.value)});
    // Stable, so members with the same key keep their relative order.
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return json::Value(std::move(members));
}

std::string reportLine(const json::Value& report) { return "CORVANE-SELF-TEST " + json::write(sortedKeys(report)) + "\n"; }

std::string reportFileText(const json::Value& report) { return json::write(sortedKeys(report), 2) + "\n"; }

// With a limit of 10 s and a grace of 5 s, overdue runs at 10 s, dead at 15 s and stuck at 17 s,
// plus the time the callbacks take. No callback may destroy the Watchdog: the destructor would
// wait for the mutex its own thread holds.
Watchdog::Watchdog(std::chrono::milliseconds limit, std::chrono::milliseconds grace, std::function<bool()> finished,
                   std::function<void()> overdue, std::function<bool()> dead, std::function<void()> stuck)
    : shared_(std::make_shared<Shared>()) {
    // Detached: a stuck event loop must not keep the watchdog from ending the process. The
    // callbacks run under the lock, so the owner going away waits for one that is running.
    std::thread([shared = shared_, limit, grace, finished = std::move(finished), overdue = std::move(overdue),
                 dead = std::move(dead), stuck = std::move(stuck)] {
        std::unique_lock lock(shared->mutex);
        auto cancelled = [&] { return shared->cancelled; };
        // wait_for gives up the lock while waiting and returns the cancel flag, so true means
        // cancelled, even if that happened before the thread got here.
        if (shared->wake.wait_for(lock, limit, cancelled) || finished()) return;
        overdue();
        if (shared->wake.wait_for(lock, grace, cancelled) || finished()) return;
        if (!dead()) return;
        // finished() no longer counts from here on; only cancelling prevents stuck().
        if (shared->wake.wait_for(lock, kStuckWait, cancelled)) return;
        stuck();
    }).detach();
}

// The lock waits out a running callback. The thread then sees the flag at its next wait, and its
// own shared_ptr keeps the state alive until it ends.
Watchdog::~Watchdog() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->cancelled = true;
    }
    shared_->wake.notify_all();
}

}  // namespace corvane::shell
