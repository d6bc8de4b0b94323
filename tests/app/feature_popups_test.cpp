#include "app/app_hooks.h"
#include "document/doc_translate_alert_view.h"
#include "home/home_feature_launchers.h"
#include "picture/picture_actions.h"
#include "picture/picture_translate_view.h"

#include <gtest/gtest.h>

#include <memory>

// The home window's picture and document tiles reach their popups through the
// launchers the app fills.
TEST(FeaturePopups, HomeLaunchersMakeThePictureAndDocumentPopups) {
    installHomeLaunchers();
    HomeFeatureLaunchers& launchers = HomeFeatureLaunchers::shared();
    ASSERT_TRUE(launchers.makePicturePopup);
    ASSERT_TRUE(launchers.makeDocumentPopup);
    std::unique_ptr<ui::View> picture(launchers.makePicturePopup());
    auto* page = qobject_cast<PictureTranslateView*>(picture.get());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->findChild<PictureActions*>());
    std::unique_ptr<ui::View> document(launchers.makeDocumentPopup());
    EXPECT_TRUE(qobject_cast<DocTranslateAlertView*>(document.get()));
}
