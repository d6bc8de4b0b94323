#include "settings_fixture.h"

#include "account/setting_main_vc.h"
#include "account/subtitle_setting_vc.h"
#include "account/translate_setting_vc.h"
#include "account/voice_setting_vc.h"
#include "history/views/subtitle_export_vc.h"
#include "platform/appkit/layer.h"

#include <QDir>

namespace {

const QColor kAccent(15, 227, 189);

// Whether two colours are within a small distance (antialiasing, rounding).
bool near(const QColor& a, const QColor& b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The accent at alpha 0.1 over white.
QColor tintedWhite() {
    auto mix = [](int c) { return int(std::lround(c * 0.1 + 255 * 0.9)); };
    return QColor(mix(15), mix(227), mix(189));
}

// Whether any pixel of the rectangle (the view's own coordinates) is near `colour`.
bool anyNear(const QImage& image, const ui::View* view, const ui::Rect& r, const QColor& colour) {
    for (double y = r.minY() + 0.5; y < r.maxY(); y += 1)
        for (double x = r.minX() + 0.5; x < r.maxX(); x += 1)
            if (near(pixelAt(image, view, {x, y}), colour, 40))
                return true;
    return false;
}

// The settings window drawn offscreen, checked by its pixels. With
// TOLKARO_GRAB_DIR set, each page is also written there as a PNG.
class SettingsGrabTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        SettingMainVC::setSubtitleExportFactory([] { return new SubtitleExportVC; });
        host = std::make_unique<SettingsTestWindow>(900, 500);
        vc = new SettingMainVC;
        host->window->setContentViewController(vc);
    }
    void TearDown() override {
        host.reset();
        SettingMainVC::setSubtitleExportFactory(nullptr);
        SettingsTest::TearDown();
    }
    QImage grabPage(const char* name) {
        QImage image = grabView(vc->view());
        const QString dir = qEnvironmentVariable("TOLKARO_GRAB_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            image.save(QDir(dir).filePath(QString::fromUtf8(name) + ".png"));
        }
        return image;
    }

    std::unique_ptr<SettingsTestWindow> host;
    SettingMainVC* vc = nullptr;
};

TEST_F(SettingsGrabTest, TabsAndVoiceTiles) {
    const QImage image = grabPage("settings_voice");
    ui::View* root = vc->view();
    // The lit tab: accent background with a white title; the others on white.
    auto* lit = vc->leftView()->viceoBtn();
    const ui::Rect litFrame = lit->convertRectToView(lit->bounds(), root);
    EXPECT_TRUE(near(pixelAt(image, root, {litFrame.minX() + 6, litFrame.midY()}), kAccent));
    EXPECT_TRUE(anyNear(image, root, litFrame, Qt::white));
    auto* other = vc->leftView()->subtitleBtn();
    const ui::Rect otherFrame = other->convertRectToView(other->bounds(), root);
    EXPECT_TRUE(near(pixelAt(image, root, {otherFrame.minX() + 6, otherFrame.midY()}), Qt::white));
    EXPECT_TRUE(anyNear(image, root, otherFrame, Qt::black));
    // The title bar.
    EXPECT_TRUE(near(pixelAt(image, root, {880, root->bounds().size.height - 20}), QColor(240, 248, 246)));

    // Voice tiles: the chosen one #F3FCF2 with a #77B971 title, the other clear with a border.
    VoiceSettingVC* voice = vc->voiceVC();
    auto* system = voice->systemBtn();
    const ui::Rect sys = system->convertRectToView(system->bounds(), root);
    EXPECT_TRUE(near(pixelAt(image, root, {sys.minX() + 8, sys.midY()}), QColor(0xF3, 0xFC, 0xF2)));
    EXPECT_TRUE(anyNear(image, root, sys, QColor(0x77, 0xB9, 0x71)));
    auto* mic = voice->micBtn();
    const ui::Rect micFrame = mic->convertRectToView(mic->bounds(), root);
    EXPECT_TRUE(near(pixelAt(image, root, {micFrame.minX() + 8, micFrame.midY()}), Qt::white));
    EXPECT_TRUE(near(pixelAt(image, root, {micFrame.minX() + 0.5, micFrame.midY()}), QColor(0xEE, 0xEE, 0xEE), 12));
}

