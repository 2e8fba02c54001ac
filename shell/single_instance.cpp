#include "shell/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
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

QString SingleInstance::socketPath() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) base = QDir::tempPath() + QStringLiteral("/corvane-") + QString::number(::getuid());
    if (!makePrivateFolder(base)) return {};
    const QString folder = base + QStringLiteral("/corvane");
    if (!makePrivateFolder(folder)) return {};
    return folder + QStringLiteral("/instance");
}

SingleInstance::HandOver SingleInstance::handOver(const QString& socketPath, const QStringList& arguments,
                                                  const QString& workingFolder) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kWaitMs)) return HandOver::NoInstance;
    // Someone else's program listening in our place gets nothing.
    if (!peerIsSameUser(socket.socketDescriptor())) return HandOver::Failed;
    json::Array args;
    for (const auto& a : arguments) args.push_back(json::Value(toUtf8(a)));
    std::string message = json::write(json::Value::object(
        {{"args", json::Value::array(std::move(args))}, {"cwd", json::Value(toUtf8(workingFolder))}}));
    message.push_back('\n');
    if (qint64(message.size()) > kMaxMessage) return HandOver::Failed;
    socket.write(message.data(), qint64(message.size()));
    if (!socket.waitForBytesWritten(kWaitMs)) return HandOver::Failed;
    // The running instance answers once it has taken the message.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kWaitMs)) return HandOver::Failed;
    }
    return socket.readLine().trimmed() == "ok" ? HandOver::Done : HandOver::Failed;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen(const QString& socketPath, Handler handler) {
    handler_ = std::move(handler);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a crashed instance would block the name; nobody answered on it.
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
    QString folder;
    bool valid = message && message->isObject() && message->get("args").isArray() && message->get("cwd").isString();
    if (valid) {
        for (const auto& a : message->get("args").asArray()) {
            if (!a.isString()) valid = false;
            arguments.push_back(fromUtf8(a.asString()));
        }
        folder = fromUtf8(message->get("cwd").asString());
    }
    if (!valid) {
        socket->abort();
        return;
    }
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    if (handler_) handler_(arguments, folder);
}

}  // namespace corvane::shell
