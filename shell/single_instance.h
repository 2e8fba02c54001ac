#pragma once
// One running Corvane per user: a second launch hands its arguments and working folder to the
// running one over a local socket and ends.
//
// The socket lives in a private folder of the user (mode 0700, owned by the user, not a link);
// both ends check that the other side runs as the same user, and the listener reads at most
// kMaxMessage bytes from a caller.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace corvane::shell {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxMessage = 1 << 20;  // bytes

    using Handler = std::function<void(const QStringList& arguments, const QString& workingFolder)>;

    enum class HandOver { NoInstance, Done, Failed };

    // The socket path in the user's private folder; empty when no safe folder can be had.
    static QString socketPath();

    // Gives the arguments to a running instance.
    static HandOver handOver(const QString& socketPath, const QStringList& arguments, const QString& workingFolder);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Starts listening; false when the socket could not be made.
    bool listen(const QString& socketPath, Handler handler);

private:
    void accept();
    void finish(QLocalSocket* socket);

    QLocalServer* server_;
    Handler handler_;
};

// True when the peer of a connected local socket runs as this user.
bool peerIsSameUser(qintptr socketDescriptor);

}  // namespace corvane::shell
