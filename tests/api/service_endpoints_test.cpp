/*
 * Tests how ServiceEndpoints builds its settings: built-in defaults, overridden by a JSON file,
 * overridden in turn by environment variables. A bad value never stops loading; the earlier value
 * stays and an entry is added to problems, so the tests check both the setting and that list. The
 * environment is passed in as a function, which keeps the process's real variables out of the
 * results. The last test carries a setting through to a real TLS handshake with a local server.
 */
#include "api/service_endpoints.h"
#include "support/json_shapes.h"
#include "support/test_tls.h"

#include <QFile>
#include <QSignalSpy>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

// The map is captured by value, so the returned function stays usable after the argument is gone.
// A name that isn't in the map gives a null string, which stands for an unset variable.
std::function<QString(const char*)> envOf(std::map<std::string, QString> vars) {
    return [vars](const char* name) {
        auto it = vars.find(name);
        return it == vars.end() ? QString() : it->second;
    };
}

// The file is closed when the function returns, so its content is on disk before the loader opens
// it. The caller's directory owns the file and removes it, so it must outlive the load.
QString writeFile(const QTemporaryDir& dir, const QByteArray& content) {
    const QString path = dir.filePath(QStringLiteral("endpoints.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

}  // namespace

TEST(ServiceEndpoints, DefaultsWhenNoFileAndNoEnvironment) {
    const ServiceEndpoints e = ServiceEndpoints::load(QStringLiteral("/nonexistent/endpoints.json"), {});
    const ServiceEndpoints defaults;
    EXPECT_EQ(e.apiHost, defaults.apiHost);
    EXPECT_EQ(e.defaultApiBaseURL(), QStringLiteral("https://") + defaults.apiHost);
    EXPECT_TRUE(e.extraCaFile.isEmpty());
    EXPECT_TRUE(e.testServerPrefix.isEmpty()) << "the test-server case is off by default";
    // A missing file is a normal case and is not reported, unlike a file that exists but can't be
    // used.
    EXPECT_TRUE(e.problems.isEmpty());
}

TEST(ServiceEndpoints, FileOverridesDefaultsAndEnvironmentOverridesFile) {
    QTemporaryDir dir;
    const QString path = writeFile(dir, R"({"apiHost": "api.example.test", "captchaHost": "c.example.test:8443",
                                            "translationHost": "mt.example.test"})");
    const ServiceEndpoints e = ServiceEndpoints::load(
        path, envOf({{"TOLKARO_API_HOST", "127.0.0.1:4443"}, {"TOLKARO_EXTRA_CA_FILE", "/tmp/ca.pem"}}));
    // Set in both places, so the environment wins; the two hosts below are only in the file and
    // come from there.
    EXPECT_EQ(e.apiHost, "127.0.0.1:4443");
    EXPECT_EQ(e.captchaHost, "c.example.test:8443");
    EXPECT_EQ(e.translationHost, "mt.example.test");
    EXPECT_EQ(e.extraCaFile, "/tmp/ca.pem");
    // Named in neither source, so it must still equal a freshly constructed object's value.
    EXPECT_EQ(e.sharingHost, ServiceEndpoints().sharingHost);
    EXPECT_TRUE(e.problems.isEmpty()) << e.problems.join('\n').toStdString();
}

TEST(ServiceEndpoints, BadInputKeepsDefaultsAndIsReported) {
    struct Case {
        const char* name;
        QByteArray file;
        std::map<std::string, QString> env;
    };
    // Each case holds one fault, in the file or in the environment. In the deeply nested one
    // apiHost itself is valid, yet the default must remain: a file that fails to parse contributes
    // nothing.
    const Case cases[] = {
        {"not JSON", "{apiHost: ", {}},
        {"not an object", R"(["api.example.test"])", {}},
        {"number value", R"({"apiHost": 5})", {}},
        {"scheme in host", R"({"apiHost": "https://api.example.test"})", {}},
        {"path in host", R"({"apiHost": "api.example.test/api"})", {}},
        {"credentials in host", R"({"apiHost": "user@api.example.test"})", {}},
        {"empty host", R"({"apiHost": ""})", {}},
        {"unknown key", R"({"apiHots": "x.example.test"})", {}},
        {"bad environment host", "{}", {{"TOLKARO_API_HOST", "a b"}}},
        {"prefix without scheme", R"({"testServerPrefix": "127.0.0.1:8080/"})", {}},
        {"chat id with a path", R"({"customerChatId": "../admin"})", {}},
        {"chat id with a query", "{}", {{"TOLKARO_CUSTOMER_CHAT_ID", "a?b=1"}}},
        {"nested too deep", QByteArray::fromStdString(R"({"apiHost": "api.example.test", "x": )" +
                                                      nestedJsonArrays(100000) + "}"), {}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const ServiceEndpoints e = ServiceEndpoints::load(writeFile(dir, c.file), envOf(c.env));
        // The same checks run for every case, so a fault in one setting that disturbs another is
        // caught too.
        EXPECT_EQ(e.apiHost, ServiceEndpoints().apiHost) << c.name;
        EXPECT_TRUE(e.testServerPrefix.isEmpty()) << c.name;
        EXPECT_EQ(e.customerChatId, ServiceEndpoints().customerChatId) << c.name;
        EXPECT_FALSE(e.problems.isEmpty()) << c.name;
    }
}

// A host must make an address: each of these is refused, from the file as
// from the environment, with the loader's message for a bad value, and the
// setting keeps what it had.
TEST(ServiceEndpoints, RefusesHostsThatMakeNoAddress) {
    // 63 characters is the longest label DNS allows; one more "a" below makes 64 and must be
    // refused.
    const QString label63(63, QLatin1Char('a'));
    // The long name is 63 times 4 plus 2, or 254 characters, one over the limit; the accepted
    // counterpart in the next test has 62 times 4 plus 5, or 253.
    const QStringList hosts = {
        "api.example.test:65536", "api.example.test:99999", "127.0.0.1:0", "static..example",
        ".example", "example.", "a.-b", "a-.b", "-a.b", "a_b.example", label63 + "a.example",
        QStringLiteral("abc.").repeated(63) + "ab" /* 254 characters */,
        "[:::::]", "[1.2.3.4]", "[::1", "::1", "999.1.1.1", "1.2.3", "1.2.3.4.5", "[::1]:65536",
        // Numbers the resolver reads as octal or hexadecimal: 8.0.0.1, 127.0.0.1.
        "010.0.0.1", "0x7f.0.0.1", "127.0.0.0x1", "0x7f000001", "2130706433", "127.0.0.01:443", "0X7F.1",
    };
    for (const QString& host : hosts) {
        SCOPED_TRACE(host.toStdString());
        QTemporaryDir dir;
        const QByteArray file = QByteArray(R"({"shareHost": ")") + host.toUtf8() + R"("})";
        // The same host goes in once through each source, with the other source left empty, so
        // each result shows one path alone.
        const ServiceEndpoints fromFile = ServiceEndpoints::load(writeFile(dir, file), {});
        const ServiceEndpoints fromEnv = ServiceEndpoints::load({}, envOf({{"TOLKARO_SHARE_HOST", host}}));
        for (const ServiceEndpoints* e : {&fromFile, &fromEnv}) {
            EXPECT_EQ(e->shareHost, ServiceEndpoints().shareHost);
            // Exactly one problem is expected, and the ASSERT guards the access to problems[0]
            // below.
            ASSERT_EQ(e->problems.size(), 1);
            // Only the end of the message is compared, so the beginning may differ between the
            // file and the environment.
            EXPECT_TRUE(e->problems[0].endsWith(
                QStringLiteral("\"shareHost\" has an invalid value \"%1\"; kept \"%2\"").arg(host, ServiceEndpoints().shareHost)))
                << e->problems[0].toStdString();
        }
    }
}

TEST(ServiceEndpoints, AcceptsHostForms) {
    const QString label63(63, QLatin1Char('a'));
    for (const QString& host : QStringList{"api.example.test", "localhost", "127.0.0.1:40001", "[::1]:8443", "a-b.c",
                                           "127.0.0.1:65535", "x:1", "[::ffff:127.0.0.1]", "[2001:db8::1]:443",
                                           "xn--fsq.example", "1a.example", "a.b2", label63 + ".example",
                                           "0.0.0.0", "10.0.0.1:8443", "255.255.255.255", "0x7f.example",
                                           QStringLiteral("abc.").repeated(62) + "abcde" /* 253 */}) {
        const ServiceEndpoints e = ServiceEndpoints::load({}, envOf({{"TOLKARO_SHARE_HOST", host}}));
        EXPECT_EQ(e.shareHost, host);
        EXPECT_TRUE(e.problems.isEmpty()) << host.toStdString();
    }
}

TEST(ServiceEndpoints, JsonRoundTripCoversEverySetting) {
    ServiceEndpoints original;
    // Two settings are moved off their defaults, otherwise a copy that read nothing would match as
    // well.
    original.apiHost = QStringLiteral("127.0.0.1:1234");
    original.extraCaFile = QStringLiteral("/tmp/x.pem");
    ServiceEndpoints copy;
    copy.applyJson(original.toJson(), QStringLiteral("round trip"));
    EXPECT_EQ(copy.apiHost, original.apiHost);
    EXPECT_EQ(copy.extraCaFile, original.extraCaFile);
    // Unknown keys are reported as problems, so an empty list also shows that applyJson knows each
    // key toJson writes.
    EXPECT_TRUE(copy.problems.isEmpty());
    // Each capital in the setting's name starts a new word after an underscore, and the whole is
    // put in upper case behind the common prefix.
    EXPECT_EQ(ServiceEndpoints::environmentName(QStringLiteral("translationAltHost")),
              "TOLKARO_TRANSLATION_ALT_HOST");
}

// The client verifies the fake server's certificate through the extra CA
// setting alone; without it the same connection is rejected.
TEST(ServiceEndpoints, ExtraCaFileMakesTestServerTrusted) {
    const TestTls& tls = TestTls::shared();
    QSslServer server;
    server.setSslConfiguration(tls.serverConfiguration());
    // Port 0 lets the system pick a free one, which the client reads back through serverPort().
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // Takes finished connections off the queue and leaves them owned by the server, which deletes
    // them with itself.
    QObject::connect(&server, &QSslServer::pendingConnectionAvailable, &server, [&server] {
        while (QTcpSocket* s = server.nextPendingConnection()) s->setParent(&server);
    });

    for (const bool trusted : {true, false}) {
        // Built anew in each pass, so the second pass has no extra CA left over from the first.
        ServiceEndpoints e;
        if (trusted) e.extraCaFile = tls.caFilePath();
        QSslSocket client;
        client.setSslConfiguration(e.sslConfiguration());
        // Both spies are attached before connecting, so neither signal can be missed.
        QSignalSpy encrypted(&client, &QSslSocket::encrypted);
        QSignalSpy errors(&client, &QSslSocket::sslErrors);
        client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.serverPort());
        // Stops at the first outcome, whether encrypted, an error or a closed socket, and after
        // about 2 s (100 waits of 20 ms) at the latest.
        for (int i = 0; i < 100 && encrypted.isEmpty() && errors.isEmpty() &&
                        client.state() != QAbstractSocket::UnconnectedState;
             ++i) {
            // Client and server share this thread, so the event loop has to run for the server to
            // answer the handshake; a blocking wait on the client would stall both.
            QTest::qWait(20);
        }
        if (trusted) {
            EXPECT_EQ(encrypted.count(), 1);
            EXPECT_TRUE(errors.isEmpty());
        } else {
            // No handler ignores the errors, so the handshake must end without the encrypted
            // signal.
            EXPECT_TRUE(encrypted.isEmpty());
            EXPECT_FALSE(errors.isEmpty());
        }
    }
}
