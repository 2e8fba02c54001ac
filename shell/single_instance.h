#pragma once
// One running Corvane per user: a second launch hands its arguments and working folder to the
// running one over a local socket and ends.
//
// The election is a lock file beside the socket, held with flock for the whole life of the
// running instance and taken before it listens. Whoever holds it is the instance; everyone else
// connects to it (waiting for it to listen when it has only just won). Only the holder of the lock
// ever removes a socket file, so a live instance's socket is never deleted.
//
// The socket lives in a private folder of the user (mode 0700, owned by the user, not a link);
// both ends check that the other side runs as the same user, and the listener reads at most
// kMaxMessage bytes from a caller.

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace corvane::shell {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxMessage = 1 << 20;  // bytes
    // The longest path a Unix socket address holds on this system (without the final NUL).
    static std::size_t maxSocketPath();

    // arguments, working folder, and the names of files that were refused before the hand-over
    // (their names are not valid in the file-name encoding), for the running instance to report.
    using Handler = std::function<void(const QStringList& arguments, const QString& workingFolder, const QStringList& refused)>;

    enum class HandOver {
        NoInstance,  // nobody listens on the socket
        Done,        // the running instance has the message (it may still be busy)
        Failed,      // refused, or the connection broke before the message was out
    };
    enum class Role { Instance, HandedOver, Failed };

    // The socket path in the user's private folder; empty when no safe folder can be had. A
    // runtime folder whose path is too long for a socket address gives way to a shorter private
    // folder in the system's temporary folder.
    static QString socketPath();
    static QString socketPathIn(const QString& runtimeFolder);
    static QString lockPathFor(const QString& socketPath);

    // Gives the arguments to a running instance.
    static HandOver handOver(const QString& socketPath, const QStringList& arguments, const QString& workingFolder,
                             const QStringList& refused = {});

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock without waiting; true when this process is (now) the instance.
    bool claim(const QString& socketPath);
    bool claimed() const { return lockFd_ >= 0; }

    // The whole election: this process becomes the instance and listens, or hands its arguments
    // to the instance that holds the lock. `patience` bounds the wait for a winner that has not
    // started listening yet.
    Role elect(const QString& socketPath, const QStringList& arguments, const QString& workingFolder, const QStringList& refused,
               Handler handler, std::chrono::milliseconds patience = std::chrono::milliseconds(10000));

    // Starts listening (the lock must be held); false when the socket could not be made.
    bool listen(const QString& socketPath, Handler handler);

private:
    void accept();
    void finish(QLocalSocket* socket);

    QLocalServer* server_;
    Handler handler_;
    int lockFd_ = -1;
};

// True when the peer of a connected local socket runs as this user.
bool peerIsSameUser(qintptr socketDescriptor);

}  // namespace corvane::shell
