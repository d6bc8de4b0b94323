#include "picture/picture_actions.h"

#include "api/f_network_tool.h"
#include "translation_kit/popup_kit.h"
#include "picture/picture_translation.h"

PictureActions::PictureActions(ui::View* homeView, FNetworkTool* tool, QObject* parent)
    : QObject(parent), homeView_(homeView), tool_(tool) {}

PictureTranslateView* PictureActions::makePicturePopup(FNetworkTool* tool) {
    auto* actions = new PictureActions(nullptr, tool);
    PictureTranslateView* page = actions->pictureView();
    actions->ownedByPage_ = true;
    actions->setParent(page);
    return page;
}

ui::View* PictureActions::homeView() {
    if (ownedByPage_ && pictureView_ && pictureView_->superview()) homeView_ = pictureView_->superview();
    return homeView_;
}

PictureActions::~PictureActions() {
    // Overlays not shown at the moment belong to no view: they go with us.
    if (!ownedByPage_ && pictureView_ && !pictureView_->superview()) delete pictureView_.data();
    for (ui::View* view : {static_cast<ui::View*>(lookImgView_.data()),
                           static_cast<ui::View*>(historyView_.data()),
                           static_cast<ui::View*>(pictureDetailView_.data()),
                           static_cast<ui::View*>(loadingView_.data()), static_cast<ui::View*>(errorView_.data())}) {
        if (view && !view->superview()) delete view;
    }
}

FNetworkTool& PictureActions::tool() { return tool_ ? *tool_ : FNetworkTool::shared(); }

PictureTranslateView* PictureActions::pictureView() {
    if (!pictureView_) {
        pictureView_ = new PictureTranslateView;
        PictrueTranslateResView* res = pictureView_->resView();
        popupkit::onClick(res->useBtn(), this, [this] { imgtap1(); });
        popupkit::onClick(res->uploadBtn(), this, [this] { imgtap2(); });
        popupkit::onClick(res->startBtn(), this, [this] { imgtap3(); });
        popupkit::onClick(res->resImg(), this, [this] { imgtap11(); });
    }
    return pictureView_;
}

LookPictrueAlertView* PictureActions::lookImgView() {
    if (!lookImgView_) lookImgView_ = new LookPictrueAlertView;
    return lookImgView_;
}
PictureHistoryView* PictureActions::historyView() {
    if (!historyView_) historyView_ = new PictureHistoryView;
    return historyView_;
}
PictureTranslateDetailView* PictureActions::pictureDetailView() {
    if (!pictureDetailView_) pictureDetailView_ = new PictureTranslateDetailView;
    return pictureDetailView_;
}
LoadingView* PictureActions::loadingView() {
    if (!loadingView_) loadingView_ = new LoadingView;
    return loadingView_;
}
CustomTipView* PictureActions::errorView() {
    if (!errorView_) errorView_ = new CustomTipView;
    return errorView_;
}

void PictureActions::pinToHomeView(ui::View* view) {
    if (ui::View* home = homeView()) popupkit::coverWith(home, view);
}

void PictureActions::openPicturePage() { pinToHomeView(pictureView()); }

void PictureActions::toast(const QString& text, double seconds) {
    popupkit::showToast(errorView(), homeView(), text, seconds);
}

void PictureActions::showPictureHistory() {
    PictureHistoryView* history = historyView();
    pinToHomeView(history);
    history->dataArr = storedPictureHistory();
    history->mTableView()->reloadData();
}

void PictureActions::choosePicture() {
    const QStringList types{QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("jpg")};
    popupkit::chooseOneFile(this, types, [this](const QStringList& paths) {
        const auto image = ui::Image::fromFile(paths.first());
        if (!image || !image->isValid()) {
            // The earlier picture stays; nothing unreadable is uploaded.
            toast(QStringLiteral("无法读取该图片"), 1.5);
            return;
        }
        pictureView()->resView()->resImg()->setImage(*image);
    });
}

void PictureActions::showPicturePreview() {
    LookPictrueAlertView* look = lookImgView();
    pinToHomeView(look);
    look->iconImg()->setImage(pictureView()->resView()->resImg()->image());
}

void PictureActions::startPictureTranslation() {
    const auto image = pictureView()->resView()->resImg()->image();
    if (!image || !image->isValid()) return;
    translatePicture(*image);
}

void PictureActions::translatePicture(const ui::Image& image) {
    PictureTranslateView* page = pictureView();
    // Before the languages are loaded there is nothing to send.
    if (!page->leftModel || !page->rightModel) return;
    LoadingView* loading = loadingView();
    pinToHomeView(loading);
    loading->tipLab()->setStringValue(QStringLiteral("识别中..."));
    loading->progressLab()->startAnimation();
    QPointer<PictureActions> self(this);
    tool().uploadImage(pictureTranslationPath(*page->leftModel, *page->rightModel), image, nullptr,
                       [self, image](FResponseStatus status, std::optional<nlohmann::json> json,
                                     std::optional<QString> message) {
                           if (self) self->handlePictureReply(status, json, message, image);
                       });
}

void PictureActions::handlePictureReply(FResponseStatus status, const std::optional<nlohmann::json>& json,
                                        const std::optional<QString>&, const ui::Image& image) {
    if (!homeView()) return;
    if (loadingView_) {
        loadingView_->progressLab()->stopAnimation();
        loadingView_->removeFromSuperview();
    }
    PictureTranslateView* page = pictureView();
    const PictureReply reply = readPictureReply(status, json, image, page->leftModel ? page->leftModel->name : QString(),
                                                page->rightModel ? page->rightModel->name : QString());
    switch (reply.kind) {
    case PictureReply::Kind::failed: toast(QStringLiteral("翻译失败"), 1.5); return;
    case PictureReply::Kind::refused: toast(reply.errorMessage, 1.5); return;
    case PictureReply::Kind::damaged: toast(QStringLiteral("译图无法读取，未保存"), 1.5); return;
    case PictureReply::Kind::translated: break;
    }
    appendPictureHistory(*reply.entry);
    PictureTranslateDetailView* detail = pictureDetailView();
    pinToHomeView(detail);
    detail->setModel(*reply.entry);
}
