/*
 * Opens and closes the floating translation window once, checking that its page follows the
 * microphone option while shown, stops following it at the close, and is destroyed when deferred
 * deletions run.
 */
#include "interpret/vt_translate_pager_vc.h"

#include "interpret/translate_option_view.h"

#include "store/defaults.h"
#include "platform/keychain/memory_keychain.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The floating window is built with the page and releases it when it closes.
TEST(VtTranslatePagerVCTest, FloatingWindowCarriesThePageUntilItCloses) {
    QTemporaryDir dir;
    platform::MemoryKeychain keychain;
    Defaults::setShared(std::make_unique<Defaults>(dir.filePath("preferences.sqlite"), keychain));
    auto& options = VtGlobalOptionManager::shared();
    VtTranslatePagerVC::install();

    options.showTranslateWindow();
    auto* page = dynamic_cast<VtTranslatePagerVC*>(options.translateWindow()->contentViewController());
    ASSERT_NE(page, nullptr);
    options.setIsMicRelay(true);
    EXPECT_EQ(page->optionView()->equipmentLab()->stringValue(), "麦克风声音");

    QPointer<VtTranslatePagerVC> watched(page);
    options.closeTranslateWindow();
    options.setIsMicRelay(false);
    // The raw pointer still works because the deletion is only posted and no events have run since
    // the close.
    EXPECT_EQ(page->optionView()->equipmentLab()->stringValue(), "麦克风声音") << "torn down: no longer observing";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watched) << "the closed window and its page are released";

    // Both settings are process-wide, and the store's file lies in this test's temporary
    // directory.
    options.setTranslatePageFactory(nullptr);
    Defaults::setShared(nullptr);
}
