#include "app/preferences_damage_notice.h"

#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/window.h"
#include "platform/keychain/memory_keychain.h"
#include "shell/app_delegate.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

// The program shows the user, in an alert, what the preferences store could
// not carry from a damaged earlier document and where the document was kept.
TEST(PreferencesDamageNotice, ADamagedEarlierDocumentIsShownOnceInAnAlert) {
    QStringList shown;
    ui::Alert::setPresenter([&](const ui::Alert& alert) {
        shown << alert.messageText + QLatin1Char('\n') + alert.informativeText;
        return 0;
    });
    installPreferencesDamageNotice();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.sqlite"));
    QFile document(Defaults::earlierDocumentPath(path));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write("{\"values\": {\"aiChatFlag\": false, \"historys987\": [{\"fileName\": \"1\"}, {\"fileName\": \"2");
    document.close();

    platform::MemoryKeychain keychain;
    Defaults store(path, keychain);
    EXPECT_EQ(store.get(Defaults::Key<bool>{QStringLiteral("aiChatFlag"), true}), false);
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }));
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("preferences.json.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(shown.front().contains(aside.front())) << shown.front().toStdString();
    EXPECT_TRUE(shown.front().contains(QStringLiteral("会话记录"))) << shown.front().toStdString();
    // What was lost in the user's words, not where in the file.
    EXPECT_TRUE(shown.front().contains(QStringLiteral("此后保存的全部设置和记录"))) << shown.front().toStdString();
    EXPECT_FALSE(shown.front().contains(QStringLiteral("字节"))) << shown.front().toStdString();
    EXPECT_EQ(store.get(Defaults::Key<bool>{QStringLiteral("aiChatFlag"), true}), false);
    // A second tell would come as the first did: posted, then shown from a posted call.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.size(), 1) << "shown once";
    ui::Alert::setPresenter({});
    Defaults::setDamageHandler({});
}

namespace {

enum class Damage { storeReplacedByText, storeCutInHalf, documentNotJson, documentCutInANumber };

// The store's file, or the earlier document beside it, damaged as `damage` says.
void damage(const QString& path, Damage damage) {
    platform::MemoryKeychain keychain;
    if (damage == Damage::documentNotJson || damage == Damage::documentCutInANumber) {
        QFile document(Defaults::earlierDocumentPath(path));
        ASSERT_TRUE(document.open(QIODevice::WriteOnly));
        document.write(damage == Damage::documentNotJson
                           ? QByteArray("Settings of the earlier version, replaced by a text file.\n")
                           : QByteArray("{\"values\": {\"aiChatFlag\": false, \"toDayTime\": \"2026-01-02\", "
                                        "\"translateSetting42\": {\"size\": 1"));
        return;
    }
    {
        Defaults store(path, keychain);
        for (int i = 0; i < 200; ++i)
            store.setValue(QStringLiteral("screen_x%1").arg(i), QString(200, QLatin1Char('x')));
        store.set(DefaultsKeys::aiChatFlag(), false);
        store.waitForWrites();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    if (damage == Damage::storeCutInHalf) {
        ASSERT_TRUE(file.resize(file.size() / 2));
    } else {
        ASSERT_TRUE(file.resize(0));
        QByteArray text;
        while (text.size() < 64 * 1024)
            text += "These are not the settings the program keeps, but a letter saved over them.\n";
        file.write(text);
    }
}

} // namespace

// The alert's title says what happened: settings that could not be read at
// all (the program started blank) are not "partly" lost, and a store mended
// whole lost nothing.
TEST(PreferencesDamageNotice, TheTitleSaysWhatBecameOfTheSettings) {
    struct Case {
        const char* name;
        Damage damage;
        const char* title; // none: by what the text says
    };
    const Case cases[] = {
        {"a store replaced by text", Damage::storeReplacedByText, "设置未能读取"},
        {"a store cut in half", Damage::storeCutInHalf, nullptr},
        {"an earlier document that is not a document", Damage::documentNotJson, "设置未能读取"},
        {"an earlier document cut inside a number", Damage::documentCutInANumber, "部分设置未能恢复"},
    };
    installPreferencesDamageNotice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList titles, texts;
        ui::Alert::setPresenter([&](const ui::Alert& alert) {
            titles << alert.messageText;
            texts << alert.informativeText;
            return 0;
        });
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.sqlite"));
        damage(path, c.damage);
        QCoreApplication::processEvents();
        titles.clear();
        texts.clear();
        platform::MemoryKeychain keychain;
        Defaults store(path, keychain);
        store.get(DefaultsKeys::aiChatFlag());
        ASSERT_TRUE(waitUntil([&] { return !titles.isEmpty(); }));
        ASSERT_EQ(titles.size(), 1) << titles.join('\n').toStdString();
        const QString& text = texts.front();
        if (c.title) {
            EXPECT_EQ(titles.front().toStdString(), c.title) << text.toStdString();
        }
        // Whatever road the damage takes, the title and the text agree.
        const QString agreeing =
            text.contains(QStringLiteral("都已恢复")) ? QStringLiteral("设置已修复")
            : text.contains(QStringLiteral("能读出的设置")) || text.contains(QStringLiteral("无法读出的设置"))
                ? QStringLiteral("部分设置未能恢复")
                : QStringLiteral("设置未能读取");
        EXPECT_EQ(titles.front().toStdString(), agreeing.toStdString()) << text.toStdString();
    }
    ui::Alert::setPresenter({});
    Defaults::setDamageHandler({});
}