TEST_F(SettingsGrabTest, SubtitleTilesAndSwatches) {
    vc->setSelectIndex(1);
    const QImage image = grabPage("settings_subtitle");
    ui::View* root = vc->view();
    SubtitleSettingVC* page = vc->subtitleVC();

    // Selected tile: accent at 0.1 over white, accent title, check mark; no border.
    auto* chosen = page->fontView()->font1Btn();
    const ui::Rect on = chosen->convertRectToView(chosen->bounds(), root);
    EXPECT_TRUE(near(pixelAt(image, root, {on.minX() + 8, on.midY()}), tintedWhite()));
    EXPECT_TRUE(near(pixelAt(image, root, {on.minX() + 0.5, on.midY()}), tintedWhite()));
    EXPECT_TRUE(anyNear(image, root, ui::Rect(on.minX() + 20, on.minY() + 10, 40, 20), kAccent));
    EXPECT_TRUE(near(pixelAt(image, root, {on.maxX() - 2, on.minY() + 2}), kAccent)) << "check mark";
    // Not selected: white with a 1-point #F0F0F0 border, black title, no check mark.
    auto* plain = page->fontView()->font2Btn();
    const ui::Rect off = plain->convertRectToView(plain->bounds(), root);
    EXPECT_TRUE(near(pixelAt(image, root, {off.minX() + 8, off.midY()}), Qt::white));
    EXPECT_TRUE(near(pixelAt(image, root, {off.minX() + 0.5, off.midY()}), QColor(0xF0, 0xF0, 0xF0), 4));
    EXPECT_TRUE(near(pixelAt(image, root, {off.maxX() - 2, off.minY() + 2}), Qt::white));
    EXPECT_TRUE(anyNear(image, root, ui::Rect(off.minX() + 20, off.minY() + 10, 40, 20), Qt::black));

    // Swatches: each patch in its colour, the check mark only on the chosen one.
    auto* first = page->oldView()->colorBtn();
    auto* second = page->oldView()->color1Btn();
    const ui::Rect a = first->convertRectToView(first->bounds(), root);
    const ui::Rect b = second->convertRectToView(second->bounds(), root);
    EXPECT_TRUE(near(pixelAt(image, root, {a.midX() - 8, a.midY()}), QColor(0xDE, 0xDE, 0xDE)));
    EXPECT_TRUE(near(pixelAt(image, root, {b.midX() - 8, b.midY()}), QColor(0x77, 0xB9, 0x71)));
    EXPECT_TRUE(anyNear(image, root, ui::Rect(a.maxX() - 15, a.minY(), 15, 15), kAccent));
    EXPECT_FALSE(anyNear(image, root, ui::Rect(b.maxX() - 15, b.minY(), 15, 15), kAccent));
    // The whole page fits: the last row of swatches is on screen.
    auto* last = page->newView()->color4Btn();
    const ui::Rect l = last->convertRectToView(last->bounds(), root);
    EXPECT_GE(l.minY(), 0);
    EXPECT_TRUE(near(pixelAt(image, root, {l.midX() - 8, l.midY()}), QColor(0x78, 0x5F, 0xE2)));
}

TEST_F(SettingsGrabTest, TileWithoutLayerKeepsItsBackground) {
    SettingsTestWindow window(200, 100);
    window.content()->setWantsLayer(true);
    window.content()->layer()->setBackgroundColor(ui::Color::rgb(0.5, 0.5, 0.5));
    auto* tile = new SettingSelectBtnView(ui::Rect(10, 10, 150, 40));
    tile->titleLab()->setStringValue(QStringLiteral("仅显示译文"));
    window.content()->addSubview(tile);
    tile->setIsSelect(true);
    const QImage image = grabView(window.content());
    EXPECT_TRUE(near(pixelAt(image, window.content(), {14, 30}), QColor(128, 128, 128), 2));
    EXPECT_TRUE(anyNear(image, window.content(), ui::Rect(40, 15, 90, 30), kAccent));
}

TEST_F(SettingsGrabTest, NodePageGrab) {
    service.setReply(QStringLiteral("/api/SecretKey/GetList"),
                     ScriptedReply::success(nlohmann::json::array({{{"name", "香港"}, {"enName", "HK"}, {"isHeight", 0}}})));
    vc->setSelectIndex(3);
    ASSERT_TRUE(waitUntil([&] { return vc->translateSettingVC()->dataArr().size() == 1; }));
    const QImage image = grabPage("settings_nodes");
    auto* popUp = vc->translateSettingVC()->deviceBtn();
    EXPECT_EQ(popUp->frame().size, ui::Size(220, 40));
    EXPECT_EQ(popUp->titleOfSelectedItem(), QStringLiteral("香港HK"));
    vc->setSelectIndex(2);
    auto* exportPage = qobject_cast<SubtitleExportVC*>(vc->subtitleExportVC());
    ASSERT_TRUE(exportPage);
    ASSERT_TRUE(waitUntil([&] { return !exportPage->isLoading(); })) << "the listing never came";
    grabPage("settings_export");
}

} // namespace
