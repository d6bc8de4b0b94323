#include "account/subtitle_tile_panels.h"

#include "account/settings_look.h"
#include "api/vt_global_option_manager.h"
#include "common/global_helpers.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "shell/plain_print.h"

#include <algorithm>

SubtitleTilePanel::SubtitleTilePanel(const QString& title, const QStringList& labels, ui::Size tileSize)
    : ui::View(ui::Rect()) {
    tipLab_ = settingsLook::label(title, ui::Font::systemFont(12), kColor333333());
    addSubview(tipLab_);
    ui::snp(tipLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(40);
        make.top().equalToSuperview().offset(10);
    });

    SettingSelectBtnView* previous = nullptr;
    for (int i = 0; i < labels.size(); ++i) {
        auto* tile = new SettingSelectBtnView;
        tile->titleLab()->setStringValue(labels[i]);
        tile->titleLab()->setTextColor(ui::Color::black());
        tile->iconImg()->setImage(ui::Image::named(QStringLiteral("settinggou")));
        tile->setWantsLayer(true);
        tile->layer()->setCornerRadius(10);
        tile->addGestureRecognizer(
            new ui::ClickGestureRecognizer(this, [this, i](ui::GestureRecognizer*) { didTapTile(i); }));
        addSubview(tile);
        ui::snp(tile).makeConstraints([&](ui::ConstraintMaker& make) {
            make.width().equalTo(tileSize.width);
            make.height().equalTo(tileSize.height);
            if (previous) {
                make.left().equalTo(ui::snp(previous).right()).offset(10);
                make.centerY().equalTo(previous);
            } else {
                make.left().equalToSuperview().offset(40);
                make.top().equalTo(ui::snp(tipLab_).bottom()).offset(10);
            }
        });
        tiles_.push_back(tile);
        previous = tile;
    }
    // The look of index 0 until the owner seeds the panel.
    for (size_t i = 0; i < tiles_.size(); ++i)
        tiles_[i]->setIsSelect(i == 0);
}

void SubtitleTilePanel::setSelectIndex(int index) {
    selectIndex_ = index;
    for (size_t i = 0; i < tiles_.size(); ++i)
        tiles_[i]->setIsSelect(int(i) == index);
    writeOption();
}

void SubtitleTilePanel::didTapTile(int index) { setSelectIndex(index); }

void SubtitleTilePanel::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }

void SubtitleTilePanel::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }

// ---- display ----------------------------------------------------------------

SubtitleShowSettingView::SubtitleShowSettingView(const ui::Rect& frame)
    : SubtitleTilePanel(QStringLiteral("字幕显示"), {QStringLiteral("仅显示译文"), QStringLiteral("仅显示原文"),
                                                     QStringLiteral("双语字幕")},
                        ui::Size(150, 40)) {
    setFrame(frame);
}

void SubtitleShowSettingView::didTapTile(int index) {
    SubtitleTilePanel::didTapTile(index);
    VtGlobalOptionManager::shared().setIsShowBilingual(index);
}

// ---- text size --------------------------------------------------------------

SubtitleFontSettingView::SubtitleFontSettingView(const ui::Rect& frame)
    : SubtitleTilePanel(QStringLiteral("字体大小"),
                        {QStringLiteral("12"), QStringLiteral("16"), QStringLiteral("20"), QStringLiteral("24")},
                        ui::Size(80, 40)) {
    setFrame(frame);
}

int SubtitleFontSettingView::indexForFontSize(int fontSize) { return std::clamp((fontSize - 12) / 4, 0, 3); }

void SubtitleFontSettingView::writeOption() {
    const int index = selectIndex();
    if (index < 0 || index >= int(std::size(kSizes)))
        return;
    VtGlobalOptionManager::shared().setFontSize(kSizes[index]);
}

// ---- line count -------------------------------------------------------------

SubtitleLineSettingView::SubtitleLineSettingView(const ui::Rect& frame)
    : SubtitleTilePanel(QStringLiteral("字幕显示"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
                        ui::Size(150, 40)) {
    setFrame(frame);
}

void SubtitleLineSettingView::writeOption() { VtGlobalOptionManager::shared().setSubtitleLines(selectIndex() + 1); }
