#include "platform/keychain/system_keychain.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>

// A locked keyring raises a prompt for its password that nobody answers here:
// the app's call gives up within its bound, the one prompt stays open, later
// calls fail at once without a second prompt, and the app's event loop keeps
// running all along. Runs on a session bus and gnome-keyring of its own (the
// process's session bus is chosen at its first use, hence a program apart).

namespace {

using namespace std::chrono_literals;

const QString kPrompterName = QStringLiteral("org.tolkaro.tests.SilentPrompter");

// The keyring's prompter: counts the prompts it is asked to show and answers
// none until told to dismiss them.
class SilentPrompter : public QDBusVirtualObject {
public:
    explicit SilentPrompter(QDBusConnection connection) : m_connection(std::move(connection)) {}

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.member() == QLatin1String("BeginPrompting")) {
            m_open.append(message);
            ++prompts;
        }
        return true; // no answer: the prompt waits for a person who never comes
    }
    void dismissAll() {
        for (const QDBusMessage& message : std::as_const(m_open))
            m_connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("dismissed")));
        m_open.clear();
    }

    int prompts = 0;

private:
    QDBusConnection m_connection;
    QList<QDBusMessage> m_open;
};

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

class LockedKeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        const bool required = qEnvironmentVariableIsSet("TOLKARO_TEST_KEYRING_PASSWORD");
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
            if (required)
                FAIL() << "dbus-daemon and gnome-keyring-daemon are needed (scripts/install-deps)";
            GTEST_SKIP() << "no dbus-daemon or gnome-keyring-daemon here";
        }
        ASSERT_TRUE(dir.isValid());
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("<busconfig><type>session</type><listen>unix:path=%1</listen>"
                                    "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                         .arg(dir.filePath(QStringLiteral("bus")))
                         .toUtf8());
        config.close();
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--nofork"), QStringLiteral("--print-address"), QStringLiteral("--config-file"),
                   config.fileName()});
        ASSERT_TRUE(bus.waitForStarted());
        ASSERT_TRUE(spinUntil([&] { return bus.canReadLine(); }, 30s)) << "the bus did not start";
        const QString address = QString::fromUtf8(bus.readLine().trimmed());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

        prompterBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("tolkaro-test-prompter")));
        ASSERT_TRUE(prompterBus->isConnected());
        prompter = std::make_unique<SilentPrompter>(*prompterBus);
        ASSERT_TRUE(prompterBus->registerVirtualObject(QStringLiteral("/org/gnome/keyring/Prompter"), prompter.get()));
        ASSERT_TRUE(prompterBus->registerService(kPrompterName));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QDir(dir.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(dir.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("GNOME_KEYRING_TEST_PROMPTER"), kPrompterName);
        keyring.setProcessEnvironment(env);
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        ASSERT_TRUE(keyring.waitForStarted());
        keyring.write("test-password");
        keyring.closeWriteChannel();
        ASSERT_TRUE(spinUntil([&] { return ownerOf(QStringLiteral("org.freedesktop.secrets")); }, 30s))
            << "the Secret Service did not appear";
    }

    void TearDown() override {
        if (prompter) {
            prompter->dismissAll();
            prompterBus->unregisterObject(QStringLiteral("/org/gnome/keyring/Prompter"));
        }
        if (prompterBus)
            QDBusConnection::disconnectFromBus(prompterBus->name());
        for (QProcess* process : {&keyring, &bus}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(10000))
                process->kill();
        }
    }

    bool ownerOf(const QString& name) {
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("NameHasOwner"));
        ask << name;
        const QDBusMessage reply = prompterBus->call(ask);
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

    void lockLoginKeyring() {
        QDBusMessage lock = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                           QStringLiteral("/org/freedesktop/secrets"),
                                                           QStringLiteral("org.freedesktop.Secret.Service"),
                                                           QStringLiteral("Lock"));
        lock << QVariant::fromValue(
            QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))});
        const QDBusMessage reply = prompterBus->call(lock);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    QTemporaryDir dir;
    QProcess bus;
    QProcess keyring;
    std::unique_ptr<QDBusConnection> prompterBus;
    std::unique_ptr<SilentPrompter> prompter;
};

} // namespace

TEST_F(LockedKeychainTest, UnansweredPromptBoundsTheCallAndIsRaisedOnce) {
    platform::SystemKeychain keychain(QStringLiteral("Tolkaro tests"), 1500ms);
    const QString key = QStringLiteral("tolkaro-locked-secret");
    ASSERT_EQ(keychain.write(key, QStringLiteral("s3cret")), QString()) << "the unlocked keyring takes it";
    lockLoginKeyring();

    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    const auto locked = keychain.read(key);
    EXPECT_EQ(locked.status, platform::Keychain::Status::unavailable);
    EXPECT_FALSE(locked.error.isEmpty());
    EXPECT_TRUE(ticked) << "the event loop ran while the call waited";
    EXPECT_EQ(prompter->prompts, 1);
    EXPECT_TRUE(keychain.isWaiting());

    EXPECT_FALSE(keychain.write(key, QStringLiteral("other")).isEmpty());
    EXPECT_EQ(keychain.read(key).status, platform::Keychain::Status::unavailable);
    EXPECT_FALSE(keychain.remove(key).isEmpty());
    spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(prompter->prompts, 1) << "later calls raise no second prompt";

}

// A keyring that has just started may not answer yet (or ever: here it is
// stopped) when the program's first keychain call of its start comes, on
// its way to the Secret Service: every call gives up within its bound, says
// why, and the event loop keeps running meanwhile.
TEST_F(LockedKeychainTest, AKeyringThatDoesNotAnswerBoundsTheFirstCalls) {
    ASSERT_EQ(::kill(pid_t(keyring.processId()), SIGSTOP), 0);
    struct Resume {
        qint64 pid;
        ~Resume() { ::kill(pid_t(pid), SIGCONT); }
    } resume{keyring.processId()};
    const auto bound = 1500ms;
    platform::SystemKeychain keychain(QStringLiteral("Tolkaro tests"), bound);
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    QElapsedTimer clock;
    clock.start();
    const auto first = keychain.read(QStringLiteral("login_token"));
    const qint64 firstTook = clock.elapsed();
    EXPECT_EQ(first.status, platform::Keychain::Status::unavailable);
    EXPECT_FALSE(first.error.isEmpty());
    EXPECT_TRUE(ticked) << "the event loop ran while the call waited";
    // Far below the message bus's own 25 s: a machine under load still
    // answers this within the margin.
    EXPECT_LT(firstTook, bound.count() + 8000) << "the first call waited " << firstTook << " ms";
    clock.restart();
    EXPECT_EQ(keychain.read(QStringLiteral("login_pwd")).status, platform::Keychain::Status::unavailable);
    EXPECT_FALSE(keychain.write(QStringLiteral("login_pwd"), QStringLiteral("s3cret")).isEmpty());
    EXPECT_LT(clock.elapsed(), bound.count() + 8000) << "later calls waited " << clock.elapsed() << " ms";
}

