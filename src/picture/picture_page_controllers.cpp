#include "picture/picture_page_controllers.h"

#include "store/defaults.h"
#include "api/f_network_tool.h"
#include "api/preference_keys.h"
#include "translation_kit/language_menu.h"
#include "translation_kit/popup_kit.h"
#include "picture/picture_codec.h"
#include "picture/picture_export.h"
#include "picture/picture_history_view.h"
#include "picture/picture_translation.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/pasteboard.h"
#include "shell/plain_print.h"
#include "shell/tip_tool.h"

namespace {

ui::Color hex(int rgb) { return ui::Color::rgb(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0); }

CustomButton* pageButton(const QString& title, const ui::Color& titleColor, const ui::Color& background) {
    CustomButton* button = makeTitleButton(title, titleColor, 5);
    button->layer()->setBackgroundColor(background);
    return button;
}

ui::ScrollView* textScroller(ui::TextField*& text) {
    auto* scroll = new ui::ScrollView(ui::Rect(0, 0, 400, 400));
    scroll->setHasVerticalScroller(true);
    scroll->setBackgroundColor(ui::Color::clear());
    scroll->setDrawsBackground(false);
    auto* content = new ui::View(ui::Rect(0, 0, 400, 400));
    text = popupkit::label(QString(), ui::Font::systemFont(12), ui::Color::black());
    text->setFrame(ui::Rect(0, 0, 400, 400));
    content->addSubview(text);
    scroll->setDocumentView(content);
    return scroll;
}

void copyToPasteboard(ui::View* host, const QString& text) {
    ui::Pasteboard::general().clearContents();
    ui::Pasteboard::general().setString(text);
    TipTool::show(host, QStringLiteral("复制成功"));
}

}  // namespace

std::unique_ptr<ui::Window> makePictureWindow(ui::ViewController* controller) {
    using namespace ui::StyleMask;
    auto window = std::make_unique<ui::Window>(ui::Rect(0, 0, 900, 600), titled | closable | miniaturizable | resizable);
    window->setTitle(QString());
    window->setAppearanceName(QStringLiteral("aqua"));
    window->setReleasedWhenClosed(false);
    window->setOpaque(false);
    window->setTitlebarAppearsTransparent(true);
    window->setBackgroundColor(ui::Color::white());
    window->setContentViewController(controller);
    window->center();
    window->makeKey();
    return window;
}

void openPictureWindow(ui::Window* window) {
    window->deminiaturize();
    // A window that was never miniaturised is brought to the front too.
    window->makeKeyAndOrderFront();
}

// ---- PictureDetailVC

PictureDetailVC::PictureDetailVC() = default;

