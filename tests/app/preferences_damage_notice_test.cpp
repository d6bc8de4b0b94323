#include "app/preferences_damage_notice.h"

#include "store/defaults.h"
#include "platform/appkit/alert.h"
#include "platform/keychain/memory_keychain.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
