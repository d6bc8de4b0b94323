#include "picture/picture_translate_view.h"

#include "translation_kit/popup_kit.h"
#include "picture/picture_translation.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "shell/plain_print.h"

PictrueTranslateResView::PictrueTranslateResView(const ui::Rect& frame) : ui::View(frame) {
    bgView_ = new ui::View;
    bgView_->setWantsLayer(true);
    bgView_->layer()->setBackgroundColor(ui::Color::white());
    bgView_->layer()->setCornerRadius(10);
    popupkit::onClick(bgView_, this, [this] { bgTap(); });
    resImg_ = new ui::ImageView;
    resImg_->setTag(2);
    useBtn_ = new CustomButton;
    popupkit::styleOutlined(useBtn_, QStringLiteral("历史记录"));
    uploadBtn_ = new CustomButton;
    popupkit::styleOutlined(uploadBtn_, QStringLiteral("上传图片"));
    startBtn_ = new CustomButton;
    popupkit::styleFilled(startBtn_, QStringLiteral("开始翻译"));
    addSubview(bgView_);
    addSubview(useBtn_);
    addSubview(uploadBtn_);
    addSubview(startBtn_);
    bgView_->addSubview(resImg_);

    ui::snp(bgView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.top().equalToSuperview().offset(10);
        make.bottom().equalToSuperview().offset(-50);
    });
    ui::snp(resImg_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    ui::View* frameView = bgView_;
    ui::snp(useBtn_).makeConstraints([frameView](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(15);
        make.top().equalTo(ui::snp(frameView).bottom()).offset(10);
        make.width().equalTo(80);
        make.height().equalTo(30);
    });
    ui::View* history = useBtn_;
    ui::snp(uploadBtn_).makeConstraints([history](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(history).right()).offset(10);
        make.centerY().equalTo(history);
        make.width().equalTo(80);
        make.height().equalTo(30);
    });
    ui::snp(startBtn_).makeConstraints([history](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-10);
        make.centerY().equalTo(history);
        make.width().equalTo(100);
        make.height().equalTo(30);
    });
}

void PictrueTranslateResView::bgTap() { plainPrint({"111"}); }
void PictrueTranslateResView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void PictrueTranslateResView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }

PictureTranslateView::PictureTranslateView(const ui::Rect& frame)
    : TipPopupView({300, 380, ui::Color::white(), true, false}) {
    if (!frame.isEmpty()) setFrame(frame);
    bgView()->layer()->setCornerRadius(15);
    bgImg_ = addBackgroundImage(QStringLiteral("tip_bg"));
    ui::snp(bgImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().top().equalToSuperview();
        make.width().equalTo(300);
        make.height().equalTo(190);
    });
    closeImg_ = addCloseIcon();
    ui::snp(closeImg_).remakeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(20);
        make.right().equalToSuperview().offset(-10);
        make.top().equalToSuperview().offset(10);
    });
    tip1Lab_ = addTitle(QStringLiteral("图片翻译"));
    ui::snp(tip1Lab_).remakeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalToSuperview().offset(10);
    });
    topView_ = new DocTranslateTopView;
    topView_->setWantsLayer(true);
    resView_ = new PictrueTranslateResView;
    tipLab_ = popupkit::label(QStringLiteral("注：支持png、jpeg、jpg、bmp格式，图片大小限制5M以内，宽高不超过4000*4000"),
                              ui::Font::systemFont(10), ui::Color::black());
    bgView()->addSubview(topView_);
    bgView()->addSubview(resView_);
    bgView()->addSubview(tipLab_);
    ui::View* title = tip1Lab_;
    ui::snp(topView_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(title).bottom()).offset(20);
        make.width().equalTo(280);
        make.height().equalTo(40);
    });
    ui::View* bar = topView_;
    ui::snp(resView_).makeConstraints([bar](ui::ConstraintMaker& make) {
        make.left().right().equalToSuperview();
        make.top().equalTo(ui::snp(bar).bottom());
        make.height().equalTo(240);
    });
    ui::View* res = resView_;
    ui::snp(tipLab_).makeConstraints([res](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.top().equalTo(ui::snp(res).bottom()).offset(10);
    });

    topView_->sourceBtn()->action = [this](ui::PopUpButton*) { toSelct(); };
    topView_->targetBtn()->action = [this](ui::PopUpButton*) { toSelct1(); };
    popupkit::onClick(topView_->changeImg(), this, [this] { changeClick(); });
    ui::MainQueue::asyncAfter(this, 0.25, [this] { loadLanguages(); });
}

std::vector<LanguageListModel> PictureTranslateView::languageTable(int kind) { return pictureLanguageTable(kind); }

void PictureTranslateView::loadLanguages() {
    leftLanguages = languageTable(1);
    reloadSourceMenu();
    rightLanguages = languageTable(2);
    reloadTargetMenu();
}

void PictureTranslateView::reloadSourceMenu() {
    ui::PopUpButton* menu = topView_->sourceBtn();
    menu->removeAllItems();
    for (const auto& entry : leftLanguages) menu->addItemWithTitle(entry.name);
    menu->selectItemWithTitle(QStringLiteral("自动检测"));
    const int index = menu->indexOfSelectedItem();
    if (leftLanguages.size() > 1 && index >= 0 && index < int(leftLanguages.size()))
        leftModel = leftLanguages[size_t(index)];
}

void PictureTranslateView::reloadTargetMenu() {
    ui::PopUpButton* menu = topView_->targetBtn();
    menu->removeAllItems();
    for (const auto& entry : rightLanguages) menu->addItemWithTitle(entry.name);
    menu->selectItemWithTitle(QStringLiteral("中文"));
    const int index = menu->indexOfSelectedItem();
    if (!rightLanguages.empty() && index >= 0 && index < int(rightLanguages.size()))
        rightModel = rightLanguages[size_t(index)];
}

void PictureTranslateView::swapLanguages() {
    // An automatic source cannot become a target.
    if (leftModel && leftModel->name == QStringLiteral("自动检测")) return;
    std::swap(leftModel, rightModel);
    if (leftModel) topView_->sourceBtn()->selectItemWithTitle(leftModel->name);
    if (rightModel) topView_->targetBtn()->selectItemWithTitle(rightModel->name);
}

void PictureTranslateView::toSelct() {
    const int index = topView_->sourceBtn()->indexOfSelectedItem();
    if (index >= 0 && index < int(leftLanguages.size())) leftModel = leftLanguages[size_t(index)];
}

void PictureTranslateView::toSelct1() {
    const int index = topView_->targetBtn()->indexOfSelectedItem();
    if (index >= 0 && index < int(rightLanguages.size())) rightModel = rightLanguages[size_t(index)];
}

void PictureTranslateView::didTap1() { removeFromSuperview(); }

void PictureTranslateView::viewDidMoveToSuperview() {
    TipPopupView::viewDidMoveToSuperview();
    if (!superview()) resView_->resImg()->setImage(std::nullopt);
}
