#include "picture/picture_translate_detail_view.h"

#include "translation_kit/popup_kit.h"
#include "picture/picture_codec.h"
#include "picture/picture_export.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/pasteboard.h"
#include "shell/plain_print.h"
#include "shell/tip_alert_view.h"

#include <QUrl>

namespace {

ui::View* panel() {
    auto* view = new ui::View;
    view->setWantsLayer(true);
    view->layer()->setBackgroundColor(ui::Color::rgb(0xF9 / 255.0, 0xF9 / 255.0, 0xF9 / 255.0));
    view->layer()->setCornerRadius(10);
    return view;
}

ui::ImageView* icon(const QString& name) {
    auto* image = new ui::ImageView;
    image->setImage(ui::Image::named(name));
    return image;
}

CustomButton* previewButton(const QString& title) {
    auto* button = new CustomButton;
    popupkit::styleOutlined(button, title);
    button->layer()->setBorderColor(ui::Color::black().withAlphaComponent(0.1));
    return button;
}

// A scrolling panel text: a fixed 260 x 360 document holding the text field.
ui::ScrollView* textScroller(ui::View*& content, ui::TextField*& text) {
    auto* scroll = new ui::ScrollView(ui::Rect(0, 0, 260, 360));
    scroll->setHasVerticalScroller(true);
    scroll->setBackgroundColor(ui::Color::clear());
    scroll->setDrawsBackground(false);
    content = new ui::View(ui::Rect(0, 0, 260, 360));
    text = popupkit::label(QString(), ui::Font::systemFont(10), ui::Color::black());
    text->setFrame(ui::Rect(0, 0, 260, 360));
    content->addSubview(text);
    scroll->setDocumentView(content);
    return scroll;
}

}  // namespace

PictureTranslateDetailView::PictureTranslateDetailView(const ui::Rect& frame)
    : TipPopupView({600, 500, ui::Color::white(), true, false}) {
    if (!frame.isEmpty()) setFrame(frame);
    popupkit::onClick(bgView(), this, [this] { bgTap(); });
    bgImg_ = addBackgroundImage(QStringLiteral("tip_bg"));
    ui::snp(bgImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().top().equalToSuperview();
        make.width().equalTo(600);
        make.height().equalTo(380);
    });
    closeImg_ = addCloseIcon();
    ui::snp(closeImg_).remakeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(20);
        make.right().equalToSuperview().offset(-10);
        make.top().equalToSuperview().offset(10);
    });
    tipLab_ = addTitle(QStringLiteral("图片翻译结果"));
    ui::snp(tipLab_).remakeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalToSuperview().offset(10);
    });
    bg1View_ = panel();
    changeImg_ = icon(QStringLiteral("change1"));
    bg2View_ = panel();
    bgView()->addSubview(bg1View_);
    bgView()->addSubview(changeImg_);
    bgView()->addSubview(bg2View_);
    ui::View* title = tipLab_;
    ui::snp(bg1View_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(10);
        make.top().equalTo(ui::snp(title).bottom()).offset(20);
        make.width().equalTo(280);
        make.height().equalTo(400);
    });
    ui::snp(changeImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.centerY().equalToSuperview().offset(-20);
        make.width().height().equalTo(25);
    });
    ui::snp(bg2View_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-10);
        make.top().equalTo(ui::snp(title).bottom()).offset(20);
        make.width().equalTo(280);
        make.height().equalTo(400);
    });

    auto fillPanel = [this](ui::View* panelView, const QString& heading, ui::TextField*& headingLab,
                            ui::ImageView*& copy, ui::ScrollView*& scroll, ui::View*& content, ui::TextField*& text) {
        headingLab = popupkit::label(heading, ui::Font::systemFont(14, ui::FontWeight::black), ui::Color::black());
        copy = icon(QStringLiteral("copy"));
        scroll = textScroller(content, text);
        panelView->addSubview(headingLab);
        panelView->addSubview(copy);
        panelView->addSubview(scroll);
        ui::snp(headingLab).makeConstraints([](ui::ConstraintMaker& make) {
            make.left().top().equalToSuperview().offset(10);
        });
        ui::View* headingView = headingLab;
        ui::snp(copy).makeConstraints([headingView](ui::ConstraintMaker& make) {
            make.right().equalToSuperview().offset(-10);
            make.centerY().equalTo(headingView);
            make.width().height().equalTo(15);
        });
        ui::snp(scroll).makeConstraints([headingView](ui::ConstraintMaker& make) {
            make.left().equalToSuperview().offset(10);
            make.right().bottom().equalToSuperview().offset(-10);
            make.top().equalTo(ui::snp(headingView).bottom()).offset(10);
        });
    };
    fillPanel(bg1View_, QStringLiteral("识别结果"), tip1Lab_, copy1Img_, scrollView_, contentView_, res1Lab_);
    fillPanel(bg2View_, QStringLiteral("翻译结果"), tip2Lab_, copy2Img_, scroll1View_, content1View_, res2Lab_);
    scroll1View_->setAutoresizingMask(ui::AutoresizingMask::width | ui::AutoresizingMask::height);
    popupkit::onClick(copy1Img_, this, [this] { copyTap(); });
    popupkit::onClick(copy2Img_, this, [this] { copy1Tap(); });

    lookNewBtn_ = previewButton(QStringLiteral("查看译图"));
    lookOldBtn_ = previewButton(QStringLiteral("查看原图"));
    savetBtn_ = new CustomButton;
    popupkit::styleFilled(savetBtn_, QStringLiteral("保存译图"));
    bgView()->addSubview(lookNewBtn_);
    bgView()->addSubview(lookOldBtn_);
    bgView()->addSubview(savetBtn_);
    ui::View* left = bg1View_;
    ui::snp(lookNewBtn_).makeConstraints([left](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(left).bottom()).offset(10);
        make.width().equalTo(140);
        make.height().equalTo(30);
    });
    ui::View* middle = lookNewBtn_;
    ui::snp(lookOldBtn_).makeConstraints([middle](ui::ConstraintMaker& make) {
        make.right().equalTo(ui::snp(middle).left()).offset(-10);
        make.centerY().equalTo(middle);
        make.width().equalTo(140);
        make.height().equalTo(30);
    });
    ui::snp(savetBtn_).makeConstraints([middle](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(middle).right()).offset(10);
        make.centerY().equalTo(middle);
        make.width().equalTo(160);
        make.height().equalTo(30);
    });
    popupkit::onClick(lookNewBtn_, this, [this] { look1Tap(); });
    popupkit::onClick(lookOldBtn_, this, [this] { lookTap(); });
    popupkit::onClick(savetBtn_, this, [this] { saveTap(); });
}

