#include "account/setting_main_vc.h"

#include "account/settings_look.h"
#include "account/subtitle_setting_vc.h"
#include "account/translate_setting_vc.h"
#include "account/voice_setting_vc.h"
#include "api/vt_global_option_manager.h"
#include "common/global_helpers.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/window.h"

namespace {

SettingMainVC::PageFactory& exportFactory() {
    static SettingMainVC::PageFactory factory;
    return factory;
}

// The empty export page until the history pages provide theirs.
class EmptyExportPage : public ui::ViewController {
protected:
    void loadView() override { setView(new ui::View(ui::Rect(0, 0, 600, 500))); }
};

// The bar and a full page ask for 640 points of height; the window is made
// 500 high, so it grows once to show the whole subtitle page.
constexpr double kContentHeight = 640;
constexpr double kContentWidth = 900;

} // namespace

SettingMainVC::SettingMainVC() = default;

SettingMainVC::~SettingMainVC() = default;

void SettingMainVC::install() {
    VtGlobalOptionManager::shared().setSettingPageFactory([] { return new SettingMainVC; });
}

void SettingMainVC::setSubtitleExportFactory(PageFactory factory) { exportFactory() = std::move(factory); }

void SettingMainVC::loadView() { setView(new ui::View(ui::Rect(0, 0, 900, 600))); }

void SettingMainVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    ui::View* root = view();

    bgView_ = new ui::View;
    bgView_->setWantsLayer(true);
    bgView_->layer()->setBackgroundColor(ui::Color::rgb(240 / 255.0, 248 / 255.0, 246 / 255.0, 1));
    root->addSubview(bgView_);
    ui::snp(bgView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().top().right().equalToSuperview();
        make.height().equalTo(40);
    });

    titleLab_ = settingsLook::label(QStringLiteral("设置"), ui::Font::systemFont(20, ui::FontWeight::black),
                                    kColor333333());
    bgView_->addSubview(titleLab_);
    ui::snp(titleLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(40);
        make.centerY().equalToSuperview();
    });

    leftView_ = new SettingMainLeftView;
    QPointer<SettingMainVC> self(this);
    leftView_->didSelectItem = [self](int index) {
        if (self)
            self->setSelectIndex(index);
    };
    root->addSubview(leftView_);
    ui::snp(leftView_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().bottom().equalToSuperview();
        make.top().equalTo(ui::snp(bgView_).bottom());
        make.width().equalTo(200);
    });

    showPage(voiceVC());
}

void SettingMainVC::viewWillAppear() {
    ui::ViewController::viewWillAppear();
    ui::Window* window = view()->window();
    if (!window)
        return;
    window->setMinSize(ui::Size(kContentWidth, kContentHeight));
    const ui::Rect frame = window->frame();
    if (frame.size.height < kContentHeight || frame.size.width < kContentWidth) {
        window->setContentSize(ui::Size(std::max(frame.size.width, kContentWidth), kContentHeight));
        window->center();
    }
}

VoiceSettingVC* SettingMainVC::voiceVC() {
    if (!voiceVC_) {
        voiceVC_ = new VoiceSettingVC;
        voiceVC_->setParent(this);
    }
    return voiceVC_;
}

SubtitleSettingVC* SettingMainVC::subtitleVC() {
    if (!subtitleVC_) {
        subtitleVC_ = new SubtitleSettingVC;
        subtitleVC_->setParent(this);
    }
    return subtitleVC_;
}

ui::ViewController* SettingMainVC::subtitleExportVC() {
    if (!subtitleExportVC_) {
        ui::ViewController* page = exportFactory() ? exportFactory()() : nullptr;
        subtitleExportVC_ = page ? page : new EmptyExportPage;
        subtitleExportVC_->setParent(this);
    }
    return subtitleExportVC_;
}

TranslateSettingVC* SettingMainVC::translateSettingVC() {
    if (!translateSettingVC_) {
        translateSettingVC_ = new TranslateSettingVC;
        translateSettingVC_->setParent(this);
    }
    return translateSettingVC_;
}

void SettingMainVC::setSelectIndex(int index) {
    loadViewIfNeeded(); // the menu and the page area come with the view
    selectIndex_ = index;
    leftView_->setSelectIndex(index);

    // Pages out of the hierarchy are parented to this controller so that
    // they live as long as it does.
    ui::ViewController* pages[] = {voiceVC(), subtitleVC(), subtitleExportVC(), translateSettingVC()};
    for (ui::ViewController* page : pages) {
        page->removeFromParent();
        page->view()->removeFromSuperview();
        page->setParent(this);
    }
    if (index < 0 || index >= int(std::size(pages)))
        return;
    showPage(pages[index]);
}

void SettingMainVC::showPage(ui::ViewController* page) {
    addChild(page);
    ui::View* root = view();
    root->addSubview(page->view());
    ui::snp(page->view()).remakeConstraints([this](ui::ConstraintMaker& make) {
        make.right().bottom().equalToSuperview();
        make.top().equalTo(ui::snp(bgView_).bottom());
        make.left().equalToSuperview().offset(200);
        make.width().equalTo(700);
        // The page fills what the window leaves below the bar.
        make.height().equalTo(600).priorityLow();
    });
}
