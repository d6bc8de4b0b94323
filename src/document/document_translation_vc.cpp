#include "document/document_translation_vc.h"

#include "store/defaults.h"
#include "api/preference_keys.h"
#include "translation_kit/popup_kit.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "shell/plain_print.h"

namespace {

CustomButton* blackButton(const QString& title) {
    auto* button = new CustomButton;
    button->setWantsLayer(true);
    button->layer()->setBackgroundColor(ui::Color::black());
    button->layer()->setCornerRadius(10);
    button->titleLab()->setStringValue(title);
    button->titleLab()->setTextColor(ui::Color::white());
    button->iconImg()->setHidden(true);
    return button;
}

const QString kQueryTitle = QStringLiteral("获取结果");
const QString kCopyTitle = QStringLiteral("复制译文下载链接");

}  // namespace

DocumentTranslationVC::DocumentTranslationVC(FNetworkTool* tool) {
    job_ = new DocumentJob(this);
    job_->setNetworkTool(tool);
    if (tool) setNetworkTool(tool);
    job_->onUploadStarted = [this] {
        popupkit::coverWith(view(), tipView());
        tipView()->tipLab()->setStringValue(QStringLiteral("上传中"));
        tipView()->progressLab()->startAnimation();
    };
    job_->onUploadEnded = [this] {
        if (!tipView_) return;
        tipView_->progressLab()->stopAnimation();
        tipView_->removeFromSuperview();
    };
    job_->onFailure = [this](const QString& text) { popupkit::showToast(errorView(), view(), text, 1.5); };
    job_->onJobChanged = [this] { refreshResult(); };
}

DocumentTranslationVC::~DocumentTranslationVC() {
    // The loading, error and success panels come and go over the page: one
    // that is off it now belongs to the page alone (one on it goes with the
    // view).
    if (tipView_ && !tipView_->superview()) delete tipView_.data();
    if (errorView_ && !errorView_->superview()) delete errorView_.data();
    if (successView_ && !successView_->superview()) delete successView_.data();
}

LoadingView* DocumentTranslationVC::tipView() {
    if (!tipView_) tipView_ = new LoadingView;
    return tipView_;
}
CustomTipView* DocumentTranslationVC::errorView() {
    if (!errorView_) errorView_ = new CustomTipView;
    return errorView_;
}
CustomTipView* DocumentTranslationVC::successView() {
    if (!successView_) successView_ = new CustomTipView;
    return successView_;
}

void DocumentTranslationVC::viewDidLoad() {
    BaseViewController::viewDidLoad();
    ui::View* root = view();
    selectLab_ = blackButton(QStringLiteral("选择文件"));
    sourceBtn_ = popupkit::languageMenu();
    changeImg_ = new ui::ImageView;
    changeImg_->setImage(ui::Image::named(QStringLiteral("translate_change2")));
    changeImg_->setTag(2);
    targetBtn_ = popupkit::languageMenu();
    tipLab_ = popupkit::label(QStringLiteral(".译文保留原格式，支持图表等多种排版\n.文档中的图片，不支持翻译n\n"
                                             "注: 支持doc、docx、xls、xlsx、ppt、pptx、xml、html、htm、txt、pdf格式，"
                                             "文件大小限制40M内"),
                              ui::Font::systemFont(12), ui::Color::red());
    res1Lab_ = popupkit::label(QStringLiteral("文件名称:测试英文txt"), ui::Font::systemFont(14), ui::Color::black());
    res2Lab_ = popupkit::label(QStringLiteral("时间:2023-08-07 14:50:29"), ui::Font::systemFont(14), ui::Color::black());
    res3Lab_ = popupkit::label(QStringLiteral("翻译语言:中文(简体)"), ui::Font::systemFont(14), ui::Color::black());
    res5Lab_ = popupkit::label(QStringLiteral("状态:文件翻译成功"), ui::Font::systemFont(14), ui::Color::black());
    sureLab_ = blackButton(kCopyTitle);
    for (ui::View* view : {static_cast<ui::View*>(selectLab_), static_cast<ui::View*>(sourceBtn_),
                           static_cast<ui::View*>(changeImg_), static_cast<ui::View*>(targetBtn_),
                           static_cast<ui::View*>(tipLab_), static_cast<ui::View*>(res1Lab_),
                           static_cast<ui::View*>(res2Lab_), static_cast<ui::View*>(res3Lab_),
                           static_cast<ui::View*>(res5Lab_), static_cast<ui::View*>(sureLab_)})
        root->addSubview(view);

    ui::snp(selectLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(9);
        make.right().equalToSuperview().offset(-30);
        make.width().equalTo(100);
        make.height().equalTo(25);
    });
    popupkit::layoutLanguageRow(selectLab_, changeImg_, sourceBtn_, targetBtn_);
    ui::snp(tipLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().bottom().equalToSuperview().offset(-20);
    });
    ui::View* source = sourceBtn_;
    ui::snp(res1Lab_).makeConstraints([source](ui::ConstraintMaker& make) {
        make.left().equalTo(source);
        make.top().equalTo(ui::snp(source).bottom()).offset(80);
    });
    ui::View* previous = res1Lab_;
    for (ui::View* next : {static_cast<ui::View*>(res2Lab_), static_cast<ui::View*>(res3Lab_),
                           static_cast<ui::View*>(res5Lab_)}) {
        ui::snp(next).makeConstraints([source, previous](ui::ConstraintMaker& make) {
            make.left().equalTo(source);
            make.top().equalTo(ui::snp(previous).bottom()).offset(5);
        });
        previous = next;
    }
    ui::View* state = res5Lab_;
    ui::snp(sureLab_).makeConstraints([state](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(state).right()).offset(30);
        make.centerY().equalTo(state);
        make.width().equalTo(150);
        make.height().equalTo(25);
    });

    sourceBtn_->action = [this](ui::PopUpButton*) { toSelct(); };
    targetBtn_->action = [this](ui::PopUpButton*) { toSelct1(); };
    popupkit::onClick(selectLab_, this, [this] { didTap(); });
    popupkit::onClick(changeImg_, this, [this] { didTap(); });
    popupkit::onClick(sureLab_, this, [this] { didTap2(); });

    loadLanguages(1);
    loadLanguages(2);
    refreshResult();
}

