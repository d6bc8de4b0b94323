#include "document/doc_translate_res_view.h"

#include "translation_kit/popup_kit.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "shell/plain_print.h"

namespace {

ui::ImageView* picture(const QString& name) {
    auto* image = new ui::ImageView;
    image->setImage(ui::Image::named(name));
    image->setTag(2);
    return image;
}

ui::TextField* line(const QString& text) {
    return popupkit::label(text, ui::Font::systemFont(12), ui::Color::black());
}

// The status text changes length ("文件翻译中" becomes "文件翻译成功"): a
// one-line label takes each text's own width instead of wrapping at the
// width of the text before.
ui::TextField* statusLine(const QString& text) {
    auto* field = ui::TextField::labelWithString(text);
    field->setEditable(false);
    field->setBordered(false);
    field->setBackgroundColor(ui::Color::clear());
    field->setDrawsBackground(false);
    field->setFont(ui::Font::systemFont(12));
    field->setTextColor(ui::Color::black());
    return field;
}

ui::Color successGreen() { return ui::Color::rgb(26 / 255.0, 176 / 255.0, 13 / 255.0); }

}  // namespace

DocTranslateResView::DocTranslateResView(const ui::Rect& frame) : ui::View(frame) {
    iconImg_ = picture(QStringLiteral("doc_icon"));
    reflshImg_ = picture(QStringLiteral("reflsh"));
    statusImg_ = picture(QStringLiteral("loading"));
    tipLab_ = line(QStringLiteral("暂无文件"));
    bgView_ = new ui::View;
    bgView_->setWantsLayer(true);
    bgView_->layer()->setBackgroundColor(ui::Color::white());
    bgView_->layer()->setCornerRadius(10);
    res1Lab_ = line(QStringLiteral("文件名称:测试英文txt"));
    res2Lab_ = line(QStringLiteral("时间:2023-08-07 14:50:29"));
    res3Lab_ = line(QStringLiteral("翻译语言:中文(简体)"));
    res5Lab_ = line(QStringLiteral("状态:"));
    resLab_ = statusLine(QStringLiteral("文件翻译成功"));

    sureLab_ = new CustomButton;
    sureLab_->setWantsLayer(true);
    sureLab_->layer()->setCornerRadius(10);
    sureLab_->layer()->setBackgroundColor(popupkit::brandGreen());
    sureLab_->titleLab()->setStringValue(QStringLiteral("复制下载链接"));
    sureLab_->titleLab()->setFont(ui::Font::systemFont(9));
    sureLab_->titleLab()->setTextColor(ui::Color::white());
    sureLab_->iconImg()->setHidden(true);
    useBtn_ = new CustomButton;
    popupkit::styleOutlined(useBtn_, QStringLiteral("使用教程"));
    uploadBtn_ = new CustomButton;
    popupkit::styleFilled(uploadBtn_, QStringLiteral("上传文件"));

    for (ui::View* view : {static_cast<ui::View*>(iconImg_), static_cast<ui::View*>(tipLab_), bgView_,
                           static_cast<ui::View*>(useBtn_), static_cast<ui::View*>(uploadBtn_)})
        addSubview(view);
    for (ui::View* view : {static_cast<ui::View*>(res1Lab_), static_cast<ui::View*>(res2Lab_),
                           static_cast<ui::View*>(res3Lab_), static_cast<ui::View*>(res5Lab_),
                           static_cast<ui::View*>(resLab_), static_cast<ui::View*>(sureLab_),
                           static_cast<ui::View*>(reflshImg_), static_cast<ui::View*>(statusImg_)})
        bgView_->addSubview(view);

    ui::snp(iconImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.centerY().equalToSuperview().offset(-30);
        make.width().height().equalTo(20);
    });
    ui::View* icon = iconImg_;
    ui::snp(tipLab_).makeConstraints([icon](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(icon).bottom());
    });
    ui::snp(bgView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.top().equalToSuperview().offset(10);
        make.bottom().equalToSuperview().offset(-50);
    });
    ui::snp(res1Lab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(10);
        make.top().equalToSuperview().offset(10);
    });
    ui::View* previous = res1Lab_;
    for (ui::View* next : {static_cast<ui::View*>(res2Lab_), static_cast<ui::View*>(res3Lab_),
                           static_cast<ui::View*>(res5Lab_)}) {
        ui::snp(next).makeConstraints([previous](ui::ConstraintMaker& make) {
            make.left().equalToSuperview().offset(10);
            make.top().equalTo(ui::snp(previous).bottom()).offset(10);
        });
        previous = next;
    }
    ui::View* state = res5Lab_;
    ui::snp(statusImg_).makeConstraints([state](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(state).right()).offset(1);
        make.centerY().equalTo(state);
        make.width().height().equalTo(20);
    });
    ui::snp(reflshImg_).makeConstraints([state](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-10);
        make.centerY().equalTo(state);
        make.width().height().equalTo(15);
    });
    ui::snp(sureLab_).makeConstraints([state](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-10);
        make.centerY().equalTo(state);
        make.width().equalTo(80);
        make.height().equalTo(20);
    });
    placeStatusText(statusImg_);
    ui::View* card = bgView_;
    ui::snp(useBtn_).makeConstraints([card](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(card).bottom()).offset(10);
        make.width().equalTo(90);
        make.height().equalTo(30);
    });
    ui::View* guide = useBtn_;
    ui::snp(uploadBtn_).makeConstraints([guide](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-10);
        make.centerY().equalTo(guide);
        make.width().equalTo(100);
        make.height().equalTo(30);
    });
}

void DocTranslateResView::placeStatusText(ui::View* after) {
    statusAnchor_ = after;
    ui::View* state = res5Lab_;
    ui::snp(resLab_).remakeConstraints([after, state](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(after).right()).offset(1);
        make.centerY().equalTo(state);
    });
}

void DocTranslateResView::showDocument(const std::optional<DocumentTranslationModel>& job) {
    if (!job) {
        bgView_->setHidden(true);
        iconImg_->setHidden(false);
        tipLab_->setHidden(false);
        return;
    }
    bgView_->setHidden(false);
    iconImg_->setHidden(true);
    tipLab_->setHidden(true);
    res1Lab_->setStringValue(QStringLiteral("文件名称:") + job->title);
    res2Lab_->setStringValue(QStringLiteral("时间:") + job->time);
    res3Lab_->setStringValue(QStringLiteral("翻译语言：") + job->to);
    statusImg_->setHidden(true);
    reflshImg_->setHidden(true);
    placeStatusText(res5Lab_);
    resLab_->setTextColor(popupkit::titleGrey());

    if (job->status == QLatin1String("0")) {
        resLab_->setStringValue(QStringLiteral("文件翻译中"));
        resLab_->setTextColor(popupkit::brandGreen());
        statusImg_->setImage(ui::Image::named(QStringLiteral("loading")));
        statusImg_->setHidden(false);
        reflshImg_->setHidden(false);
        sureLab_->setHidden(true);
        placeStatusText(statusImg_);
    } else if (job->status == QLatin1String("1")) {
        resLab_->setStringValue(QStringLiteral("文件翻译成功"));
        resLab_->setTextColor(successGreen());
        statusImg_->setImage(ui::Image::named(QStringLiteral("success")));
        statusImg_->setHidden(false);
        sureLab_->setHidden(false);
        placeStatusText(statusImg_);
    } else if (job->status == QLatin1String("-1")) {
        resLab_->setStringValue(QStringLiteral("文件翻译失败"));
        resLab_->setTextColor(popupkit::alertRed());
        sureLab_->setHidden(true);
    }
}

void DocTranslateResView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void DocTranslateResView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
