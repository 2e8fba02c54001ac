#include "shell/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <QElapsedTimer>
#include <QThread>
#include <QtDebug>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/json_parse.h"
#include "core/json_write.h"
#include "shell/paths.h"

namespace corvane::shell {

namespace {

constexpr int kWaitMs = 3000;

// A folder only this user can enter: made with mode 0700, or an existing one that is a real
// folder owned by this user, tightened to 0700.
bool makePrivateFolder(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0) return false;
    return true;
}

}  // namespace

bool peerIsSameUser(qintptr socketDescriptor) {
    uid_t uid = 0;
#if defined(__linux__)
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    uid = cred.uid;
#elif defined(__APPLE__) || defined(__FreeBSD__)
    gid_t gid = 0;
    if (::getpeereid(int(socketDescriptor), &uid, &gid) != 0) return false;
#else
    return false;
#endif
    return uid == ::getuid();
}

std::size_t SingleInstance::maxSocketPath() { return sizeof(sockaddr_un{}.sun_path) - 1; }

QString SingleInstance::socketPath() { return socketPathIn(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)); }

QString SingleInstance::socketPathIn(const QString& runtimeFolder) {
    auto fits = [](const QString& path) {
        // The lock file's longer name does not matter: only the socket goes into an address.
        return std::size_t(QFile::encodeName(path).size()) <= maxSocketPath();
    };
    if (!runtimeFolder.isEmpty()) {
        const QString folder = runtimeFolder + QStringLiteral("/corvane");
        const QString path = folder + QStringLiteral("/instance");
        if (fits(path) && makePrivateFolder(runtimeFolder) && makePrivateFolder(folder)) return path;
    }
    // A runtime folder that is missing, unsafe or too deep for a socket address: a private
    // folder of this user in the temporary folder, with the shortest one last.
    const QString user = QStringLiteral("/corvane-") + QString::number(::getuid());
    for (const QString& base : {QDir::tempPath(), QStringLiteral("/tmp")}) {
        const QString folder = base + user;
        const QString path = folder + QStringLiteral("/instance");
        if (fits(path) && makePrivateFolder(folder)) return path;
    }
    return {};
}

QString SingleInstance::lockPathFor(const QString& socketPath) { return socketPath + QStringLiteral(".lock"); }

SingleInstance::HandOver SingleInstance::handOver(const QString& socketPath, const QStringList& arguments,
                                                  const QString& workingFolder, const QStringList& refused) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kWaitMs)) return HandOver::NoInstance;
    // Someone else's program listening in our place gets nothing.
    if (!peerIsSameUser(socket.socketDescriptor())) return HandOver::Failed;
    auto strings = [](const QStringList& list) {
        json::Array out;
        for (const auto& a : list) out.push_back(json::Value(toUtf8(a)));
        return json::Value::array(std::move(out));
    };
    json::Object fields{{"args", strings(arguments)}, {"cwd", json::Value(toUtf8(workingFolder))}};
    if (!refused.isEmpty()) fields.push_back({"refused", strings(refused)});
    std::string message = json::write(json::Value::object(std::move(fields)));
    message.push_back('\n');
    if (qint64(message.size()) > kMaxMessage) return HandOver::Failed;
    socket.write(message.data(), qint64(message.size()));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kWaitMs)) return HandOver::Failed;
    }
    // The running instance answers once it has taken the message. One that is busy answers
    // late; the message is in its socket by now and it reads it when it is free again, so only
    // a refusal (the connection closed without "ok") is a failure.
    while (!socket.canReadLine()) {
        if (socket.waitForReadyRead(kWaitMs)) continue;
        if (socket.state() == QLocalSocket::ConnectedState) return HandOver::Done;
        return socket.canReadLine() && socket.readLine().trimmed() == "ok" ? HandOver::Done : HandOver::Failed;
    }
    return socket.readLine().trimmed() == "ok" ? HandOver::Done : HandOver::Failed;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {}

SingleInstance::~SingleInstance() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstance::claim(const QString& socketPath) {
    if (lockFd_ >= 0) return true;
    const QByteArray name = QFile::encodeName(lockPathFor(socketPath));
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    return true;
}

SingleInstance::Role SingleInstance::elect(const QString& socketPath, const QStringList& arguments, const QString& workingFolder,
                                           const QStringList& refused, Handler handler, std::chrono::milliseconds patience) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (claim(socketPath)) {
            if (!listen(socketPath, std::move(handler)))
                qWarning().noquote() << "Could not listen for other launches on" << socketPath;
            return Role::Instance;
        }
        // The lock is held: the winner listens already, or is about to.
        switch (handOver(socketPath, arguments, workingFolder, refused)) {
            case HandOver::Done: return Role::HandedOver;
            case HandOver::Failed: return Role::Failed;
            case HandOver::NoInstance: break;
        }
        if (waited.elapsed() >= patience.count()) return Role::Failed;
        QThread::msleep(20);
    }
}

bool SingleInstance::listen(const QString& socketPath, Handler handler) {
    if (lockFd_ < 0) return false;
    handler_ = std::move(handler);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file still there was left by an instance that is gone.
    QLocalServer::removeServer(socketPath);
    if (!server_->listen(socketPath)) return false;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        socket->setReadBufferSize(kMaxMessage);
        // A caller that connects and says nothing is not kept for ever.
        QTimer::singleShot(kWaitMs * 3, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { finish(socket); });
        if (socket->bytesAvailable() > 0) finish(socket);
    }
}

void SingleInstance::finish(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        // No line within the cap: not one of ours.
        if (socket->bytesAvailable() >= kMaxMessage) socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(kMaxMessage + 1);
    const auto message = json::parse(std::string_view(line.constData(), std::size_t(line.size())));
    QStringList arguments;
    QStringList refused;
    QString folder;
    auto strings = [](const json::Value& list, QStringList& out) {
        if (!list.isArray()) return false;
        for (const auto& a : list.asArray()) {
            if (!a.isString()) return false;
            out.push_back(fromUtf8(a.asString()));
        }
        return true;
    };
    bool valid = message && message->isObject() && strings(message->get("args"), arguments) && message->get("cwd").isString();
    if (valid) {
        folder = fromUtf8(message->get("cwd").asString());
        // Relative names are resolved against this folder: a relative one would resolve against
        // ours instead and grant a file the caller never named.
        if (!folder.startsWith(QLatin1Char('/'))) valid = false;
        if (const json::Value* r = message->find("refused"); r && !strings(*r, refused)) valid = false;
    }
    if (!valid) {
        socket->abort();
        return;
    }
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    if (handler_) handler_(arguments, folder, refused);
}

}  // namespace corvane::shell
