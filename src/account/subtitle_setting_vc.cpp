#include "account/subtitle_setting_vc.h"

#include "account/settings_look.h"
#include "api/vt_global_option_manager.h"
#include "common/global_helpers.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/layer.h"

void SubtitleSettingVC::loadView() { setView(new ui::View(ui::Rect(0, 0, 600, 500))); }

void SubtitleSettingVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    ui::View* root = view();
    root->setWantsLayer(true);
    root->layer()->setBackgroundColor(ui::Color::white());

    tipLab_ = settingsLook::label(QStringLiteral("字幕设置"), ui::Font::systemFont(15, ui::FontWeight::black),
                                  kColor333333());
    root->addSubview(tipLab_);
    ui::snp(tipLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(40);
        make.top().equalToSuperview().offset(30);
    });

    // Each panel is seeded as it is made; the size, line, background and
    // colour panels write their value back on that first assignment.
    auto& options = VtGlobalOptionManager::shared();
    fontView_ = new SubtitleFontSettingView;
    fontView_->setSelectIndex(SubtitleFontSettingView::indexForFontSize(options.fontSize()));
    showView_ = new SubtitleShowSettingView;
    showView_->setSelectIndex(options.isShowBilingual());
    lineView_ = new SubtitleLineSettingView;
    lineView_->setSelectIndex(options.subtitleLines() - 1);
    bgView_ = new SubtitleBgSettingView;
    bgView_->setSelectIndex(options.backgroundColor() == QStringLiteral("#1D1E1F") ? 0 : 1);
    oldView_ = new SubtitleTextColorSettingView;
    oldView_->tipLab()->setStringValue(QStringLiteral("原文颜色"));
    oldView_->setType(0);
    newView_ = new SubtitleTextColorSettingView;
    newView_->tipLab()->setStringValue(QStringLiteral("译文颜色"));
    newView_->setType(1);

    struct Row {
        ui::View* panel;
        double height;
    };
    const Row rows[] = {{fontView_, 90}, {showView_, 90}, {lineView_, 90},
                        {bgView_, 70},   {oldView_, 70},  {newView_, 70}};
    ui::View* above = tipLab_;
    for (const Row& row : rows) {
        root->addSubview(row.panel);
        ui::snp(row.panel).makeConstraints([&](ui::ConstraintMaker& make) {
            make.left().right().equalToSuperview();
            make.top().equalTo(ui::snp(above).bottom());
            make.height().equalTo(row.height);
        });
        above = row.panel;
    }
}
