/*
 * Looks up, downloads, verifies and installs a newer build of the program. makeUpdateService picks
 * either a service that does nothing or one that works over HTTPS. In the latter, check turns the
 * manifest into a Release, and install takes a Release, fetches its program, rebuilds the signed
 * message, verifies it and only then replaces the file and calls restart. Both go through fetch,
 * which spins a local event loop until the reply ends, so they block the calling thread. Failures
 * travel as texts, and an empty text means success.
 */
#include "shell/updater.h"
#include "widgets/qt_text.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <unistd.h>

#include "core/json_parse.h"
#include "shell/app_config.h"
#include "shell/atomic_write.h"
#include "shell/update_settings.h"

namespace corvane::shell {

namespace {

constexpr qint64 kMaxManifest = 1 << 20;  // bytes


// The bytes count only while error is empty; an empty body with status 200 is still a success.
struct Fetched {
    QByteArray bytes;
    std::string error;  // empty when fetched
};

// One GET over HTTPS, following only redirects that stay on HTTPS, with a size limit.
Fetched fetch(const UpdateSettings& settings, const std::string& address, qint64 limit) {
    const QUrl url(widgets::qs(address), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https")) return {{}, "The update address must use HTTPS."};

    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // Under this policy a redirect is followed only after redirectAllowed is emitted, which gives
    // the handler below its say over every hop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // This bounds silence, not the whole transfer: Qt aborts when no bytes move for this long, so
    // a slow but steady download can finish.
    request.setTransferTimeout(int(settings.timeout.count()));
    if (!settings.extraAuthorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(settings.extraAuthorities);
        request.setSslConfiguration(tls);
    }
    QNetworkReply* reply = network.get(request);
    std::string refused;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, &refused](const QUrl& next) {
        if (next.scheme() == QLatin1String("https")) {
            emit reply->redirectAllowed();
        } else {
            // The reason is kept apart from the reply's own error, because abort leaves only a
            // general cancellation error there.
            refused = "The update server sent Corvane to an address without HTTPS.";
            reply->abort();
        }
    });
    // Qt reports a total of -1 when the length is unknown, so the received count has to be tested
    // as well. With a known length, an oversized body is stopped at the first progress report.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit, &refused](qint64 received, qint64 total) {
        if (received > limit || total > limit) {
            refused = "The update server sent more than an update can be.";
            reply->abort();
        }
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished would not emit the signal again, and the loop would then
    // wait for ever.
    if (!reply->isFinished()) loop.exec();

