#include "interpret/vt_translate_pager_vc.h"

#include "api/defaults.h"
#include "platform/keychain/memory_keychain.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The floating window is built with the page, which follows the options
// until the window closes.
TEST(VtTranslatePagerVCTest, FloatingWindowCarriesThePageUntilItCloses) {
    QTemporaryDir dir;
    platform::MemoryKeychain keychain;
    Defaults::setShared(std::make_unique<Defaults>(dir.filePath("preferences.json"), keychain));
    auto& options = VtGlobalOptionManager::shared();
    VtTranslatePagerVC::install();

    options.showTranslateWindow();
    auto* page = dynamic_cast<VtTranslatePagerVC*>(options.translateWindow()->contentViewController());
    ASSERT_NE(page, nullptr);
    options.setFontSize(16);
    options.setIsMicRelay(true);
    EXPECT_EQ(page->settingChanges(), 1);
    EXPECT_EQ(page->micChanges(), 1);

    QPointer<VtTranslatePagerVC> watched(page);
    options.closeTranslateWindow();
    EXPECT_EQ(page->settingChanges(), 1);
    options.setFontSize(20);
    EXPECT_EQ(page->settingChanges(), 1) << "torn down: no longer observing";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watched) << "the closed window and its page are released";

    options.setTranslatePageFactory(nullptr);
    Defaults::setShared(nullptr);
}
