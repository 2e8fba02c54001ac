#include "shell/atomic_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <map>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::shell {

namespace {

std::string systemMessage(int err) { return std::strerror(err); }

int flushToDisk(int fd) {
#ifdef F_FULLFSYNC
    // macOS: fsync only reaches the drive's cache; F_FULLFSYNC asks the drive to write it out.
    if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
    return ::fsync(fd);
}

bool processIsGone(long pid) {
    if (pid <= 0 || pid == long(::getpid())) return false;
    // EPERM: it exists but belongs to someone else.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// The process id in one of our temporary names ("." + target + "." + pid [+ "." + n] + ".tmp")
// when `entry` is one for a target named `target` or of the same extension; 0 otherwise.
long temporaryOwner(const QString& entry, const QString& target) {
    if (!entry.startsWith(QLatin1Char('.')) || !entry.endsWith(QLatin1String(".tmp"))) return 0;
    QStringList parts = entry.mid(1, entry.size() - 5).split(QLatin1Char('.'));
    // name parts…, pid, [n]
    bool numbered = false;
    if (parts.size() >= 3) {
        parts.last().toUInt(&numbered);
        if (numbered) {
            bool pidToo = false;
            parts[parts.size() - 2].toLong(&pidToo);
            if (pidToo) parts.removeLast();
        }
    }
    if (parts.size() < 2) return 0;
    bool ok = false;
    const long pid = parts.takeLast().toLong(&ok);
    if (!ok || pid <= 0) return 0;
    const QString owner = parts.join(QLatin1Char('.'));
    const QString suffix = QFileInfo(target).suffix();
    const bool sameKind = !suffix.isEmpty() && QFileInfo(owner).suffix() == suffix && owner.size() > suffix.size() + 1;
    return owner == target || sameKind ? pid : 0;
}

}  // namespace

void removeStaleTemporaries(const QString& folder, const QString& target) {
    // Only names this writer makes, for this kind of file, owned by this user, regular files,
    // whose process is gone: a temporary of a write still running is never touched.
    const QDir dir(folder);
    const QStringList entries =
        dir.entryList(QStringList{QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& entry : entries) {
        const long pid = temporaryOwner(entry, target);
        if (pid == 0 || !processIsGone(pid)) continue;
        const QByteArray path = QFile::encodeName(dir.filePath(entry));
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
        ::unlink(path.constData());
    }
}

ReadOutcome readWholeFile(const QString& path) {
    ReadOutcome out;
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer for ever.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        out.missing = errno == ENOENT;
        out.message = systemMessage(errno);
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        ::close(fd);
        out.message = S_ISDIR(st.st_mode) ? systemMessage(EISDIR)
                      : st.st_mode        ? std::string(kNotARegularFile)
                                          : systemMessage(err);
        return out;
    }
    // A regular file: blocking reads again.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.message = systemMessage(errno);
            ::close(fd);
            return out;
        }
        if (n == 0) break;
        out.bytes.append(buffer, n);
    }
    ::close(fd);
    out.ok = true;
    return out;
}

QString resolveLinks(const QString& path) {
    QString current = QFileInfo(path).absoluteFilePath();
    // A chain longer than the system's own limit (40 on Linux) is a loop; stop and let the
    // write fail on it.
    for (int hop = 0; hop < 40; ++hop) {
        const QFileInfo info(current);
        if (!info.isSymLink()) return current;
        const QByteArray name = QFile::encodeName(current);
        char target[4096];
        const ssize_t n = ::readlink(name.constData(), target, sizeof target - 1);
        if (n < 0) return current;
        const QString link = QFile::decodeName(QByteArray(target, n));
        current = QDir::cleanPath(QFileInfo(link).isAbsolute() ? link : info.absolutePath() + QLatin1Char('/') + link);
    }
    return current;
}

std::string writeFileAtomically(const QString& target, std::string_view bytes) {
    const QString real = resolveLinks(target);
    const QFileInfo info(real);
    const QString folder = info.absolutePath();
    const QString name = info.fileName();

    struct stat st {};
    const QByteArray realName = QFile::encodeName(real);
    const bool exists = ::stat(realName.constData(), &st) == 0;
    // Only a regular file is replaced: renaming over a FIFO, a device or a socket would swap the
    // node itself for a plain file (as root even /dev/full), and a folder cannot take the bytes.
    if (exists && !S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? systemMessage(EISDIR) : std::string(kNotARegularFile);

    removeStaleTemporaries(folder, name);

    // "." + name + "." + pid + ".tmp" in the target's folder; a stale file of that name (left by
    // a crash of a process with the same id) is never reused, a numbered name is taken instead.
    QByteArray tmpName;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        QString candidate = folder + QStringLiteral("/.") + name + QLatin1Char('.') + QString::number(::getpid());
        if (attempt > 0) candidate += QLatin1Char('.') + QString::number(attempt);
        candidate += QStringLiteral(".tmp");
        tmpName = QFile::encodeName(candidate);
        fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return systemMessage(errno);
    }
    if (fd < 0) return systemMessage(EEXIST);

    auto fail = [&](int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmpName.constData());
        return systemMessage(err);
    };
    if (exists && ::fchmod(fd, st.st_mode & 07777) != 0) return fail(errno);

    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        p += n;
        left -= std::size_t(n);
    }
    if (flushToDisk(fd) != 0) return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(errno);
    if (::rename(tmpName.constData(), realName.constData()) != 0) return fail(errno);

    // The rename itself lives in the folder: flush it so the new name survives a power cut.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

std::shared_ptr<std::mutex> writeLockFor(const QString& path) {
    static std::mutex registryMutex;
    static std::map<QString, std::weak_ptr<std::mutex>> registry;
    const QString key = QDir::cleanPath(resolveLinks(path));
    std::lock_guard lock(registryMutex);
    // Forget locks nobody holds any more, so the registry does not grow with every file ever written.
    for (auto it = registry.begin(); it != registry.end();) {
        if (it->second.expired()) it = registry.erase(it);
        else ++it;
    }
    auto& slot = registry[key];
    auto existing = slot.lock();
    if (existing) return existing;
    auto created = std::make_shared<std::mutex>();
    slot = created;
    return created;
}

}  // namespace corvane::shell