void PictureDetailVC::viewDidLoad() {
    BaseViewController::viewDidLoad();
    ui::View* root = view();
    oldLab_ = pageButton(QStringLiteral("原图"), ui::Color::black(), hex(0xF0F0F0));
    newLab_ = pageButton(QStringLiteral("译图"), ui::Color::black(), hex(0x999999));
    saveLab_ = pageButton(QStringLiteral("保存译图"), ui::Color::white(), ui::Color::black());
    imageImg_ = new ui::ImageView;
    langueLab_ = popupkit::label(QStringLiteral("自动检测=>中文"), ui::Font::systemFont(12), popupkit::titleGrey());
    shebieLab_ = popupkit::label(QStringLiteral("识别结果"), ui::Font::systemFont(14), ui::Color::black());
    scrollView_ = textScroller(shebieJieguoLab_);
    copy1Lab_ = pageButton(QStringLiteral("复制"), ui::Color::white(), ui::Color::black());
    fanyiLab_ = popupkit::label(QStringLiteral("翻译结果"), ui::Font::systemFont(14), ui::Color::black());
    scroll1View_ = textScroller(fanyijieguoLab_);
    scroll1View_->setAutoresizingMask(ui::AutoresizingMask::width | ui::AutoresizingMask::height);
    copy2Lab_ = pageButton(QStringLiteral("复制"), ui::Color::white(), ui::Color::black());
    for (ui::View* v : std::initializer_list<ui::View*>{oldLab_, newLab_, saveLab_, imageImg_, langueLab_, shebieLab_,
                                                         scrollView_, copy1Lab_, fanyiLab_, scroll1View_, copy2Lab_})
        root->addSubview(v);

    ui::snp(newLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(20);
        make.left().equalToSuperview().offset(10);
        make.width().equalTo(80);
        make.height().equalTo(30);
    });
    ui::View* translated = newLab_;
    ui::snp(oldLab_).makeConstraints([translated](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(20);
        make.left().equalTo(ui::snp(translated).right()).offset(10);
        make.width().equalTo(80);
        make.height().equalTo(30);
    });
    ui::View* original = oldLab_;
    ui::snp(saveLab_).makeConstraints([original](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(20);
        make.left().equalTo(ui::snp(original).right()).offset(10);
        make.width().equalTo(100);
        make.height().equalTo(30);
    });
    ui::snp(imageImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview().offset(-200);
        make.centerY().equalToSuperview().offset(30);
        make.width().lessThanOrEqualTo(400);
        make.height().lessThanOrEqualTo(350);
    });
    ui::snp(langueLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(20);
        make.left().equalTo(ui::snp(make.view()->superview()).centerX());
    });
    ui::View* pair = langueLab_;
    ui::snp(shebieLab_).makeConstraints([pair](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(pair).bottom()).offset(10);
        make.left().equalTo(ui::snp(make.view()->superview()).centerX());
    });
    auto placeText = [](ui::View* scroll, ui::View* heading, ui::View* copy) {
        ui::snp(scroll).makeConstraints([heading](ui::ConstraintMaker& make) {
            make.top().equalTo(ui::snp(heading).bottom()).offset(10);
            make.left().equalTo(ui::snp(make.view()->superview()).centerX());
            make.right().equalToSuperview().offset(-10);
            make.height().equalTo(200);
        });
        ui::snp(copy).makeConstraints([heading](ui::ConstraintMaker& make) {
            make.centerY().equalTo(heading);
            make.right().equalToSuperview().offset(-10);
            make.width().equalTo(60);
            make.height().equalTo(25);
        });
    };
    placeText(scrollView_, shebieLab_, copy1Lab_);
    ui::snp(fanyiLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(make.view()->superview()).centerY()).offset(30);
        make.left().equalTo(ui::snp(make.view()->superview()).centerX());
    });
    placeText(scroll1View_, fanyiLab_, copy2Lab_);

    popupkit::onClick(newLab_, this, [this] { didTap(); });
    popupkit::onClick(oldLab_, this, [this] { didTap1(); });
    popupkit::onClick(saveLab_, this, [this] { didTap2(); });
    popupkit::onClick(copy1Lab_, this, [this] { didTap3(); });
    popupkit::onClick(copy2Lab_, this, [this] { didTap4(); });
    refresh();
}

void PictureDetailVC::setModel(const PictureHistoryModel& model) {
    model_ = model;
    refresh();
}

void PictureDetailVC::refresh() {
    if (!model_) return;
    view();  // builds the page when needed
    imageImg_->setImage(pictureFromStoredText(model_->newImgage));
    langueLab_->setStringValue(model_->form + QStringLiteral(" => ") + model_->to);
    shebieJieguoLab_->setStringValue(model_->sourceText);
    fanyijieguoLab_->setStringValue(model_->resultText);
}

void PictureDetailVC::didTap() {
    if (!model_) return;
    imageImg_->setImage(pictureFromStoredText(model_->newImgage));
    newLab_->layer()->setBackgroundColor(hex(0x999999));
    oldLab_->layer()->setBackgroundColor(hex(0xF0F0F0));
}

void PictureDetailVC::didTap1() {
    if (!model_) return;
    imageImg_->setImage(pictureFromStoredText(model_->oldImgage));
    newLab_->layer()->setBackgroundColor(hex(0xF0F0F0));
    oldLab_->layer()->setBackgroundColor(hex(0x999999));
}

void PictureDetailVC::didTap2() {
    if (!model_) return;
    ::exportPicture(pictureFromStoredText(model_->newImgage), model_->title + QStringLiteral(".png"), this,
                    [](PictureExport, const QString&) {});
}

