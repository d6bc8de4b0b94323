#pragma once

#include "api/document_translation_model.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"
#include "shell/custom_button.h"

#include <optional>

// The result band of the document popup: the last job's card (file name,
// time, target language, status) or an empty state, and the popup's controls
// (refresh icon, copy-link button, usage guide, upload). It keeps no job: the
// popup shows one through showDocument() and puts its actions on the controls.
class DocTranslateResView : public ui::View {
    Q_OBJECT
public:
    explicit DocTranslateResView(const ui::Rect& frame = {});

    ui::ImageView* iconImg() const { return iconImg_; }
    ui::ImageView* reflshImg() const { return reflshImg_; }
    ui::ImageView* statusImg() const { return statusImg_; }
    ui::TextField* tipLab() const { return tipLab_; }
    ui::View* bgView() const { return bgView_; }
    ui::TextField* res1Lab() const { return res1Lab_; }
    ui::TextField* res2Lab() const { return res2Lab_; }
    ui::TextField* res3Lab() const { return res3Lab_; }
    ui::TextField* res5Lab() const { return res5Lab_; }
    ui::TextField* resLab() const { return resLab_; }
    // The copy-link button (a titled, rounded, clickable view).
    CustomButton* sureLab() const { return sureLab_; }
    CustomButton* useBtn() const { return useBtn_; }
    CustomButton* uploadBtn() const { return uploadBtn_; }

    // The display rules: none shows the empty state; a job its lines and, by
    // its status ("0", "1", "-1"), the status text, colour, icon and controls.
    // Another status keeps the status text and the copy button as they were.
    void showDocument(const std::optional<DocumentTranslationModel>& job);

    // The view the status text is laid after: statusImg or res5Lab.
    ui::View* statusTextAnchor() const { return statusAnchor_; }

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;

private:
    void placeStatusText(ui::View* after);

    ui::ImageView* iconImg_;
    ui::ImageView* reflshImg_;
    ui::ImageView* statusImg_;
    ui::TextField* tipLab_;
    ui::View* bgView_;
    ui::TextField* res1Lab_;
    ui::TextField* res2Lab_;
    ui::TextField* res3Lab_;
    ui::TextField* res5Lab_;
    ui::TextField* resLab_;
    CustomButton* sureLab_;
    CustomButton* useBtn_;
    CustomButton* uploadBtn_;
    ui::View* statusAnchor_ = nullptr;
};
