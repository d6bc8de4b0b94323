#include "document/doc_translate_alert_view.h"

#include "store/defaults.h"
#include "api/preference_keys.h"
#include "translation_kit/popup_kit.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "shell/plain_print.h"

namespace {

// First entry whose two keys equal the stored entry's, ignoring case.
std::optional<size_t> matchingIndex(const std::vector<LanguageListModel>& list,
                                    const std::optional<LanguageListModel>& stored) {
    if (!stored || stored->translationKey.isEmpty() || stored->originalKey.isEmpty()) return std::nullopt;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].translationKey.toLower() == stored->translationKey.toLower() &&
            list[i].originalKey.toLower() == stored->originalKey.toLower())
            return i;
    }
    return std::nullopt;
}

}  // namespace

DocTranslateAlertView::DocTranslateAlertView(const ui::Rect& frame, FNetworkTool* tool)
    : TipPopupView({330, 550, ui::Color::white(), true, false}) {
    if (!frame.isEmpty()) setFrame(frame);
    job_ = new DocumentJob(this);
    job_->setNetworkTool(tool);
    job_->onUploadStarted = [this] {
        popupkit::coverWith(this, tipView());
        tipView()->tipLab()->setStringValue(QStringLiteral("上传中"));
        tipView()->progressLab()->startAnimation();
    };
    job_->onUploadEnded = [this] {
        if (!tipView_) return;
        tipView_->progressLab()->stopAnimation();
        tipView_->removeFromSuperview();
    };
    job_->onFailure = [this](const QString& text) { popupkit::showToast(errorView(), this, text, 1.5); };
    job_->onJobChanged = [this] { refreshResult(); };

    bgView()->layer()->setCornerRadius(15);
    bgImg_ = addBackgroundImage(QStringLiteral("tip_bg"));
    ui::snp(bgImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().top().equalToSuperview();
        make.width().equalTo(330);
        make.height().equalTo(209);
    });
    closeImg_ = addCloseIcon();
    ui::snp(closeImg_).remakeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(20);
        make.right().equalToSuperview().offset(-10);
        make.top().equalToSuperview().offset(10);
    });
    tip1Lab_ = addTitle(QStringLiteral("文档翻译"));
    ui::snp(tip1Lab_).remakeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalToSuperview().offset(10);
    });

    topView_ = new DocTranslateTopView;
    topView_->setWantsLayer(true);
    resView_ = new DocTranslateResView;
    resView_->bgView()->setHidden(true);
    tipLab_ = popupkit::label(QStringLiteral("——支持以下格式(40M以内)——"), ui::Font::systemFont(10), ui::Color::red());
    tipImg_ = new ui::ImageView;
    tipImg_->setImage(ui::Image::named(QStringLiteral("doc_tip")));
    tip0Lab_ = popupkit::label(QStringLiteral("word、ppt、excel、pdf、xliff单个文件最大为10M，txt最大为1M，html最大为5M，"
                                              "且内容不超过500.000个字符"),
                               ui::Font::systemFont(10), ui::Color::red());
    tip0Lab_->setAlignment(ui::TextAlignment::center);
    tip2Lab_ = popupkit::label(QStringLiteral(".译文保留原格式，支持图表等多种排版\n.文档中的图片，不支持翻译\n"
                                              ".翻译前请确认好语种，否则可能翻译失败"),
                               ui::Font::systemFont(10), popupkit::titleGrey());
    tip3Lab_ = popupkit::label(QStringLiteral("需要选择对应格式文件才能显示该类型文件"), ui::Font::systemFont(12),
                               ui::Color::red());
    tip4Lab_ = popupkit::label(QStringLiteral("说明：翻译记录仅保留三天.请尽早复制到浏览器下载打开"),
                               ui::Font::systemFont(12), ui::Color::red());
    for (ui::View* view : {static_cast<ui::View*>(topView_), static_cast<ui::View*>(resView_),
                           static_cast<ui::View*>(tipLab_), static_cast<ui::View*>(tipImg_),
                           static_cast<ui::View*>(tip2Lab_), static_cast<ui::View*>(tip3Lab_),
                           static_cast<ui::View*>(tip0Lab_), static_cast<ui::View*>(tip4Lab_)})
        bgView()->addSubview(view);

    ui::View* title = tip1Lab_;
    ui::snp(topView_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(title).bottom()).offset(10);
        make.width().equalTo(300);
        make.height().equalTo(40);
    });
    ui::View* bar = topView_;
    ui::snp(resView_).makeConstraints([bar](ui::ConstraintMaker& make) {
        make.left().right().equalToSuperview();
        make.top().equalTo(ui::snp(bar).bottom());
        make.height().equalTo(200);
    });
    ui::View* res = resView_;
    ui::snp(tipLab_).makeConstraints([res](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(res).bottom()).offset(10);
    });
    ui::View* formats = tipLab_;
    ui::snp(tipImg_).makeConstraints([formats](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(formats).bottom()).offset(10);
        make.width().equalTo(150);
        make.height().equalTo(40);
    });
    ui::View* picture = tipImg_;
    ui::snp(tip0Lab_).makeConstraints([picture](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.width().equalTo(250);
        make.top().equalTo(ui::snp(picture).bottom()).offset(10);
    });
    ui::View* limits = tip0Lab_;
    ui::snp(tip2Lab_).makeConstraints([limits](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(60);
        make.top().equalTo(ui::snp(limits).bottom()).offset(10);
    });
    ui::View* notes = tip2Lab_;
    ui::snp(tip3Lab_).makeConstraints([notes](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(notes).bottom()).offset(10);
    });
    ui::View* hint = tip3Lab_;
    ui::snp(tip4Lab_).makeConstraints([hint](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(hint).bottom()).offset(10);
    });

    topView_->sourceBtn()->action = [this](ui::PopUpButton*) { toSelct(); };
    topView_->targetBtn()->action = [this](ui::PopUpButton*) { toSelct1(); };
    popupkit::onClick(topView_->changeImg(), this, [this] { changeClick(); });
    popupkit::onClick(resView_->useBtn(), this, [this] { useTap(); });
    popupkit::onClick(resView_->uploadBtn(), this, [this] { upLoadTap(); });
    popupkit::onClick(resView_->reflshImg(), this, [this] { didTap2(); });
    popupkit::onClick(resView_->sureLab(), this, [this] { didTap3(); });

    ui::MainQueue::asyncAfter(this, 0.25, [this] {
        loadLanguages(1);
        loadLanguages(2);
        refreshResult();
    });
}