void PictureDetailVC::didTap3() {
    if (model_) copyToPasteboard(view(), model_->sourceText);
}
void PictureDetailVC::didTap4() {
    if (model_) copyToPasteboard(view(), model_->resultText);
}

// ---- PictureHistoryVC

PictureHistoryVC::PictureHistoryVC() { vc_ = new PictureDetailVC; vc_->setParent(this); }

PictureHistoryVC::~PictureHistoryVC() = default;

ui::Window* PictureHistoryVC::detailWindow() {
    if (!detailWindow_) detailWindow_ = makePictureWindow(vc_);
    return detailWindow_.get();
}

void PictureHistoryVC::viewDidLoad() {
    BaseViewController::viewDidLoad();
    view()->setWantsLayer(true);
    view()->layer()->setBackgroundColor(hex(0xF0F0F0));
    mTableView_ = new ui::TableView;
    mTableView_->setDataSource(this);
    mTableView_->setDelegate(this);
    mTableView_->setAllowsColumnReordering(false);
    mTableView_->setAllowsColumnResizing(false);
    mTableView_->setUsesAutomaticRowHeights(true);
    mTableView_->setSelectionHighlightStyle(ui::TableViewSelectionHighlightStyle::none);
    mTableView_->setBackgroundColor(ui::Color::clear());
    mTableView_->setRowHeight(120);
    mTableView_->addTableColumn(new ui::TableColumn(QStringLiteral("examColumn0")));
    scrollView_ = new ui::ScrollView;
    scrollView_->setAutoresizingMask(ui::AutoresizingMask::width | ui::AutoresizingMask::height);
    scrollView_->setHasVerticalScroller(true);
    scrollView_->setBackgroundColor(ui::Color::clear());
    scrollView_->setDrawsBackground(false);
    scrollView_->setDocumentView(mTableView_);
    view()->addSubview(scrollView_);
    ui::snp(scrollView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(10);
        make.left().right().equalToSuperview();
        make.bottom().equalToSuperview().offset(-10);
    });
}

void PictureHistoryVC::viewWillAppear() {
    BaseViewController::viewWillAppear();
    dataArr = storedPictureHistory();
    if (mTableView_) mTableView_->reloadData();
}

int PictureHistoryVC::numberOfRowsInTableView(ui::TableView*) { return int(dataArr.size()); }

ui::View* PictureHistoryVC::tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn*, int row) {
    auto* cell = qobject_cast<PictureTanslateHistroyCell*>(
        table->makeViewWithIdentifier(PictureTanslateHistroyCell::kIdentifier));
    if (!cell) cell = new PictureTanslateHistroyCell;
    if (row < 0 || row >= int(dataArr.size())) return cell;
    cell->setModel(dataArr[size_t(row)]);
    QPointer<PictureHistoryVC> self(this);
    cell->didSelectItem = [self, row](int action) {
        if (self) self->handleRowAction(action, row);
    };
    return cell;
}

void PictureHistoryVC::handleRowAction(int action, int row) {
    if (row < 0 || row >= int(dataArr.size())) return;
    if (action == 0) {
        vc_->setModel(dataArr[size_t(row)]);
        openPictureWindow(detailWindow());
        return;
    }
    dataArr.erase(dataArr.begin() + row);
    mTableView_->reloadData();
    storePictureHistory(dataArr);
}

// ---- PictureTranslationVC

PictureTranslationVC::PictureTranslationVC(FNetworkTool* tool) : tool_(tool) {
    if (tool) setNetworkTool(tool);
    vc_ = new PictureDetailVC;
    vc_->setParent(this);
}

PictureTranslationVC::~PictureTranslationVC() {
    // The loading and error views come and go over the page: one that is
    // off it now belongs to the page alone (one on it goes with the view).
    if (tipView_ && !tipView_->superview()) delete tipView_.data();
    if (errorView_ && !errorView_->superview()) delete errorView_.data();
}

FNetworkTool& PictureTranslationVC::networkTool() { return tool_ ? *tool_ : FNetworkTool::shared(); }

