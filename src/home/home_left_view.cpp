#include "home/home_left_view.h"

#include "common/global_helpers.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "shell/home_custom_view.h"
#include "shell/plain_print.h"
#include "shell/version_alert_views.h"

HomeLeftCustomView::HomeLeftCustomView(const ui::Rect& frame) : ui::View(frame) {
    titleLab_ = makeHomeTitleLabel();
    iconImg_ = new ui::ImageView;
    iconImg_->setImage(ui::Image::named(QString()));
    addSubview(titleLab_);
    addSubview(iconImg_);
    ui::snp(iconImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(15);
        make.left().equalToSuperview().offset(10);
        make.centerY().equalToSuperview();
    });
    ui::View* icon = iconImg_;
    ui::snp(titleLab_).makeConstraints([icon](ui::ConstraintMaker& make) {
        make.centerY().equalToSuperview();
        make.left().equalTo(ui::snp(icon).right()).offset(10);
    });
}

void HomeLeftCustomView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void HomeLeftCustomView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
void HomeLeftCustomView::bgTap() { plainPrint({"111"}); }

HomeLeftView::HomeLeftView(const ui::Rect& frame) : ui::View(frame) {
    setWantsLayer(true);
    layer()->setBackgroundColor(ui::Color::white());
    toolBtn_ = makeEntry(QStringLiteral("工具"), QStringLiteral("home_gj_s"), true, &HomeLeftView::didTap);
    myBtn_ = makeEntry(QStringLiteral("我的中心"), QStringLiteral("home_me"), false, &HomeLeftView::didTap1);
    settingBtn_ = makeEntry(QStringLiteral("通用设置"), QStringLiteral("home_sz"), false, &HomeLeftView::didTap3);
    versionBtn_ = makeEntry(QStringLiteral("检测更新"), QStringLiteral("home_bb"), false, &HomeLeftView::didTap5);
    loingouBtn_ = makeEntry(QStringLiteral("退出登录"), QStringLiteral("home_tui"), false, &HomeLeftView::didTap7);
    for (HomeLeftCustomView* entry : {toolBtn_, myBtn_, settingBtn_, versionBtn_, loingouBtn_}) addSubview(entry);

    const auto sized = [](ui::ConstraintMaker& make) {
        make.width().equalTo(148);
        make.height().equalTo(43);
        make.centerX().equalToSuperview();
    };
    ui::snp(toolBtn_).makeConstraints([sized](ui::ConstraintMaker& make) {
        sized(make);
        make.top().equalToSuperview().offset(20);
    });
    ui::View* above = toolBtn_;
    for (HomeLeftCustomView* entry : {myBtn_, settingBtn_, versionBtn_}) {
        ui::snp(entry).makeConstraints([sized, above](ui::ConstraintMaker& make) {
            sized(make);
            make.top().equalTo(ui::snp(above).bottom()).offset(10);
        });
        above = entry;
    }
    ui::snp(loingouBtn_).makeConstraints([sized](ui::ConstraintMaker& make) {
        sized(make);
        make.bottom().equalToSuperview().offset(-15);
    });
}

HomeLeftCustomView* HomeLeftView::makeEntry(const QString& title, const QString& icon, bool selected,
                                            void (HomeLeftView::*action)()) {
    auto* entry = new HomeLeftCustomView;
    entry->titleLab()->setStringValue(title);
    entry->titleLab()->setTextColor(selected ? ui::Color::white() : ui::Color::black());
    if (!icon.isEmpty()) entry->iconImg()->setImage(ui::Image::named(icon));
    entry->setWantsLayer(true);
    entry->layer()->setCornerRadius(5);
    entry->layer()->setBackgroundColor(selected ? accentColor() : ui::Color::clear());
    entry->addGestureRecognizer(
        new ui::ClickGestureRecognizer(this, [this, action](ui::GestureRecognizer*) { (this->*action)(); }));
    return entry;
}

HomeLeftCustomView* HomeLeftView::historyBtn() {
    if (!historyBtn_) {
        historyBtn_ = makeEntry(QStringLiteral("历史"), QString(), false, &HomeLeftView::didTap2);
        historyBtn_->setParent(this);  // owned, never placed
        historyBtn_->hide();
    }
    return historyBtn_;
}

void HomeLeftView::report(int index) {
    if (didSelectItem) didSelectItem(index);
}

void HomeLeftView::refreshSelection() {
    struct Entry {
        HomeLeftCustomView* view;
        int index;
        const char* icon;
    };
    const Entry entries[] = {
        {toolBtn_, 0, "home_gj"}, {myBtn_, 1, "home_me"}, {historyBtn(), 2, nullptr},
        {settingBtn_, 3, "home_sz"}, {versionBtn_, 5, "home_bb"},
    };
    for (const Entry& e : entries) {
        const bool selected = e.index == selectIndex;
        e.view->layer()->setBackgroundColor(selected ? accentColor() : ui::Color::clear());
        e.view->titleLab()->setTextColor(selected ? ui::Color::white() : kColor666666());
        if (e.icon)
            e.view->iconImg()->setImage(
                ui::Image::named(QString::fromLatin1(e.icon) + (selected ? QStringLiteral("_s") : QString())));
    }
}

void HomeLeftView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void HomeLeftView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
void HomeLeftView::bgTap() { plainPrint({"111"}); }
