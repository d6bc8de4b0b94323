#pragma once

#include "platform/appkit/image_view.h"
#include "platform/appkit/progress_indicator.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

// A dimming overlay with a white card, a spinner and a text that a page lays
// over itself while something loads or saves. The page sets the text, starts
// the spinner, and later stops it and removes the overlay. While work runs
// that a click could disturb (a start, a save) clicks never reach what lies
// beneath; while something loads that only some controls need, the overlay is
// a hint and the page's controls take clicks through it.
class LoadingView : public ui::View {
    Q_OBJECT
public:
    enum class Clicks { held, passedThrough };

    explicit LoadingView(const ui::Rect& frame = {});

    ui::ImageView* codeImg();
    ui::TextField* tipLab() const { return tipLab_; }
    ui::ProgressIndicator* progressLab() const { return progressLab_; }
    ui::View* sharedView() const { return sharedView_; }
    ui::View* bgView() const { return bgView_; }

    // Lays the overlay over the whole of `page`, above everything already
    // there (again on top when it was shown before), with the text and the
    // spinner running; `clicks` says whether the page beneath still takes clicks.
    void showOver(ui::View* page, const QString& text, Clicks clicks = Clicks::held);
    // Stops the spinner and takes the overlay away.
    void dismiss();

    ui::View* hitTest(ui::Point pointInSuperview) override;
    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;
    void bgTap();

private:
    ui::ImageView* codeImg_ = nullptr;
    ui::TextField* tipLab_;
    ui::ProgressIndicator* progressLab_;
    ui::View* sharedView_;
    ui::View* bgView_;
    bool passesClicks_ = false;
};