LoadingView* PictureTranslationVC::tipView() {
    if (!tipView_) tipView_ = new LoadingView;
    return tipView_;
}
CustomTipView* PictureTranslationVC::errorView() {
    if (!errorView_) errorView_ = new CustomTipView;
    return errorView_;
}
ui::Window* PictureTranslationVC::historyWindow() {
    if (!historyWindow_) historyWindow_ = makePictureWindow(new PictureHistoryVC);
    return historyWindow_.get();
}
ui::Window* PictureTranslationVC::detailWindow() {
    if (!detailWindow_) detailWindow_ = makePictureWindow(vc_);
    return detailWindow_.get();
}

std::vector<LanguageListModel> PictureTranslationVC::languageTable(int kind) { return pictureLanguageTable(kind); }

void PictureTranslationVC::viewDidLoad() {
    BaseViewController::viewDidLoad();
    ui::View* root = view();
    selectLab_ = pageButton(QStringLiteral("选择图片"), ui::Color::white(), ui::Color::black());
    selectImg_ = new ui::ImageView;
    selectImg_->setWantsLayer(true);
    selectImg_->layer()->setCornerRadius(10);
    sourceBtn_ = popupkit::languageMenu();
    changeImg_ = new ui::ImageView;
    changeImg_->setImage(ui::Image::named(QStringLiteral("translate_change1")));
    targetBtn_ = popupkit::languageMenu();
    historyLab_ = pageButton(QStringLiteral("历史记录"), ui::Color::white(), ui::Color::black());
    sureLab_ = pageButton(QStringLiteral("确认上传"), ui::Color::white(), ui::Color::black());
    tipLab_ = popupkit::label(QStringLiteral("注:支持png、jpeg、jpg、bmp格式，图片大小限制5M内，宽高不超过4000*4000"),
                              ui::Font::systemFont(12), ui::Color::red());
    for (ui::View* v : std::initializer_list<ui::View*>{selectLab_, selectImg_, sourceBtn_, changeImg_, targetBtn_,
                                                         historyLab_, sureLab_, tipLab_})
        root->addSubview(v);

    ui::snp(historyLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(9);
        make.left().equalToSuperview().offset(25);
        make.width().equalTo(100);
        make.height().equalTo(30);
    });
    ui::snp(selectLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(9);
        make.right().equalToSuperview().offset(-25);
        make.width().equalTo(100);
        make.height().equalTo(30);
    });
    popupkit::layoutLanguageRow(selectLab_, changeImg_, sourceBtn_, targetBtn_);
    ui::snp(selectImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.center().equalToSuperview();
        make.width().lessThanOrEqualTo(800);
        make.height().lessThanOrEqualTo(350);
    });
    ui::snp(sureLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.right().bottom().equalToSuperview().offset(-20);
        make.width().equalTo(100);
        make.height().equalTo(30);
    });
    ui::View* upload = sureLab_;
    ui::snp(tipLab_).makeConstraints([upload](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.centerY().equalTo(upload);
    });

    sourceBtn_->action = [this](ui::PopUpButton*) { toSelct(); };
    targetBtn_->action = [this](ui::PopUpButton*) { toSelct1(); };
    popupkit::onClick(selectLab_, this, [this] { didTap(); });
    popupkit::onClick(changeImg_, this, [this] { didTap(); });
    popupkit::onClick(historyLab_, this, [this] { didTap2(); });
    popupkit::onClick(sureLab_, this, [this] { didTap3(); });
    popupkit::onClick(selectImg_, this, [this] { didTap4(); });

    leftLanguages = languageTable(1);
    reloadSourceMenu();
    rightLanguages = languageTable(2);
    reloadTargetMenu();
}

void PictureTranslationVC::reloadSourceMenu() {
    sourceBtn_->removeAllItems();
    for (const auto& entry : leftLanguages) sourceBtn_->addItemWithTitle(entry.name);
    const auto stored = Defaults::shared().get(DefaultsKeys::leftTpModel());
    // A stored name no longer listed falls back to the default.
    if (!stored || !sourceBtn_->selectItemWithTitle(stored->name))
        sourceBtn_->selectItemWithTitle(QStringLiteral("自动检测"));
    const int index = sourceBtn_->indexOfSelectedItem();
    if (index >= 0 && index < int(leftLanguages.size())) leftModel = leftLanguages[size_t(index)];
}

