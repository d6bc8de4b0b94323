#include "account/feek_back_view.h"

#include <QFileInfo>
#include <QImageReader>

#include "api/f_network_tool.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/open_panel.h"
#include "platform/appkit/scroll_view.h"
#include "shell/custom_button.h"
#include "shell/plain_print.h"
#include "shell/progress_hud.h"

namespace {

const QString kCellIdentifier = QStringLiteral("FeekImgCell");

ui::Color fieldGrey() { return ui::Color::rgb(243 / 255.0, 243 / 255.0, 243 / 255.0); }

ui::TextField* sectionLabel(const QString& text) {
    ui::TextField* label = makeAccountLabel(text, 15, TipPopupView::textColor333());
    label->setFont(ui::Font::systemFont(15, ui::FontWeight::bold));
    return label;
}

}  // namespace

// ---------------------------------------------------------------- cell

void FeekImgCell::loadView() {
    auto* root = new ui::View;
    root->setWantsLayer(true);
    root->layer()->setBackgroundColor(ui::Color::clear());
    root->layer()->setCornerRadius(5);
    setView(root);
    iconImg_ = new ui::ImageView;
    iconImg_->setEnabled(true);
    iconImg_->setImage(ui::Image::named(QStringLiteral("feek_add")));
    iconImg_->setImageScaling(ui::ImageScaling::proportionallyUpOrDown);
    delImg_ = new ui::ImageView;
    delImg_->setImage(ui::Image::named(QStringLiteral("del_feek")));
    root->addSubview(iconImg_);
    root->addSubview(delImg_);
    ui::snp(iconImg_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    ui::View* icon = iconImg_;
    ui::snp(delImg_).makeConstraints([icon](ui::ConstraintMaker& make) {
        make.width().height().equalTo(15);
        make.top().equalTo(ui::snp(icon).top());
        make.right().equalTo(ui::snp(icon).right());
    });
}

// ---------------------------------------------------------------- text box

FeekTextFieldView::FeekTextFieldView(const ui::Rect& frame) : ui::View(frame) {
    bgView_ = new ui::View;
    bgView_->setWantsLayer(true);
    bgView_->layer()->setBackgroundColor(fieldGrey());
    bgView_->layer()->setCornerRadius(5);
    addSubview(bgView_);
    ui::snp(bgView_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    textFiled_ = ui::TextField::textFieldWithString(QString());
    textFiled_->setBordered(false);
    textFiled_->setBezeled(false);
    textFiled_->setWantsLayer(true);
    textFiled_->layer()->setBackgroundColor(fieldGrey());
    textFiled_->setBackgroundColor(fieldGrey());
    textFiled_->setPlaceholderString(QStringLiteral("手机号"));
    bgView_->addSubview(textFiled_);
    ui::snp(textFiled_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview().inset(10); });
}

void FeekTextFieldView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void FeekTextFieldView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }

// ---------------------------------------------------------------- popup

