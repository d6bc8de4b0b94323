#pragma once

#include "api/language_list_model.h"
#include "translation_kit/doc_translate_top_view.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "shell/custom_button.h"
#include "shell/tip_popup_view.h"

#include <optional>
#include <vector>

// The picture frame and the three buttons under it. The buttons carry no
// action: the page's owner puts its own on them. `resImg` holds the chosen
// picture; there is no other place for it.
class PictrueTranslateResView : public ui::View {
    Q_OBJECT
public:
    explicit PictrueTranslateResView(const ui::Rect& frame = {});

    ui::ImageView* resImg() const { return resImg_; }
    ui::View* bgView() const { return bgView_; }
    CustomButton* useBtn() const { return useBtn_; }
    CustomButton* uploadBtn() const { return uploadBtn_; }
    CustomButton* startBtn() const { return startBtn_; }

    void bgTap();
    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;

private:
    ui::ImageView* resImg_;
    ui::View* bgView_;
    CustomButton* useBtn_;
    CustomButton* uploadBtn_;
    CustomButton* startBtn_;
};

// The picture translation popup: a white card over a dimmed backdrop with the
// language bar, the picture frame and the buttons. It keeps the chosen
// languages (from a fixed table, loaded 0.25 s after creation); choosing,
// uploading and showing results are its owner's (PictureActions).
class PictureTranslateView : public TipPopupView {
    Q_OBJECT
public:
    explicit PictureTranslateView(const ui::Rect& frame = {});

    std::vector<LanguageListModel> leftLanguages;
    std::vector<LanguageListModel> rightLanguages;
    std::optional<LanguageListModel> leftModel;
    std::optional<LanguageListModel> rightModel;

    ui::TextField* tip1Lab() const { return tip1Lab_; }
    ui::ImageView* bgImg() const { return bgImg_; }
    ui::ImageView* closeImg() const { return closeImg_; }
    DocTranslateTopView* topView() const { return topView_; }
    PictrueTranslateResView* resView() const { return resView_; }
    ui::TextField* tipLab() const { return tipLab_; }

    static std::vector<LanguageListModel> languageTable(int kind);
    void loadLanguages();
    void reloadSourceMenu();
    void reloadTargetMenu();
    void swapLanguages();

    void toSelct();
    void toSelct1();
    void changeClick() { swapLanguages(); }
    void didTap1() override;
    // Closed, the page lets its picture go: a photo is tens of megabytes
    // decoded, and the translation has it already. Opened again, the page
    // waits for the next picture.
    void viewDidMoveToSuperview() override;

private:
    ui::TextField* tip1Lab_;
    ui::ImageView* bgImg_;
    ui::ImageView* closeImg_;
    DocTranslateTopView* topView_;
    PictrueTranslateResView* resView_;
    ui::TextField* tipLab_;
};
