#pragma once

#include <QPointer>

#include "platform/appkit/view.h" // complete type for the controller's QPointer<View>
#include "platform/appkit/view_controller.h"

#include "history/views/subtitle_export_vc.h" // complete type for the QPointer

// The content of the translation settings window. For now it shows the
// "字幕导出" page on its right; the left menu with the voice, subtitle,
// subtitle-style and server-node pages comes with the window itself.
class SettingMainVC : public ui::ViewController {
    Q_OBJECT
public:
    SettingMainVC() = default;

    SubtitleExportVC* subtitleExportPage() const { return subtitleExportPage_; }

    // Makes the floating subtitle options build the settings window with this page.
    static void install();

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    QPointer<SubtitleExportVC> subtitleExportPage_;
};