    Fetched out;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The order picks the most telling text: our own refusal first, then the HTTP status (a 404
    // reads "answered 404"), then the network error. A status of 0 means that no HTTP answer came.
    if (!refused.empty()) {
        out.error = refused;
    } else if (status != 0 && status != 200) {
        out.error = "The update server answered " + std::to_string(status) + ".";
    } else if (reply->error() != QNetworkReply::NoError) {
        out.error = "Could not reach the update server: " + reply->errorString().toStdString();
    } else if (status != 200) {
        out.error = "The update server answered " + std::to_string(status) + ".";
    } else {
        out.bytes = reply->readAll();
        // The real size is measured once more, so the limit does not rest on progress reports
        // alone.
        if (out.bytes.size() > limit) out = {{}, "The update server sent more than an update can be."};
    }
    // Deleted at once rather than later: the handlers refer to locals of this call, and the
    // manager is about to go too.
    delete reply;
    return out;
}

// Splits "1.2.3" into {1, 2, 3}. Anything but one to four dotted decimal numbers gives nothing, so
// "v1", "1.2-beta" and "1.2.3.4.5" are refused.
std::optional<std::vector<unsigned>> versionParts(std::string_view v) {
    std::vector<unsigned> parts;
    std::size_t i = 0;
    while (true) {
        const std::size_t start = i;
        unsigned n = 0;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
            // Nine digits at most keep n at 999999999 or below, which fits a 32-bit unsigned
            // without overflow.
            if (i - start >= 9) return std::nullopt;
            n = n * 10 + unsigned(v[i] - '0');
            ++i;
        }
        // No digit where a number must start: catches "", ".1", "1..2" and "1.".
        if (i == start) return std::nullopt;
        parts.push_back(n);
        if (i == v.size()) break;
        if (v[i] != '.' || parts.size() == 4) return std::nullopt;
        ++i;
    }
    return parts;
}

// Surrounding white space is dropped, but one bad character inside fails the whole text. Empty
// input decodes to empty bytes with ok set, so callers that need content test for it themselves.
QByteArray decodeBase64(std::string_view s, bool* ok) {
    auto decoded = QByteArray::fromBase64Encoding(QByteArray(s.data(), qsizetype(s.size())).trimmed(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    *ok = bool(decoded);
    return decoded.decoded;
}

class DisabledUpdateService final : public UpdateService {
public:
    bool enabled() const override { return false; }
    // No release and no error, the same answer as when the running version is the newest.
    Checked check() override { return {}; }
    std::string install(const Release&) override { return "Check for updates first."; }
};

class HttpsUpdateService final : public UpdateService {
public:
    explicit HttpsUpdateService(UpdateSettings s) : s_(std::move(s)) {}
    bool enabled() const override { return true; }

    Checked check() override {
        if (s_.publicKey.empty()) return {std::nullopt, kNoKey};
        Fetched manifest = fetch(s_, s_.endpoint, kMaxManifest);
        if (!manifest.error.empty()) return {std::nullopt, manifest.error};
        auto value = json::parse(std::string_view(manifest.bytes.constData(), std::size_t(manifest.bytes.size())));
        if (!value || !value->isObject() || !value->get("version").isString()) return {std::nullopt, kBadManifest};
        Release r;
        r.version = value->get("version").asString();
        if (value->get("notes").isString()) r.notes = value->get("notes").asString();
        const auto order = compareVersions(r.version, s_.currentVersion);
        if (!order) return {std::nullopt, kBadManifest};
        // Missing numbers count as zero, so a manifest with "0.4" offers nothing to a running
        // 0.4.0.
        if (*order <= 0) return {};  // the same or older: nothing to install
        // Looked up only for a newer release, so a missing build for this platform is no error
        // while the program is up to date.
        const json::Value& build = value->get("platforms").get(s_.platform);
        if (!build.get("url").isString() || !build.get("signature").isString())
            return {std::nullopt, "There is no update for this system yet."};
        r.url = build.get("url").asString();
        r.signature = build.get("signature").asString();
        return {r, {}};
    }

    std::string install(const Release& r) override {
        if (s_.publicKey.empty()) return kNoKey;
        // A release that is not newer is never installed, whatever the manifest said before.
        const auto order = compareVersions(r.version, s_.currentVersion);
        if (!order || *order <= 0) return "The update is not newer than this version of Corvane.";
        bool ok = false;
        // Decoded before the download, so a malformed signature costs no transfer.
        const QByteArray signature = decodeBase64(r.signature, &ok);
        if (!ok || signature.isEmpty()) return kBadSignature;
        Fetched program = fetch(s_, r.url, s_.maxDownload);
        if (!program.error.empty()) return program.error;
        // Checked before a single byte is written anywhere.
        std::string why;
        // The message uses the platform of this build and the bytes just received, so a signature
        // made for another platform or version does not match.
        if (!verifySignature(s_.publicKey, signedMessage(r.version, s_.platform, program.bytes), signature, &why))
            return why == kNoKey ? why : kBadSignature;
        if (s_.program.isEmpty()) return "Corvane does not know where it is installed.";
        // One rename: the old program or the new one, never half of either; the program's
        // permission bits (executable) are kept.
        if (std::string failed =
                writeFileAtomically(s_.program, std::string_view(program.bytes.constData(), std::size_t(program.bytes.size())));
            !failed.empty())
            return "Could not install the update: " + failed;
        // Reached only after the file was replaced. Without a restart function the old program
        // simply keeps running.
        if (s_.restart) s_.restart();
        return {};
    }

private:
    // install compares this text with the one verifySignature reports for an empty key, so the two
    // must stay the same.
    static constexpr const char* kNoKey = "This build has no key to check updates with.";
    static constexpr const char* kBadManifest = "The update server sent something that is not a release.";
    static constexpr const char* kBadSignature = "The update is not signed by Corvane’s key, so it was not installed.";
    UpdateSettings s_;
};

}  // namespace

// Both lists are padded to four numbers and compared from the left as numbers: "0.10" against
// "0.9.9" becomes {0,10,0,0} against {0,9,9,0} and gives 1.
std::optional<int> compareVersions(std::string_view a, std::string_view b) {
    auto pa = versionParts(a), pb = versionParts(b);
    if (!pa || !pb) return std::nullopt;
    pa->resize(4, 0);
    pb->resize(4, 0);
    if (*pa == *pb) return 0;
    return *pa < *pb ? -1 : 1;
}

// Version 0.4.0 for linux-x86_64 gives "corvane-update\n0.4.0\nlinux-x86_64\n" and then the
// program. The signer must build exactly these bytes; a change here makes existing signatures
// fail.
QByteArray signedMessage(std::string_view version, std::string_view platform, const QByteArray& program) {
    QByteArray out("corvane-update\n");
    out += QByteArray(version.data(), qsizetype(version.size()));
    out += '\n';
    out += QByteArray(platform.data(), qsizetype(platform.size()));
    out += '\n';
    out += program;
    return out;
}

bool verifySignature(std::string_view publicKey, const QByteArray& message, const QByteArray& signature, std::string* error) {
    auto fail = [error](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (publicKey.empty()) return fail("This build has no key to check updates with.");
    bool ok = false;
    const QByteArray raw = decodeBase64(publicKey, &ok);
    if (!ok) return fail("The update key of this build is not valid.");
    EVP_PKEY* key = nullptr;
    if (raw.size() == 32) {
        key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw.constData()), 32);
    } else {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(raw.constData());
        // d2i_PUBKEY moves the pointer it is given, hence the separate p.
        key = d2i_PUBKEY(nullptr, &p, long(raw.size()));
        if (key && EVP_PKEY_get_base_id(key) != EVP_PKEY_ED25519) {
            EVP_PKEY_free(key);
            key = nullptr;
        }
    }
    if (!key) return fail("The update key of this build is not valid.");
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool verified = false;
    // The digest argument is null because Ed25519 does its own hashing; OpenSSL also takes the
    // message in one call, not in pieces.
    if (ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1) {
        verified =
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.constData()), std::size_t(signature.size()),
                             reinterpret_cast<const unsigned char*>(message.constData()), std::size_t(message.size())) == 1;
    }
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (!verified) return fail("The signature does not match.");
    return true;
}

UpdateSettings builtUpdateSettings() {
    UpdateSettings s;
    s.enabled = kUpdaterSwitch;
    s.endpoint = std::string(kUpdateEndpoint);
    s.publicKey = std::string(kUpdatePublicKey);
    s.currentVersion = std::string(kAppConfig.version);
    s.platform = std::string(osWord()) + "-" + std::string(archWord());
    s.program = QCoreApplication::applicationFilePath();
    return s;
}

// The shell sees the program as $0 and this process's id as $1. "kill -0" sends no signal and only
// tests whether the process exists; exec then turns the shell into the program.
bool startAfterExit(const QString& program) {
    // The new program starts once this process has gone, so that it does not hand its launch to
    // the instance that is ending. The program's path travels as an argument, never inside the
    // script's text.
    const QString script = QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$0\"");
    return QProcess::startDetached(QStringLiteral("/bin/sh"),
                                   {QStringLiteral("-c"), script, program, QString::number(::getpid())});
}

std::unique_ptr<UpdateService> makeUpdateService(UpdateSettings settings) {
    if (!settings.enabled) return std::make_unique<DisabledUpdateService>();
    return std::make_unique<HttpsUpdateService>(std::move(settings));
}

}  // namespace corvane::shell
