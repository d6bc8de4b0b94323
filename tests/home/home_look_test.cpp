#include "home_fixture.h"

#include <QDir>
#include <QImage>

#include "api/preference_keys.h"
#include "home/home_header_view.h"
#include "home/home_left_view.h"
#include "home/home_main_view.h"
#include "home/version_mian_vc.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "shell/home_main_item_view.h"
#include "support/dev_service.h"

namespace {

QImage grab(ui::View* view) {
    view->layoutSubtreeIfNeeded();
    QCoreApplication::processEvents();
    return view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

QColor pixel(const QImage& image, const ui::View* root, const ui::View* view, ui::Point p) {
    const ui::Point inRoot = view->convertPointToView(p, root);
    const QPointF q = root->toQt(inRoot);
    return image.pixelColor(int(q.x()), int(q.y()));
}

void expectColour(QColor actual, int r, int g, int b, const char* what) {
    EXPECT_NEAR(actual.red(), r, 3) << what;
    EXPECT_NEAR(actual.green(), g, 3) << what;
    EXPECT_NEAR(actual.blue(), b, 3) << what;
}

TEST_F(HomeTest, GrabOfTheHomeWindowAtBothWidths) {
    for (bool chat : {true, false}) {
        defaults().set(DefaultsKeys::aiChatFlag(), chat);
        open();
        ASSERT_TRUE(waitUntil([&] { return window->frame().size.width == (chat ? 1300 : 1000); }));
        runEventLoopFor(300);  // the help bubbles find their place
        const QImage image = grab(root());
        image.save(QDir::temp().filePath(chat ? "tolkaro_home_1300.png" : "tolkaro_home_1000.png"));
        EXPECT_EQ(image.width(), chat ? 1300 : 1000);
        EXPECT_EQ(image.height(), 600);

        HomeHeaderView* header = home->headerView();
        expectColour(pixel(image, root(), header, {300, 25}), 240, 248, 246, "header");
        HomeLeftCustomView* tools = home->leftView()->toolBtn();
        expectColour(pixel(image, root(), tools, {140, 5}), 15, 227, 189, "selected entry");
        expectColour(pixel(image, root(), home->leftView(), {90, 200}), 255, 255, 255, "menu");
        HomeMainView* board = home->mainView();
        expectColour(pixel(image, root(), board, {5, 5}), 0xF9, 0xF9, 0xF9, "board");
        // A tile without background picture is white beside its title.
        HomeMainItemView* group = board->cyView();
        auto* tile = qobject_cast<HomeItemCell*>(group->collectionView()->itemAtIndexPath({0, 4}));
        ASSERT_NE(tile, nullptr);
        expectColour(pixel(image, root(), tile->view(), {tile->view()->bounds().size.width - 40, 5}), 255, 255, 255,
                     "tile");
        EXPECT_EQ(board->frame().origin.x, 180);
        EXPECT_EQ(board->frame().size, ui::Size(800, 550));
        window->setContentViewController(nullptr);
        runEventLoopFor(20);
    }
}

TEST_F(HomeTest, DevServerBannersFillTheStripWithTheirPictures) {
    installDevBanners(service);
    installDevUpdateAnnouncement(service, false);
    open();
    HomeMainView* board = home->mainView();
    ASSERT_EQ(home->bannerArr().size(), 3u);
    EXPECT_EQ(home->bannerArr()[0].type, 1);
    EXPECT_EQ(home->bannerArr()[1].type, 11);
    EXPECT_EQ(home->bannerArr()[2].type, 3);
    layout();
    ASSERT_TRUE(waitUntil([&] {
        const auto items = board->collectionView()->visibleItems();
        if (items.empty()) return false;
        for (ui::CollectionViewItem* item : items)
            if (!static_cast<HomeBannerCell*>(item)->bannerImg()->image()) return false;
        return true;
    }));
    EXPECT_EQ(home->versionView()->superview(), root());
    home->versionView()->removeFromSuperview();
    const QImage image = grab(root());
    image.save(QDir::temp().filePath("tolkaro_home_banners.png"));
    auto* first = static_cast<HomeBannerCell*>(board->collectionView()->itemAtIndexPath({0, 0}));
    ASSERT_NE(first, nullptr);
    expectColour(pixel(image, root(), first->bannerImg(), {20, 20}), 15, 227, 189, "first banner");
}

TEST_F(HomeTest, VersionPageLayout) {
    open();
    home->setSelectIndex(5);
    VersionMianVC* page = home->versionVC();
    const QImage image = grab(root());
    image.save(QDir::temp().filePath("tolkaro_version_page.png"));
    ui::View* pageView = page->view();
    const double height = pageView->frame().size.height;
    const ui::Rect icon = page->versionImg()->frame();
    EXPECT_EQ(height - (icon.origin.y + icon.size.height), 150);
    EXPECT_EQ(icon.size.width, 32);
    EXPECT_EQ(icon.origin.x + 16, 400);
    const ui::Rect button = page->sureBtn()->frame();
    EXPECT_EQ(button.size, ui::Size(300, 40));
    EXPECT_EQ(button.origin.x, 250);
    expectColour(pixel(image, root(), page->sureBtn(), {30, 20}), 15, 227, 189, "button");
    expectColour(pixel(image, root(), pageView, {10, 10}), 249, 249, 249, "page");
    EXPECT_EQ(page->sureBtn()->titleLab()->stringValue(), QStringLiteral("检查最新版本"));
}

TEST_F(HomeTest, MenuHighlightFollowsSelectIndex) {
    open();
    HomeLeftView* menu = home->leftView();
    // Fresh: tools selected, the others black until the first refresh.
    EXPECT_EQ(menu->myBtn()->titleLab()->textColor(), ui::Color::black());
    struct Case {
        int select;
        HomeLeftCustomView* selected;
    };
    for (const Case& c : {Case{0, menu->toolBtn()}, Case{3, menu->settingBtn()}, Case{5, menu->versionBtn()},
                          Case{4, nullptr}, Case{7, nullptr}}) {
        menu->selectIndex = c.select;
        menu->refreshSelection();
        for (HomeLeftCustomView* entry : {menu->toolBtn(), menu->myBtn(), menu->settingBtn(), menu->versionBtn()}) {
            const bool selected = entry == c.selected;
            EXPECT_EQ(entry->layer()->backgroundColor(), selected ? accentColor() : ui::Color::clear()) << c.select;
            EXPECT_EQ(entry->titleLab()->textColor(),
                      selected ? ui::Color::white() : ui::Color::rgb(0x66 / 255.0, 0x66 / 255.0, 0x66 / 255.0))
                << c.select;
        }
        EXPECT_EQ(menu->loingouBtn()->titleLab()->textColor(), ui::Color::black());
    }
    EXPECT_FALSE(menu->historyBtn()->isVisible());  // built, never shown
    // Sign-out stays 15 above the bottom; the others keep their distances from the top.
    layout();
    EXPECT_EQ(menu->loingouBtn()->frame().origin.y, 15);
    EXPECT_EQ(menu->toolBtn()->frame().size, ui::Size(148, 43));
    EXPECT_EQ(menu->frame().size.height - (menu->toolBtn()->frame().origin.y + 43), 20);
}

TEST_F(HomeTest, HeaderKeepsItsSidesAtAnyWidth) {
    open();
    HomeHeaderView* header = home->headerView();
    layout();
    EXPECT_EQ(header->logoImg()->frame().origin.x, 20);
    const double right = header->frame().size.width;
    EXPECT_EQ(header->cleanButton()->frame().origin.x + 40, right - 40);
    EXPECT_EQ(header->titleLab()->stringValue(), QStringLiteral("Tolkaro"));
    EXPECT_EQ(header->subTitleLab()->stringValue(), QStringLiteral("你的随身翻译伴侣"));
    EXPECT_EQ(header->aiTitleLab()->stringValue(), QStringLiteral("Ask Tolka"));
    // A stored change shows only after refreshCleanButton.
    defaults().set(DefaultsKeys::aiChatFlag(), false);
    EXPECT_FALSE(header->cleanButton()->isHidden());
    header->refreshCleanButton();
    EXPECT_TRUE(header->cleanButton()->isHidden());
    EXPECT_TRUE(header->aiSwitch()->isOn());
}

// Every picture the home window and its shared views name is in the bundle.
TEST(HomePictures, EveryNamedPictureExists) {
    const char* names[] = {
        "logo", "userDufel", "home_gj", "home_gj_s", "home_me", "home_me_s", "home_sz", "home_sz_s", "home_bb",
        "home_bb_s", "home_tui", "home_left", "home_right", "yiwen2", "version", "tip_bg", "close", "tishi_l",
        "tishi_r", "tscy_bg", "pmssfy_bg", "wdfy_bg", "tpfy_bg", "zbfy_bg", "lxkf_bg",
    };
    for (const char* name : names) EXPECT_TRUE(ui::Image::named(QString::fromLatin1(name)).has_value()) << name;
    for (HomeItemStyle style : {HomeItemStyle::tscy, HomeItemStyle::pmssfy, HomeItemStyle::wdfy, HomeItemStyle::tpfy,
                                HomeItemStyle::ejfy, HomeItemStyle::zbfy, HomeItemStyle::yysb, HomeItemStyle::aims,
                                HomeItemStyle::hyfy, HomeItemStyle::sptc, HomeItemStyle::yythtc, HomeItemStyle::dhfy,
                                HomeItemStyle::lxkf}) {
        const HomeItemModel model(style);
        EXPECT_TRUE(ui::Image::named(model.imageStr.value_or(QString())).has_value())
            << model.imageStr.value_or(QString()).toStdString();
        if (!model.bgImgStr.isEmpty()) {
            EXPECT_TRUE(ui::Image::named(model.bgImgStr).has_value());
        }
    }
}

}  // namespace
