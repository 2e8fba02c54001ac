// Updates with the switch on, against a loopback HTTPS server and an Ed25519 key made here, and
// with the switch off as shipped.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSslCertificate>

#include <openssl/evp.h>

#include "app_fixture.h"
#include "core/json_write.h"

namespace corvane::shell {
namespace {

using testing::AppTest;

// An Ed25519 key pair made for the test.
struct TestKey {
    // A null library context and a null property query select OpenSSL's defaults. Each TestKey
    // draws its own random key, so two of them in one test stand for two unrelated signers. The
    // object owns the key and frees it in its destructor, so hand it around by reference.
    TestKey() { key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); }
    ~TestKey() { EVP_PKEY_free(key); }
    // Gives the bare 32 bytes of the public key as base64, 44 characters long, without any PEM or
    // DER wrapping. This is the form that UpdateSettings::publicKey and verifySignature are given
    // in these tests.
    std::string publicBase64() const {
        unsigned char raw[32];
        std::size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(key, raw, &length);
        return QByteArray(reinterpret_cast<const char*>(raw), qsizetype(length)).toBase64().toStdString();
    }
    std::string sign(const QByteArray& message) const {
        // Ed25519 hashes the message itself, so the digest argument of the init call stays null
        // and the whole message goes through the one-shot EVP_DigestSign instead of update and
        // final calls.
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        unsigned char signature[64];
        // Goes in as the room in the buffer and comes back as the bytes written. An Ed25519
        // signature is 64 bytes, which makes 88 characters of base64.
        std::size_t length = sizeof signature;
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, signature, &length, reinterpret_cast<const unsigned char*>(message.constData()),
                       std::size_t(message.size()));
        EVP_MD_CTX_free(ctx);
        return QByteArray(reinterpret_cast<const char*>(signature), qsizetype(length)).toBase64().toStdString();
    }
    EVP_PKEY* key = nullptr;
};

// The release server: a self-signed certificate for 127.0.0.1 and the fixture's Python server,
// shared by every test of the suite.
class UpdateServer {
public:
    // The order matters: the certificate and key files have to exist before the Python server is
    // given their paths, and the port is known once that server has printed it. Any step that
    // fails gives false.
    bool start() {
        if (!dir.isValid()) return false;
        QDir(dir.path()).mkdir(QStringLiteral("site"));
        QProcess openssl;
        // With -nodes the private key is written without a passphrase, so nothing has to type one.
        // The client connects to an IP address, and that is matched against the subjectAltName
        // entry of the certificate.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), path("key.pem"), QStringLiteral("-out"), path("cert.pem"),
                       QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
        // waitForFinished is also false when the program could not be started, so a machine
        // without openssl ends here too.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) return false;
        // Being self-signed, the certificate is its own authority. The fixture passes this list on
        // as extraAuthorities so that the client accepts the server.
        certificates = QSslCertificate::fromPath(path("cert.pem"));
        server.start(QStringLiteral("python3"), {QStringLiteral(CORVANE_SOURCE_DIR "/tests/shell/fixtures/update_server.py"),
                                                 path("cert.pem"), path("key.pem"), site()});
        if (!server.waitForStarted(10000) || !server.waitForReadyRead(10000)) return false;
        // The server's first line of output is its port number. toInt gives 0 for text that is no
        // number, which the check on the next line turns into a failed start.
        port = server.readLine().trimmed().toInt();
        return port > 0 && !certificates.isEmpty();
    }
    ~UpdateServer() {
        // Ends the server's standard input, then allows it 3 s to finish before it is killed. The
        // last wait collects the killed process before the QProcess member is destroyed. If the
        // server was never started, the waits return at once.
        server.closeWriteChannel();
        if (!server.waitForFinished(3000)) server.kill();
        server.waitForFinished(3000);
    }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QString site() const { return dir.filePath(QStringLiteral("site")); }
    // The path must begin with a slash. The host is written as the IP address because the
    // certificate names that address and not localhost.
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
    void put(const std::string& name, const QByteArray& bytes) const {
        QFile f(site() + QLatin1Char('/') + QString::fromStdString(name));
        // A failed ASSERT leaves put() alone, not the test that called it. Truncating lets a later
        // publish() replace manifest.json.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QTemporaryDir dir;
    QProcess server;
    QList<QSslCertificate> certificates;
    int port = 0;
};

// The same value goes into the settings, the manifest's platform key and the signed message, so
// the three agree by construction.
constexpr char kPlatform[] = "linux-x86_64";
// The two programs have the same length and differ in their text, so the tests compare contents to
// tell which one is in place.
const QByteArray kOldProgram = "#!/bin/sh\necho old\n";
const QByteArray kNewProgram = "#!/bin/sh\necho new\n";

// Gives each test its own signing key, its own program file with the old contents and settings
// that point at the suite's shared server. Tests publish a release, call start() and then drive
// update_check and update_install; a test that changes the settings does so before start().
class Updates : public AppTest {
public:
    static void SetUpTestSuite() {
        server = new UpdateServer;
        if (!server->start()) {
            // A null pointer records the failed start, and SetUp then fails each test with a clear
            // message instead of using a server that is not there.
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_NE(server, nullptr) << "the loopback HTTPS server did not start";
        program = file("corvane-program");
        testing::writeText(program, kOldProgram.toStdString());
        // Sets mode 0750. The install test compares the permissions before and after, so the
        // replaced program must keep the executable bits.
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup);
        UpdateSettings s;
        s.enabled = true;
        s.endpoint = server->url("/manifest.json");
        s.publicKey = key.publicBase64();
        // The baseline for the version checks: 0.3.0 and 0.2.9 count as current, 0.4.0 as an
        // update.
        s.currentVersion = "0.3.0";
        s.platform = kPlatform;
        s.program = program;
        s.extraAuthorities = server->certificates;
        s.timeout = std::chrono::milliseconds(10000);
        // Counting stands in for a real restart, so the test process stays alive and a test can
        // assert exactly one restart, or none.
        s.restart = [this] { ++restarts; };
        updates = s;
    }