FeekBackView::FeekBackView(const ui::Rect& frame) : AccountPopupView(500, QStringLiteral("用户反馈")) {
    if (!frame.isEmpty()) setFrame(frame);
    ui::View* card = bgView();

    tipLab_ = sectionLabel(QStringLiteral("问题与反馈"));
    card->addSubview(tipLab_);
    ui::View* title = titleLab();
    ui::snp(tipLab_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalTo(ui::snp(title).bottom()).offset(20);
    });

    inputText_ = new FeekTextFieldView;
    inputText_->textFiled()->setPlaceholderString(QStringLiteral("请输入内容"));
    inputText_->textFiled()->setFont(ui::Font::systemFont(14));
    card->addSubview(inputText_);
    ui::View* tip = tipLab_;
    ui::snp(inputText_).makeConstraints([tip](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.top().equalTo(ui::snp(tip).bottom()).offset(10);
        make.height().equalTo(100);
    });

    tip1Lab_ = sectionLabel(QStringLiteral("添加图片"));
    card->addSubview(tip1Lab_);
    ui::View* input = inputText_;
    ui::snp(tip1Lab_).makeConstraints([input](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalTo(ui::snp(input).bottom()).offset(15);
    });

    collectionView_ = new ui::CollectionView(ui::Rect(12, 0, 300, 0));
    ui::CollectionViewFlowLayout layout;
    layout.scrollDirection = ui::CollectionViewScrollDirection::horizontal;
    layout.minimumLineSpacing = 10;
    layout.minimumInteritemSpacing = 15;
    // The 80-point strip holds whole 80-point cells: no inset above or below.
    layout.sectionInset = {0, 0, 0, 10};
    layout.itemSize = {80, 80};
    collectionView_->setCollectionViewLayout(layout);
    collectionView_->setDataSource(this);
    collectionView_->setDelegate(this);
    collectionView_->setBackgroundColors({ui::Color::clear()});
    collectionView_->setSelectable(true);
    collectionView_->setAllowsMultipleSelection(true);
    collectionView_->setAllowsEmptySelection(true);
    collectionView_->registerClass([] { return new FeekImgCell; }, kCellIdentifier);

    scrollView_ = new ui::ScrollView;
    scrollView_->setHasHorizontalScroller(true);
    scrollView_->setDrawsBackground(false);
    scrollView_->setDocumentView(collectionView_);
    card->addSubview(scrollView_);
    ui::View* pictures = tip1Lab_;
    ui::snp(scrollView_).makeConstraints([pictures](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.top().equalTo(ui::snp(pictures).bottom()).offset(15);
        make.height().equalTo(80);
    });

    tip2Lab_ = sectionLabel(QStringLiteral("联系方式"));
    card->addSubview(tip2Lab_);
    ui::View* strip = scrollView_;
    ui::snp(tip2Lab_).makeConstraints([strip](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalTo(ui::snp(strip).bottom()).offset(15);
    });

    input1Text_ = new FeekTextFieldView;
    input1Text_->textFiled()->setPlaceholderString(QStringLiteral("如果需要我们联系您，请填写您的手机/电子邮件"));
    input1Text_->textFiled()->setFont(ui::Font::systemFont(14));
    card->addSubview(input1Text_);
    ui::View* contactTitle = tip2Lab_;
    ui::snp(input1Text_).makeConstraints([contactTitle](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.top().equalTo(ui::snp(contactTitle).bottom()).offset(10);
        make.height().equalTo(40);
    });

    sureBtn_ = new CustomButton;
    sureBtn_->setWantsLayer(true);
    sureBtn_->layer()->setCornerRadius(20);
    sureBtn_->layer()->setBackgroundColor(ui::Color::rgb(15 / 255.0, 227 / 255.0, 189 / 255.0));
    sureBtn_->titleLab()->setStringValue(QStringLiteral("体验反馈"));
    sureBtn_->titleLab()->setFont(ui::Font::systemFont(15));
    sureBtn_->titleLab()->setTextColor(ui::Color::white());
    sureBtn_->iconImg()->setHidden(true);
    card->addSubview(sureBtn_);
    ui::View* contact = input1Text_;
    ui::snp(sureBtn_).makeConstraints([contact](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.top().equalTo(ui::snp(contact).bottom()).offset(10);
        make.height().equalTo(40);
    });
    onClick(sureBtn_, [this] { sureTap(); });

    collectionView_->reloadData();
}

FeekBackView::~FeekBackView() {
    collectionView_->setDataSource(nullptr);
    collectionView_->setDelegate(nullptr);
}

FNetworkTool& FeekBackView::tool() { return tool_ ? *tool_ : FNetworkTool::shared(); }

int FeekBackView::collectionViewNumberOfItemsInSection(ui::CollectionView*, int) {
    return imgArr_.isEmpty() ? 1 : 2;
}

ui::CollectionViewItem* FeekBackView::collectionViewItemForRepresentedObjectAtIndexPath(ui::CollectionView* view,
                                                                                      const ui::IndexPath& path) {
    auto* cell = static_cast<FeekImgCell*>(view->makeItemWithIdentifier(kCellIdentifier, path));
    cell->view();
    const int count = int(imgArr_.size());
    const int index = path.item;
    if (index < count && index < int(imgImgArr_.size())) {
        cell->iconImg()->setImage(imgImgArr_[size_t(index)]);
        cell->delImg()->setHidden(false);
    } else {
        cell->iconImg()->setImage(ui::Image::named(QStringLiteral("feek_add")));
        cell->delImg()->setHidden(true);
    }
    cell->iconImg()->setTag(index);
    // A reused cell keeps its recognisers: attach them once.
    if (cell->iconImg()->gestureRecognizers().empty()) {
        QPointer<FeekBackView> self(this);
        ui::ImageView* icon = cell->iconImg();
        icon->addGestureRecognizer(new ui::ClickGestureRecognizer(cell, [self, icon](ui::GestureRecognizer*) {
            if (self) self->selectImgTap(icon->tag());
        }));
        cell->delImg()->addGestureRecognizer(new ui::ClickGestureRecognizer(cell, [self](ui::GestureRecognizer*) {
            if (self) self->deleteTap();
        }));
    }
    return cell;
}