void DocumentTranslationVC::loadLanguages(int isOriginal) {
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

void DocumentTranslationVC::reloadSourceItems() {
    const auto stored = Defaults::shared().get(DefaultsKeys::leftWdModel());
    if (auto chosen =
            fillLanguageMenuChoosing(sourceBtn_, leftLanguages, stored ? stored->name : QStringLiteral("英文(美国)"), 2))
        leftModel = chosen;
}

void DocumentTranslationVC::reloadTargetItems() {
    const auto stored = Defaults::shared().get(DefaultsKeys::rightWdModel());
    if (auto chosen = fillLanguageMenuChoosing(targetBtn_, rightLanguages, stored ? stored->name : QStringLiteral("中文"), 1))
        rightModel = chosen;
}

void DocumentTranslationVC::toSelct() {
    plainPrint({QString::number(sourceBtn_->indexOfSelectedItem())});
    if (auto chosen = storeSelectedLanguage(sourceBtn_, leftLanguages, DefaultsKeys::leftWdModel())) leftModel = chosen;
}

void DocumentTranslationVC::toSelct1() {
    if (auto chosen = storeSelectedLanguage(targetBtn_, rightLanguages, DefaultsKeys::rightWdModel()))
        rightModel = chosen;
}

void DocumentTranslationVC::didTap() {
    popupkit::chooseOneFile(this, {}, [this](const QStringList& paths) {
        selectImgArr = paths;
        uploadDocument(paths.first());
    });
}

void DocumentTranslationVC::uploadDocument(const QString& path) { job_->uploadDocument(path, leftModel, rightModel); }

void DocumentTranslationVC::didTap2() {
    if (!sureLab_) return;
    if (sureLab_->titleLab()->stringValue() == kQueryTitle) {
        job_->requery();
        return;
    }
    if (job_->copyLink()) popupkit::showToast(successView(), view(), QStringLiteral("复制成功"), 1.0);
}

void DocumentTranslationVC::refreshResult() {
    if (!res1Lab_) return;
    const auto job = DocumentJob::storedJob();
    for (ui::View* line : {static_cast<ui::View*>(res1Lab_), static_cast<ui::View*>(res2Lab_),
                           static_cast<ui::View*>(res3Lab_), static_cast<ui::View*>(res5Lab_),
                           static_cast<ui::View*>(sureLab_)})
        line->setHidden(!job);
    if (!job) return;
    res1Lab_->setStringValue(QStringLiteral("文件名称:") + job->title);
    res2Lab_->setStringValue(QStringLiteral("时间:") + job->time);
    res3Lab_->setStringValue(QStringLiteral("翻译语言：") + job->to);
    if (job->status == QLatin1String("0")) {
        res5Lab_->setStringValue(QStringLiteral("状态：文件翻译中"));
        sureLab_->titleLab()->setStringValue(kQueryTitle);
    } else if (job->status == QLatin1String("1")) {
        res5Lab_->setStringValue(QStringLiteral("状态：文件翻译成功"));
        sureLab_->titleLab()->setStringValue(kCopyTitle);
    } else if (job->status == QLatin1String("-1")) {
        res5Lab_->setStringValue(QStringLiteral("状态：文件翻译失败"));
        sureLab_->titleLab()->setStringValue(kQueryTitle);
    }
}
