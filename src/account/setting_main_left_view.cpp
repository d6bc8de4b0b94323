#include "account/setting_main_left_view.h"

#include "account/settings_look.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "shell/plain_print.h"

#include <array>

SettingMainCustomView::SettingMainCustomView(const ui::Rect& frame) : ui::View(frame) {
    iconImg_ = new ui::ImageView;
    titleLab_ = settingsLook::label(QString(), ui::Font::systemFont(16), ui::Color::black());
    titleLab_->setTag(0);
    addSubview(iconImg_);
    addSubview(titleLab_);
    ui::snp(titleLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerY().equalToSuperview();
        make.centerX().equalToSuperview().offset(10);
    });
    ui::snp(iconImg_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().height().equalTo(18);
        make.centerY().equalToSuperview();
        make.right().equalTo(ui::snp(titleLab_).left()).offset(-10);
    });
}

void SettingMainCustomView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }

void SettingMainCustomView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }

namespace {

struct TabLook {
    const char* title;
    const char* selectedIcon;
    const char* icon;
};

constexpr std::array<TabLook, 3> kTabs{{
    {"声音设置", "setting1_s", "setting1_n"},
    {"字幕设置", "setting2_s", "setting2_n"},
    {"字幕导出", "setting3_s", "setting3_n"},
}};

} // namespace

SettingMainLeftView::SettingMainLeftView(const ui::Rect& frame) : ui::View(frame) {
    setWantsLayer(true);
    layer()->setBackgroundColor(ui::Color::white());

    const std::array<void (SettingMainLeftView::*)(), 3> actions{&SettingMainLeftView::didTap,
                                                                 &SettingMainLeftView::didTap1,
                                                                 &SettingMainLeftView::didTap2};
    std::array<SettingMainCustomView*, 3> tabs{};
    for (size_t i = 0; i < tabs.size(); ++i) {
        auto* tab = new SettingMainCustomView;
        tab->titleLab()->setStringValue(QString::fromUtf8(kTabs[i].title));
        tab->setWantsLayer(true);
        tab->layer()->setCornerRadius(10);
        tab->addGestureRecognizer(
            new ui::ClickGestureRecognizer(this, [this, action = actions[i]](ui::GestureRecognizer*) { (this->*action)(); }));
        addSubview(tab);
        tabs[i] = tab;
    }
    viceoBtn_ = tabs[0];
    subtitleBtn_ = tabs[1];
    historyBtn_ = tabs[2];

    ui::View* previous = nullptr;
    for (SettingMainCustomView* tab : tabs) {
        ui::snp(tab).makeConstraints([&](ui::ConstraintMaker& make) {
            make.width().equalTo(148);
            make.height().equalTo(43);
            make.centerX().equalToSuperview();
            if (previous)
                make.top().equalTo(ui::snp(previous).bottom()).offset(10);
            else
                make.top().equalToSuperview().offset(20);
        });
        previous = tab;
    }
    setSelectIndex(0);
}

void SettingMainLeftView::setSelectIndex(int index) {
    selectIndex_ = index;
    const std::array<SettingMainCustomView*, 3> tabs{viceoBtn_, subtitleBtn_, historyBtn_};
    for (size_t i = 0; i < tabs.size(); ++i) {
        const bool lit = int(i) == index;
        tabs[i]->layer()->setBackgroundColor(lit ? settingsLook::accent() : ui::Color::clear());
        tabs[i]->titleLab()->setTextColor(lit ? ui::Color::white() : ui::Color::black());
        tabs[i]->iconImg()->setImage(
            ui::Image::named(QString::fromUtf8(lit ? kTabs[i].selectedIcon : kTabs[i].icon)));
    }
}

void SettingMainLeftView::report(int index) {
    if (didSelectItem)
        didSelectItem(index);
}

void SettingMainLeftView::didTap() { report(0); }
void SettingMainLeftView::didTap1() { report(1); }
void SettingMainLeftView::didTap2() { report(2); }
void SettingMainLeftView::didTap3() { report(3); }

void SettingMainLeftView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }

void SettingMainLeftView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
