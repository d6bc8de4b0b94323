#include "shell/tip_tool.h"

#include "platform/appkit/main_queue.h"
#include "shell/custom_tip_view.h"

TipTool& TipTool::shared() {
    static TipTool* instance = new TipTool;
    return *instance;
}

CustomTipView* TipTool::tipView() {
    if (!tipView_) tipView_ = new CustomTipView;
    return tipView_;
}

void TipTool::show(ui::View* view, const QString& text) {
    if (!view) return;
    TipTool& tool = shared();
    CustomTipView* toast = tool.tipView();
    toast->showIn(view);
    toast->tipLab()->setStringValue(text);
    QPointer<CustomTipView> weak(toast);
    ui::MainQueue::asyncAfter(&tool, 1.0, [weak] {
        if (weak) weak->removeFromSuperview();
    });
}