void FeekBackView::collectionViewDidSelectItemsAtIndexPaths(ui::CollectionView* view,
                                                           const std::set<ui::IndexPath>& paths) {
    for (const ui::IndexPath& path : paths) plainPrint({"选中", path.item});
    view->reloadData();
}

ui::Size FeekBackView::collectionViewLayoutSizeForItemAtIndexPath(ui::CollectionView*, const ui::IndexPath&) {
    return {80, 80};
}

void FeekBackView::selectImgTap(int tag) {
    if (tag == int(imgArr_.size())) chooseImage();
}

void FeekBackView::chooseImage() {
    auto panel = ui::OpenPanel::openPanel();
    panel->allowedFileTypes = {QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("jpg")};
    panel->allowsMultipleSelection = false;
    panel->canChooseFiles = true;
    panel->canChooseDirectories = false;
    QPointer<FeekBackView> self(this);
    panel->beginWithCompletionHandler([self, panel](int response) {
        if (response != ui::ModalResponse::ok) {
            plainPrint({"点击取消"});
            return;
        }
        for (const QString& path : panel->URLs()) plainPrint({"路径是=", path});
        if (self && !panel->URLs().isEmpty()) self->uploadImageAt(panel->URLs().first());
    });
}

void FeekBackView::uploadImageAt(const QString& path) {
    const std::optional<ui::Image> image = ui::Image::fromFile(path);
    if (!image || !image->isValid()) {
        // Nothing is uploaded for a file that is no picture.
        ProgressHUD::showText(QStringLiteral("图片读取失败"));
        return;
    }
    QPointer<FeekBackView> self(this);
    const ui::Image picture = *image;
    tool().uploadImage(QStringLiteral("/api/Upload/UploadFileForAsset"), picture, nlohmann::json::object(),
                       [self, picture](FResponseStatus status, std::optional<nlohmann::json> json,
                                       std::optional<QString>) {
                           if (!self || status != FResponseStatus::success || !json) return;
                           const QString address = jsonStringValue(*json, "result");
                           const auto result = json->is_object() ? json->find("result") : json->end();
                           if (result == json->end() || !result->is_string() || address.isEmpty()) {
                               // Without an address the feedback could not point at the
                               // picture: keep what the strip shows and say so.
                               ProgressHUD::showText(QStringLiteral("图片上传失败"));
                               return;
                           }
                           self->imgArr_.clear();
                           self->imgImgArr_.clear();
                           self->imgImgArr_.push_back(picture);
                           self->imgArr_.append(address);
                           self->collectionView_->reloadData();
                       });
}

void FeekBackView::deleteTap() {
    imgArr_.clear();
    imgImgArr_.clear();
    collectionView_->reloadData();
}

void FeekBackView::sureTap() {
    // One submission at a time: a click while one runs sends nothing.
    if (submitting_) return;
    const QString content = inputText_->textFiled()->stringValue();
    const QString contact = input1Text_->textFiled()->stringValue();
    // Any text goes as it was typed: a chat handle is as good a contact as a
    // number, and a text of blanks is still a text. Only nothing is refused.
    if (content.isEmpty()) {
        ProgressHUD::showText(QStringLiteral("请输入反馈内容"));
        return;
    }
    if (contact.isEmpty()) {
        ProgressHUD::showText(QStringLiteral("请输入联系方式"));
        return;
    }
    nlohmann::json params{{"content", content.toStdString()}, {"mobile", contact.toStdString()}};
    if (!imgArr_.isEmpty()) params["imageUrl"] = imgArr_.first().toStdString();
    submitting_ = true;
    QPointer<FeekBackView> self(this);
    tool().request(QStringLiteral("/api/message/AddMessage"), HTTPMethod::post, params,
                   [self](FResponseStatus status, std::optional<nlohmann::json>, std::optional<QString>) {
                       if (!self) return;
                       self->submitting_ = false;
                       if (status != FResponseStatus::success) return;
                       ProgressHUD::showText(QStringLiteral("反馈成功"));
                       self->close();
                   });
}