void PictureTranslationVC::reloadTargetMenu() {
    targetBtn_->removeAllItems();
    for (const auto& entry : rightLanguages) targetBtn_->addItemWithTitle(entry.name);
    const auto stored = Defaults::shared().get(DefaultsKeys::rightTpModel());
    if (!stored || !targetBtn_->selectItemWithTitle(stored->name))
        targetBtn_->selectItemWithTitle(QStringLiteral("中文"));
    const int index = targetBtn_->indexOfSelectedItem();
    if (index >= 0 && index < int(rightLanguages.size())) rightModel = rightLanguages[size_t(index)];
}

void PictureTranslationVC::toSelct() {
    plainPrint({QString::number(sourceBtn_->indexOfSelectedItem())});
    if (auto chosen = storeSelectedLanguage(sourceBtn_, leftLanguages, DefaultsKeys::leftTpModel())) leftModel = chosen;
}

void PictureTranslationVC::toSelct1() {
    if (auto chosen = storeSelectedLanguage(targetBtn_, rightLanguages, DefaultsKeys::rightTpModel()))
        rightModel = chosen;
}

void PictureTranslationVC::didTap() {
    const QStringList types{QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("jpg")};
    popupkit::chooseOneFile(this, types, [this](const QStringList& paths) {
        selectImgArr = paths;
        const auto image = ui::Image::fromFile(paths.first());
        selectImg_->setImage(image && image->isValid() ? image : std::nullopt);
    });
}

void PictureTranslationVC::didTap2() {
    ui::Window* window = historyWindow();
    if (auto* history = qobject_cast<PictureHistoryVC*>(window->contentViewController())) history->viewWillAppear();
    openPictureWindow(window);
}

void PictureTranslationVC::didTap3() {
    const auto image = selectImg_ ? selectImg_->image() : std::nullopt;
    if (!image || !image->isValid()) {
        TipTool::show(view(), QStringLiteral("请先选择图片"));
        return;
    }
    translatePicture(*image);
}

void PictureTranslationVC::didTap4() {
    const auto history = storedPictureHistory();
    if (history.empty()) return;
    vc_->setModel(history.back());
    openPictureWindow(detailWindow());
}

void PictureTranslationVC::translatePicture(const ui::Image& image) {
    if (!leftModel || !rightModel) return;
    popupkit::coverWith(view(), tipView());
    tipView()->tipLab()->setStringValue(QStringLiteral("识别中..."));
    tipView()->progressLab()->startAnimation();
    QPointer<PictureTranslationVC> self(this);
    networkTool().uploadImage(pictureTranslationPath(*leftModel, *rightModel), image, nullptr,
                              [self, image](FResponseStatus status, std::optional<nlohmann::json> json,
                                            std::optional<QString> message) {
                                  if (self) self->handlePictureReply(status, json, message, image);
                              });
}

void PictureTranslationVC::handlePictureReply(FResponseStatus status, const std::optional<nlohmann::json>& json,
                                              const std::optional<QString>&, const ui::Image& image) {
    if (tipView_) {
        tipView_->progressLab()->stopAnimation();
        tipView_->removeFromSuperview();
    }
    const PictureReply reply = readPictureReply(status, json, image, leftModel ? leftModel->name : QString(),
                                                rightModel ? rightModel->name : QString());
    switch (reply.kind) {
    case PictureReply::Kind::failed: return;  // the REST client reports it
    case PictureReply::Kind::refused:
        // The page's own default text, not whatever the last toast said.
        popupkit::showToast(errorView(), view(), QStringLiteral("提示"), 1.5);
        return;
    case PictureReply::Kind::damaged:
        popupkit::showToast(errorView(), view(), QStringLiteral("译图无法读取，未保存"), 1.5);
        return;
    case PictureReply::Kind::translated: break;
    }
    appendPictureHistory(*reply.entry);
    vc_->setModel(*reply.entry);
    openPictureWindow(detailWindow());
}