DocTranslateAlertView::~DocTranslateAlertView() {
    // The loading, error and guide panels come and go over the popup: one
    // that is off it now belongs to the popup alone (one on it goes with it).
    if (tipView_ && !tipView_->superview()) delete tipView_.data();
    if (errorView_ && !errorView_->superview()) delete errorView_.data();
    if (useView_ && !useView_->superview()) delete useView_.data();
}

LoadingView* DocTranslateAlertView::tipView() {
    if (!tipView_) tipView_ = new LoadingView;
    return tipView_;
}

CustomTipView* DocTranslateAlertView::errorView() {
    if (!errorView_) errorView_ = new CustomTipView;
    return errorView_;
}

DocTranslateUsrView* DocTranslateAlertView::useView() {
    if (!useView_) useView_ = new DocTranslateUsrView;
    return useView_;
}

void DocTranslateAlertView::didTap1() { removeFromSuperview(); }

void DocTranslateAlertView::loadLanguages(int isOriginal) {
    requestDocumentLanguages(job_->tool(), isOriginal, this, [this, isOriginal](std::vector<LanguageListModel> list) {
        if (isOriginal == 1) {
            leftLanguages = std::move(list);
            reloadSourceItems();
        } else {
            rightLanguages = std::move(list);
            reloadTargetItems();
        }
    });
}

void DocTranslateAlertView::reloadSourceItems() {
    const auto stored = Defaults::shared().get(DefaultsKeys::leftWdModel());
    if (auto chosen = fillLanguageMenuChoosing(topView_->sourceBtn(), leftLanguages,
                                       stored ? stored->name : QStringLiteral("英语"), 2))
        leftModel = chosen;
}

void DocTranslateAlertView::reloadTargetItems() {
    const auto stored = Defaults::shared().get(DefaultsKeys::rightWdModel());
    if (auto chosen = fillLanguageMenuChoosing(topView_->targetBtn(), rightLanguages,
                                       stored ? stored->name : QStringLiteral("中文"), 1))
        rightModel = chosen;
}

void DocTranslateAlertView::toSelct() {
    plainPrint({QString::number(topView_->sourceBtn()->indexOfSelectedItem())});
    if (auto chosen = storeSelectedLanguage(topView_->sourceBtn(), leftLanguages, DefaultsKeys::leftWdModel()))
        leftModel = chosen;
}

void DocTranslateAlertView::toSelct1() {
    if (auto chosen = storeSelectedLanguage(topView_->targetBtn(), rightLanguages, DefaultsKeys::rightWdModel()))
        rightModel = chosen;
}

void DocTranslateAlertView::changeClick() {
    Defaults& defaults = Defaults::shared();
    const auto i = matchingIndex(leftLanguages, defaults.get(DefaultsKeys::rightWdModel()));
    const auto j = matchingIndex(rightLanguages, defaults.get(DefaultsKeys::leftWdModel()));
    if (!i || !j) return;
    defaults.set(DefaultsKeys::leftWdModel(), leftLanguages[*i]);
    defaults.set(DefaultsKeys::rightWdModel(), rightLanguages[*j]);
    leftModel = defaults.get(DefaultsKeys::leftWdModel());
    rightModel = defaults.get(DefaultsKeys::rightWdModel());
    topView_->sourceBtn()->selectItemAtIndex(int(*i));
    topView_->targetBtn()->selectItemAtIndex(int(*j));
}

void DocTranslateAlertView::upLoadTap() {
    popupkit::chooseOneFile(this, {}, [this](const QStringList& paths) { uploadDocument(paths.first()); });
}

void DocTranslateAlertView::uploadDocument(const QString& path) { job_->uploadDocument(path, leftModel, rightModel); }

void DocTranslateAlertView::useTap() { popupkit::coverWith(this, useView()); }

void DocTranslateAlertView::didTap2() { job_->requery(); }

void DocTranslateAlertView::didTap3() {
    if (job_->copyLink()) popupkit::showToast(errorView(), this, QStringLiteral("复制成功"), 1.0);
}

void DocTranslateAlertView::refreshResult() { resView_->showDocument(DocumentJob::storedJob()); }