PictureTranslateDetailView::~PictureTranslateDetailView() {
    // The popups are in a view only while they show; otherwise they are ours.
    if (lookImgView_ && !lookImgView_->superview()) delete lookImgView_.data();
    if (suceessView_ && !suceessView_->superview()) delete suceessView_.data();
}

LookPictrueAlertView* PictureTranslateDetailView::lookImgView() {
    if (!lookImgView_) lookImgView_ = new LookPictrueAlertView;
    return lookImgView_;
}

CustomSuccessTipView* PictureTranslateDetailView::suceessView() {
    if (!suceessView_) suceessView_ = new CustomSuccessTipView;
    return suceessView_;
}

void PictureTranslateDetailView::setModel(const PictureHistoryModel& model) {
    model_ = model;
    res1Lab_->setStringValue(model.sourceText);
    res2Lab_->setStringValue(model.resultText);
}

void PictureTranslateDetailView::didTap1() { removeFromSuperview(); }
void PictureTranslateDetailView::bgTap() { plainPrint({"111"}); }

void PictureTranslateDetailView::copyTap() { copyText(res1Lab_->stringValue()); }
void PictureTranslateDetailView::copy1Tap() { copyText(res2Lab_->stringValue()); }

void PictureTranslateDetailView::copyText(const QString& text) {
    ui::Pasteboard::general().clearContents();
    ui::Pasteboard::general().setString(text);
    TipAlertView::showSuccess(this, QStringLiteral("复制成功"), QStringLiteral("确定"));
}

void PictureTranslateDetailView::preview(const QString& storedText) {
    popupkit::coverWith(this, lookImgView());
    lookImgView()->iconImg()->setImage(pictureFromStoredText(storedText));
}

void PictureTranslateDetailView::lookTap() {
    if (model_) preview(model_->oldImgage);
}
void PictureTranslateDetailView::look1Tap() {
    if (model_) preview(model_->newImgage);
}

void PictureTranslateDetailView::saveTap() {
    if (!model_) return;
    const ui::Image picture = pictureFromStoredText(model_->newImgage);
    ::exportPicture(picture, model_->title + QStringLiteral(".png"), this,
                    [this](PictureExport outcome, const QString& path) {
                        if (outcome == PictureExport::cancelled || outcome == PictureExport::nothing) return;
                        ui::MainQueue::asyncAfter(this, 0.25, [this, outcome, path] {
                            if (outcome == PictureExport::failed) {
                                TipAlertView::show(this, QStringLiteral("保存失败"), QStringLiteral("确定"));
                                return;
                            }
                            suceessView()->tip1Lab()->setStringValue(
                                QStringLiteral("路径：") + QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
                            popupkit::coverWith(this, suceessView());
                        });
                    });
}
