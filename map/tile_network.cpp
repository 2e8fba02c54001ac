/*
 * Lets worker threads make blocking requests while the Qt networking runs on a thread of its own.
 * A caller of get takes a slot, queues the request to the manager's thread, waits on a future that
 * the reply's finished handler fills, and then gives the slot back. mutex_ guards the slot count
 * and the peak. Once the constructor has moved the manager, requests and replies are handled on
 * the network thread alone.
 */
#include "map/tile_network.h"

#include <atomic>
#include <future>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0.3.0"
#endif

namespace corvane::map::tiles {

namespace {

// Tile servers have no business setting cookies: none is kept or sent.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Reads the seconds form of Retry-After: "120" gives 120. The date form that HTTP also allows
// gives none, as does a negative number, and the caller's own backoff then sets the wait.
std::optional<double> retryAfterSeconds(const QByteArray& value) {
    bool ok = false;
    const double seconds = value.trimmed().toDouble(&ok);
    if (ok && seconds >= 0) return seconds;
    return std::nullopt;
}

}  // namespace

std::string defaultUserAgent() { return std::string("Corvane/") + CORVANE_VERSION; }

NetworkHttpClient::NetworkHttpClient(std::string userAgent) : userAgent_(std::move(userAgent)) {
    thread_ = new QThread();
    thread_->setObjectName("corvane-tiles");
    thread_->start();
    // Made here and moved: its replies then live on the network thread, and nothing waits for
    // that thread's event loop to start.
    manager_ = new QNetworkAccessManager();
    // The jar is a child of the manager and moves to the network thread with it, so it is set
    // before moveToThread.
    manager_->setCookieJar(new NoCookies(manager_));
    manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    manager_->setAutoDeleteReplies(false);
    manager_->moveToThread(thread_);
}

// Calls to get must have returned before this runs, since they use the manager and the mutex. It
// must not run on the network thread, where the blocking call would wait for itself.
NetworkHttpClient::~NetworkHttpClient() {
    if (QCoreApplication::instance() && thread_->isRunning()) {
        // A running manager is deleted on the thread it lives on, and the blocking call needs that
        // thread's event loop, so quit comes afterwards. In the other branch no loop can be
        // counted on: the thread is stopped first and the manager deleted from here.
        QMetaObject::invokeMethod(
            manager_, [m = manager_] { delete m; }, Qt::BlockingQueuedConnection);
        thread_->quit();
        thread_->wait(5000);
    } else {
        thread_->quit();
        thread_->wait(5000);
        delete manager_;
    }
    delete thread_;
}

int NetworkHttpClient::peakInFlight() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

HttpResult NetworkHttpClient::get(const std::string& url, const AbortFlag& abort) {
    HttpResult result;
    const QUrl qurl(QString::fromStdString(url));
    // The network thread's event loop needs the application object.
    if (!QCoreApplication::instance()) {
        result.error = "The network is not available.";
        return result;
    }
    if (!isFetchableAddress(url)) {
        result.error = "The map tile address must start with http:// or https://.";
        return result;
    }
    {
        std::unique_lock lock(mutex_);
        // Setting the abort flag notifies nobody, so the wait wakes about every 50 ms to look at
        // it. Test and increment share one lock: with 3 in flight, one of two callers makes it 4
        // and the other waits.
        while (inFlight_ >= kMaxInFlight) {
            if (aborted(abort)) {
                result.wasAborted = true;
                return result;
            }
            slot_.wait_for(lock, std::chrono::milliseconds(50));
        }
        ++inFlight_;
        peak_ = std::max(peak_, inFlight_);
    }
    // Held by the caller and the queued lambdas alike, so a caller that gives up early leaves the
    // handler a valid promise. settled admits one set_value, as a second would throw.
    struct Shared {
        std::promise<HttpResult> done;
        std::atomic<bool> settled{false};
        QPointer<QNetworkReply> reply;
    };
    auto shared = std::make_shared<Shared>();
    auto future = shared->done.get_future();
    const std::string agent = userAgent_;
    QMetaObject::invokeMethod(
        manager_,
        [this, shared, qurl, agent] {
            QNetworkRequest request(qurl);
            request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(agent));
            request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
            request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
            request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
            request.setTransferTimeout(30000);
            QNetworkReply* reply = manager_->get(request);
            shared->reply = reply;
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
                // Checked while bytes arrive, so that an answer beyond 33,554,432 bytes is stopped
                // instead of being buffered to its end.
                if (received > kMaxBodyBytes) reply->abort();
            });
            QObject::connect(reply, &QNetworkReply::finished, reply, [shared, reply] {
                HttpResult r;
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                r.status = status.isValid() ? status.toInt() : 0;
                if (reply->error() == QNetworkReply::OperationCanceledError && r.status == 0) r.wasAborted = true;
                if (r.status == 0 && !r.wasAborted) r.error = reply->errorString().toStdString();
                const QByteArray body = reply->readAll();
                if (body.size() <= kMaxBodyBytes && r.status >= 200 && r.status < 300 && r.status != 204) {
                    r.body.assign(body.constData(), static_cast<std::size_t>(body.size()));
                }
                bool ok = false;
                const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
                // Measured against the bytes received, not r.body, so the length of an error page
                // can count too.
                r.transferred = plausibleLength(ok ? std::optional<std::int64_t>(length) : std::nullopt,
                                                static_cast<std::size_t>(body.size()));
                if (reply->hasRawHeader("Retry-After")) r.retryAfter = retryAfterSeconds(reply->rawHeader("Retry-After"));
                // Automatic deletion is off, so the reply is released here, and only later because
                // its own signal is still being handled.
                reply->deleteLater();
                if (!shared->settled.exchange(true)) shared->done.set_value(std::move(r));
            });
        },
        Qt::QueuedConnection);

    while (future.wait_for(std::chrono::milliseconds(25)) != std::future_status::ready) {
        if (aborted(abort)) {
            // Passed on to the network thread; the answer is no longer awaited.
            QMetaObject::invokeMethod(
                manager_,
                [shared] {
                    // Queued after the request, so reply is set by now; the QPointer is null if
                    // the reply has since been deleted.
                    if (shared->reply) shared->reply->abort();
                },
                Qt::QueuedConnection);
            // The aborted reply gets up to 2 s to settle; after that the caller leaves without it.
            if (future.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
                result.wasAborted = true;
                break;
            }
        }
    }
    if (future.valid() && future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) result = future.get();
    // An abort wins even over an answer that arrived in full, so callers need to test wasAborted
    // before the status.
    if (aborted(abort)) result.wasAborted = true;
    {
        std::lock_guard lock(mutex_);
        --inFlight_;
    }
    slot_.notify_one();
    return result;
}

bool deviceOnline() {
    // Returns ahead of the static below, so a call made before the application object exists
    // doesn't use up the single attempt to load the backend.
    if (!QCoreApplication::instance()) return true;
    static const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    auto* info = QNetworkInformation::instance();
    if (!loaded || !info) return true;
    const auto r = info->reachability();
    return r != QNetworkInformation::Reachability::Disconnected;
}

}  // namespace corvane::map::tiles