    // A release on the server: the program's bytes and a manifest naming them.
    void publish(const std::string& version, const QByteArray& bytes, std::string signature = {}, std::string url = {}) {
        const std::string name = "corvane-" + version;
        server->put(name, bytes);
        // An empty signature or url means "make the right one", so a test passes a non-empty value
        // to publish a wrong one. The default signature covers version, platform and bytes
        // together.
        if (signature.empty()) signature = key.sign(signedMessage(version, kPlatform, bytes));
        if (url.empty()) url = server->url("/" + name);
        const json::Value manifest = json::Value::object(
            {{"version", json::Value(version)},
             {"notes", json::Value("Faster maps.")},
             {"platforms", json::Value::object({{kPlatform, json::Value::object({{"url", json::Value(url)},
                                                                                 {"signature", json::Value(signature)}})}})}});
        server->put("manifest.json", QByteArray::fromStdString(json::write(manifest)));
    }
    void expectProgramUntouched() {
        EXPECT_EQ(testing::readText(program), kOldProgram.toStdString());
        EXPECT_EQ(restarts, 0);
        // Hidden files are listed as well, because entryList leaves out names that begin with a
        // dot unless asked.
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            EXPECT_FALSE(name.endsWith(QLatin1String(".tmp"))) << name.toStdString();
    }

