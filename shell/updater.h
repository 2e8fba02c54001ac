#pragma once
// The update service behind update_check and update_install.
//
// With the switch off (the shipped build) nothing is ever asked or installed. With it on, the
// configured HTTPS endpoint answers a release manifest:
//   {"version": "0.4.0", "notes": "…" or null,
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<base64>"}}}
// The signature is Ed25519 over "corvane-update\n" + version + "\n" + platform + "\n" followed by
// the program's bytes, so a signed old release cannot be passed off under a newer version. The
// download is checked against the configured public key before anything is written; the program
// is then replaced in one rename and started again.
//
// Every call blocks: the commands run them on the worker pool.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::shell {

struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::string url;
    std::string signature;  // base64
};

struct UpdateSettings {
    bool enabled = false;   // the updater switch
    std::string endpoint;   // HTTPS address of the manifest
    std::string publicKey;  // base64 of the Ed25519 public key (raw or DER)
    std::string currentVersion;
    std::string platform;                     // "linux-x86_64"
    QString program;                          // the file an install replaces
    QList<QSslCertificate> extraAuthorities;  // trusted besides the system's (a test server's)
    std::chrono::milliseconds timeout{30000};
    qint64 maxDownload = qint64(512) << 20;  // bytes
    // Starts the installed program once this one has ended, and ends this one.
    std::function<void()> restart;
};

// The settings this build was configured with, for the running program (without `restart`).
UpdateSettings builtUpdateSettings();

// Starts the program once this process has ended; false when it could not be started.
bool startAfterExit(const QString& program);

class UpdateService {
public:
    virtual ~UpdateService() = default;
    virtual bool enabled() const = 0;
    struct Checked {
        std::optional<Release> newer;  // nothing: the running version is the newest
        std::string error;             // empty when the check worked
    };
    virtual Checked check() = 0;
    // Downloads, verifies and installs the release, then restarts; the failure's text, or empty.
    virtual std::string install(const Release& release) = 0;
};

std::unique_ptr<UpdateService> makeUpdateService(UpdateSettings settings);

// -1, 0 or 1; nothing when either is not a dotted version of up to four numbers.
std::optional<int> compareVersions(std::string_view a, std::string_view b);

// The bytes the release signature covers.
QByteArray signedMessage(std::string_view version, std::string_view platform, const QByteArray& program);

// True when `signature` (raw bytes) is a valid Ed25519 signature of `message` by the key
// (base64 of 32 raw bytes or of a DER public-key record). `error` says why not.
bool verifySignature(std::string_view publicKey, const QByteArray& message, const QByteArray& signature,
                     std::string* error = nullptr);

}  // namespace corvane::shell