namespace {

// A keychain that answers through the event loop, as the system's does over
// D-Bus: a read waits in an event loop of its own until the answer comes,
// and the answer comes later than a notice told just before it shows.
class AnsweringLaterKeychain : public platform::MemoryKeychain {
public:
    ReadResult read(const QString& key) override {
        QEventLoop loop;
        bool answered = false;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, &loop, [&] {
            bool noticeShown = false;
            for (QWidget* widget : QApplication::topLevelWidgets())
                noticeShown = noticeShown || (qobject_cast<QMessageBox*>(widget) && widget->isVisible());
            if (!noticeShown && ++ticks < 200) return;
            answered = true;
            loop.quit();
        });
        answer.start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        ++reads;
        if (!answered) return {Status::unavailable, {}, QStringLiteral("no answer")};
        return MemoryKeychain::read(key);
    }
    int reads = 0;

private:
    int ticks = 0;
};

} // namespace

// A notice of damage told at the start holds nothing: the start's keychain
// read gets its answer and the first window comes while the notice shows.
TEST(PreferencesDamageNotice, TheNoticeHoldsNothingAtTheStart) {
    installPreferencesDamageNotice();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.sqlite"));
    std::string storedProfile;
    {
        platform::MemoryKeychain keychain;
        Defaults store(path, keychain);
        UserBaseModel profile;
        profile.userId = QStringLiteral("42");
        store.set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
        storedProfile = store.get(Defaults::Key<nlohmann::json>{QStringLiteral("userInfo"), nullptr}).dump();
        store.waitForWrites();
    }
    // The earlier document is carried when the store finds it beside an
    // absent store: the start meets it as after an update.
    for (const char* companion : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(companion));
    QFile document(Defaults::earlierDocumentPath(path));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write("{\"values\": {\"userInfo\": " + QByteArray::fromStdString(storedProfile) + ", \"toDayTime\": \"" +
                   QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8() +
                   "\", \"translateSetting42\": {\"size\": 1");
    document.close();

    AnsweringLaterKeychain keychain;
    keychain.write(QStringLiteral("login_token"), QStringLiteral("token"));
    Defaults::setShared(std::make_unique<Defaults>(path, keychain));
    // Closes a box that holds the start, so that the test ends and says so.
    bool closedByTest = false;
    QTimer unblock;
    unblock.setSingleShot(true);
    QObject::connect(&unblock, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            closedByTest = true;
            box->reject();
        }
    });
    unblock.start(10000);

    std::optional<bool> noticeShownAtFirstWindow;
    AppDelegate::Hooks hooks;
    // The start reads the sign-in token from the keychain before its first page.
    hooks.accountDidSignIn = [] { Defaults::shared().string(QStringLiteral("login_token")); };
    AppDelegate delegate(hooks);
    delegate.applicationDidFinishLaunching();
    ASSERT_NE(delegate.window(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return delegate.window()->isVisible(); }, 20000));
    bool noticeOpen = false;
    for (QWidget* widget : QApplication::topLevelWidgets())
        noticeOpen = noticeOpen || (qobject_cast<QMessageBox*>(widget) && widget->isVisible());
    EXPECT_TRUE(noticeOpen) << "the first window came only once the notice was closed";
    EXPECT_FALSE(closedByTest) << "the notice held the start until it was closed";
    EXPECT_GE(keychain.reads, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the notice holds the other windows";
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(widget)) widget->close();
    unblock.stop();
    Defaults::setShared(nullptr);
    Defaults::setDamageHandler({});
}