    static UpdateServer* server;
    TestKey key;
    QString program;
    int restarts = 0;
};
UpdateServer* Updates::server = nullptr;

TEST(UpdateRules, VersionsAndSignatures) {
    // An order of nullopt means the pair cannot be compared. Parts compare as numbers, so 0.3.0 is
    // below 0.10.0 since 3 < 10, and absent parts count as zero, so "1" equals "1.0.0". Four parts
    // are accepted; five, a suffix, an empty text or a trailing dot are not.
    const struct {
        const char* a;
        const char* b;
        std::optional<int> order;
    } cases[] = {{"0.3.0", "0.3.0", 0},       {"0.4.0", "0.3.0", 1},         {"0.3.0", "0.10.0", -1},
                 {"1", "1.0.0", 0},           {"0.3.0.1", "0.3", 1},         {"0.3.0", "0.3.0-beta", std::nullopt},
                 {"", "0.3.0", std::nullopt}, {"0.3.", "0.3", std::nullopt}, {"1.2.3.4.5", "1", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;

    TestKey key, other;
    const QByteArray message = signedMessage("0.4.0", kPlatform, "bytes");
    // sign() returns base64 while verifySignature takes the raw signature bytes, hence the
    // decoding. The public key stays in base64.
    const QByteArray signature = QByteArray::fromBase64(QByteArray::fromStdString(key.sign(message)));
    EXPECT_TRUE(verifySignature(key.publicBase64(), message, signature));
    std::string why;
    EXPECT_FALSE(verifySignature(other.publicBase64(), message, signature, &why));
    EXPECT_EQ(why, "The signature does not match.");
    // The version is part of what is signed: an old release cannot be passed off as a new one.
    EXPECT_FALSE(verifySignature(key.publicBase64(), signedMessage("0.5.0", kPlatform, "bytes"), signature));
    EXPECT_FALSE(verifySignature("", message, signature, &why));
    EXPECT_EQ(why, "This build has no key to check updates with.");
    EXPECT_FALSE(verifySignature("bm90IGEga2V5", message, signature, &why));
    EXPECT_EQ(why, "The update key of this build is not valid.");
}

TEST_F(AppTest, WithTheSwitchOffNothingIsAskedOrInstalled) {
    UpdateSettings off;
    off.enabled = false;
    // An address is set on purpose, so the "disabled" answer comes from the switch and not from a
    // lacking endpoint.
    off.endpoint = "https://127.0.0.1:9/never";
    updates = off;
    start();
    EXPECT_EQ(json::write(call("update_check").value), "{\"status\":\"disabled\"}");
    EXPECT_EQ(call("update_install").error, "Check for updates first.");
    EXPECT_FALSE(call("app_info").value.get("updater").asBool());
}

TEST_F(Updates, CheckFindsTheNewestAndKeepsItUntilInstalled) {
    start();
    EXPECT_TRUE(call("app_info").value.get("updater").asBool());
    // The bytes differ from the installed program but the version is equal: the version alone
    // decides that there is no update, and nothing is kept for update_install.
    publish("0.3.0", kNewProgram);
    EXPECT_EQ(json::write(call("update_check").value), "{\"status\":\"current\",\"version\":\"0.3.0\"}");
    EXPECT_EQ(call("update_install").error, "Check for updates first.");
    // A lower version is no update either.
    publish("0.2.9", kNewProgram);
    EXPECT_EQ(call("update_check").value.get("status").stringOr(""), "current");

    publish("0.4.0", kNewProgram);
    EXPECT_EQ(json::write(call("update_check").value),
              "{\"status\":\"available\",\"version\":\"0.4.0\",\"current\":\"0.3.0\",\"notes\":\"Faster maps.\"}");
    // A second check that finds a release replaces the first.
    publish("0.4.1", kNewProgram + "# 0.4.1\n");
    EXPECT_EQ(call("update_check").value.get("version").stringOr(""), "0.4.1");
    ASSERT_TRUE(app->pending().get().has_value());
    EXPECT_EQ(app->pending().get()->get("version").stringOr(""), "0.4.1");

    // Read before the install, since the file at this path is replaced by it.
    const auto mode = QFileInfo(program).permissions();
    const HostReply installed = call("update_install");
    ASSERT_TRUE(installed.ok()) << installed.error;
    EXPECT_EQ(testing::readText(program), (kNewProgram + "# 0.4.1\n").toStdString());
    EXPECT_EQ(QFileInfo(program).permissions(), mode) << "the program stays executable";
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(app->pending().get().has_value());
}

TEST_F(Updates, NothingUnverifiedIsEverInstalled) {
    TestKey stranger;
    const struct {
        const char* name;
        std::function<void(Updates&)> setUp;
        const char* error;
    } cases[] = {
        {"signed by another key",
         [&](Updates& t) { t.publish("0.4.0", kNewProgram, stranger.sign(signedMessage("0.4.0", kPlatform, kNewProgram))); },
         "The update is not signed by Corvane\u2019s key, so it was not installed."},
        {"signature of other bytes",
         [](Updates& t) { t.publish("0.4.0", kNewProgram, t.key.sign(signedMessage("0.4.0", kPlatform, kOldProgram))); },
         "The update is not signed by Corvane\u2019s key, so it was not installed."},
        {"an older release signed, offered as newer",
         [](Updates& t) { t.publish("0.4.0", kNewProgram, t.key.sign(signedMessage("0.2.0", kPlatform, kNewProgram))); },
         "The update is not signed by Corvane\u2019s key, so it was not installed."},
        {"signature not base64", [](Updates& t) { t.publish("0.4.0", kNewProgram, "!!!"); },
         "The update is not signed by Corvane\u2019s key, so it was not installed."},
        {"download over plain http",
         [](Updates& t) {
             t.publish("0.4.0", kNewProgram, {}, "http://127.0.0.1:" + std::to_string(server->port) + "/corvane-0.4.0");
         },
         "The update address must use HTTPS."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        c.setUp(*this);
        // The check does not judge the signature or the download address: it answers "available"
        // for each of these cases, and the refusal comes from update_install.
        ASSERT_EQ(call("update_check").value.get("status").stringOr(""), "available");
        EXPECT_EQ(call("update_install").error, c.error);
        expectProgramUntouched();
        // The release was taken out: another try needs another check.
        EXPECT_EQ(call("update_install").error, "Check for updates first.");
    }
}

TEST_F(Updates, ADowngradeHandedToInstallIsRefused) {
    start();
    // Whatever put it there, a release that is not newer is never installed.
    const json::Value old =
        json::Value::object({{"version", json::Value("0.3.0")},
                             {"url", json::Value(server->url("/corvane-0.3.0"))},
                             {"signature", json::Value(key.sign(signedMessage("0.3.0", kPlatform, kNewProgram)))}});
    server->put("corvane-0.3.0", kNewProgram);
    // Puts the release in place without update_check, which would have called it current. Its
    // signature is valid for 0.3.0, so the version comparison is what has to refuse it.
    app->pending().set(old);
    EXPECT_EQ(call("update_install").error, "The update is not newer than this version of Corvane.");
    expectProgramUntouched();
}

TEST_F(Updates, TheServerMustStayOnHttpsAndTheBuildMustHaveAKey) {
    publish("0.4.0", kNewProgram);
    const struct {
        const char* name;
        std::string endpoint;
        std::string key;    // "-" for the test key
        const char* error;  // nullptr: the check works
    } cases[] = {
        {"redirect to plain http", server->url("/to-http"), "-", "The update server sent Corvane to an address without HTTPS."},
        {"redirect staying on https", server->url("/to-https"), "-", nullptr},
        {"plain http endpoint", "http://127.0.0.1:" + std::to_string(server->port) + "/manifest.json", "-",
         "The update address must use HTTPS."},
        {"no key in the build", server->url("/manifest.json"), "", "This build has no key to check updates with."},
        {"not found", server->url("/missing.json"), "-", "The update server answered 404."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are changed before start(), so each case runs with its own endpoint and
        // key.
        updates->endpoint = c.endpoint;
        updates->publicKey = c.key == "-" ? key.publicBase64() : c.key;
        start();
        const HostReply reply = call("update_check");
        if (c.error) {
            EXPECT_EQ(reply.error, c.error);
            // A failed check must leave nothing behind that update_install could pick up.
            EXPECT_FALSE(app->pending().get().has_value());
        } else {
            EXPECT_EQ(reply.value.get("status").stringOr(""), "available") << reply.error;
        }
    }
    // An unsigned site (its certificate not trusted) is refused too.
    updates->endpoint = server->url("/manifest.json");
    updates->publicKey = key.publicBase64();
    // With the endpoint and key back to working values, the missing authority is the one thing
    // that can make this check fail.
    updates->extraAuthorities.clear();
    start();
    // rfind with position 0 tests for a prefix. The text after it describes the network error and
    // is left unchecked.
    EXPECT_EQ(call("update_check").error.rfind("Could not reach the update server: ", 0), 0u);
}

}  // namespace
}  // namespace corvane::shell
