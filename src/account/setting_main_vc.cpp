#include "account/setting_main_vc.h"

#include "api/vt_global_option_manager.h"
#include "history/views/subtitle_export_vc.h"

void SettingMainVC::install() {
    VtGlobalOptionManager::shared().setSettingPageFactory([] { return new SettingMainVC; });
}

void SettingMainVC::loadView() { setView(new ui::View(ui::Rect(0, 0, 900, 500))); }

void SettingMainVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // The page's popups cover this whole view, its superview.
    subtitleExportPage_ = new SubtitleExportVC;
    addChild(subtitleExportPage_);
    view()->addSubview(subtitleExportPage_->view());
    subtitleExportPage_->view()->setFrame(ui::Rect(300, 0, 600, 500));
    subtitleExportPage_->view()->setAutoresizingMask(ui::AutoresizingMask::minXMargin | ui::AutoresizingMask::height);
}
