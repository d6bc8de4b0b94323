#include "interpret/vt_translate_pager_vc.h"

#include "api/current_channel_view.h"
#include "store/defaults.h"
#include "api/preference_keys.h"
#include "common/color_from_hex.h"
#include "common/print_log.h"
#include "history/session_history_writer.h"
#include "interpret/translate_cell.h"
#include "interpret/translate_option_view.h"
#include "platform/appkit/clip_view.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/notification_center.h"
#include "platform/appkit/progress_indicator.h"
#include "shell/loading_view.h"
#include "shell/micro_management.h"
#include "shell/mouse_tracker.h"
#include "shell/progress_hud.h"
#include "shell/tip_vc.h"
#include "voice/az_token_manager.h"
#include "voice/recording_tool.h"
#include "voice/subtitle_tool.h"
#include "voice/vt_audio_device_manager.h"
#include "voice/vt_recorder_manager.h"
#include "voice/zeq_tool.h"

#include <QCoreApplication>

namespace {

constexpr int kOverlayLevelKey = 15;
// The contact shown at the end of the start hint.
const QString kCustomerServiceHandle = QStringLiteral("tolkaro_kf");

ui::TextField* makePlainLabel(double fontSize, std::optional<ui::Color> color) {
    ui::TextField* label = ui::TextField::labelWithString(QString());
    label->setEditable(false);
    label->setBordered(false);
    label->setBezeled(false);
    label->setWantsLayer(true);
    label->setDrawsBackground(false);
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(ui::Font::systemFont(fontSize));
    label->setTextColor(color);
    return label;
}

Defaults::OptionalKey<LanguageListModel> languageKey(const QString& name) { return {name}; }

} // namespace

const std::vector<VtTranslatePagerVC::Mode>& VtTranslatePagerVC::modes() {
    static const std::vector<Mode> table = {
        {QStringLiteral("AI同传PRO"), QStringLiteral("AI同传PRO"), QStringLiteral("leftTcAIModel"),
         QStringLiteral("rightTcAIModel"), QStringLiteral("简体中文"), QStringLiteral("英语（美国）")},
        {QStringLiteral("超精同传"), QStringLiteral("超精"), QStringLiteral("leftTcSModel"),
         QStringLiteral("rightTcSModel"), QStringLiteral("英语（美国）"), QStringLiteral("简体中文")},
        {QStringLiteral("高精同传"), QStringLiteral("高精"), QStringLiteral("leftTcHModel"),
         QStringLiteral("rightTcHModel"), QStringLiteral("英语"), QStringLiteral("中文")},
    };
    return table;
}

VtTranslatePagerVC::VtTranslatePagerVC() : VtTranslatePagerVC(Services::shared()) {}

VtTranslatePagerVC::VtTranslatePagerVC(Services services) : services_(std::move(services)) {
    switchModel_ = Defaults::shared().get(DefaultsKeys::systemSwitch());
    table_ = new SubtitleTable(this, this, this, [this] { return int(dataArr().size()); },
                               SubtitleTable::WhileAway::keepPosition);
}

VtTranslatePagerVC::~VtTranslatePagerVC() {
    // A page dropped without its window closing first: stop what it runs,
    // without touching views that may already be going.
    if (!tornDown_) {
        tornDown_ = true;
        if (isPlaying_) {
            isPlaying_ = false;
            stopSession();
        }
        ui::NotificationCenter::defaultCenter().removeObserver(this);
    }
    // A stopped session still answered goes on without the page.
    if (session_) session_->hide();
    if (tip1Window_) tip1Window_->deleteLater();
    // The loading view is in the page only while it shows; otherwise it is ours.
    if (tipView_ && !tipView_->superview()) delete tipView_;
}

void VtTranslatePagerVC::install() {
    VtGlobalOptionManager::shared().setTranslatePageFactory([] { return new VtTranslatePagerVC; });
}

QString VtTranslatePagerVC::historyTitle(bool isMicRelay, int mode) {
    const QString source = isMicRelay ? QStringLiteral("同声传译(麦克风)") : QStringLiteral("同声传译(系统)");
    const int index = (mode >= 0 && mode < int(modes().size())) ? mode : 0;
    return source + QStringLiteral("(") + modes()[size_t(index)].historyWord + QStringLiteral(")");
}

// ---- Views ---------------------------------------------------------------

void VtTranslatePagerVC::loadView() {
    auto* root = new ui::View(ui::Rect{0, 0, 900, 200});
    root->setWantsLayer(true);
    setView(root);
}

void VtTranslatePagerVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    view()->setWantsLayer(true);
    restoreMode();
    addObservers();
    layoutViews();
    updateHints();

    QPointer<VtTranslatePagerVC> weak(this);
    ui::MainQueue::asyncAfter(this, 0.25, [weak] {
        if (weak) weak->setWindowLevel(ui::WindowLevel::forKey(kOverlayLevelKey));
    });
    ui::MainQueue::asyncAfter(this, 0.5, [] { MicroManagement::checkMicrophoneAuthorization(); });

    // Only the language pop-ups wait for the lists (a start without them says
    // so and asks again): the gear, the pin and the rest take clicks meanwhile.
    tipView_->showOver(view(), QStringLiteral("语言加载中..."), LoadingView::Clicks::passedThrough);
    loadLanguages();

    auto& center = ui::NotificationCenter::defaultCenter();
    center.addObserver(this, VtGlobalOptionManager::changTranslateSetting, nullptr,
                       [this](const ui::Notification&) { toChangeFontsize(); });
    view()->addSubview(tipLab_);
    tipLab_->setHidden(true);
    center.addObserver(this, VtGlobalOptionManager::changTranslateSettingMic, nullptr,
                       [this](const ui::Notification&) { toChangeMic(); });
    toChangeMic();
}

void VtTranslatePagerVC::restoreMode() {
    int stored = Defaults::shared().get(DefaultsKeys::tcTranslationType());
    if (stored < 0 || stored > 2) stored = 0;
    translationType_ = stored;
}

void VtTranslatePagerVC::addObservers() {
    auto& center = ui::NotificationCenter::defaultCenter();
    center.addObserver(this, QString::fromUtf8(kWRtokenAreaString), nullptr, [this](const ui::Notification& note) {
        const QVariant message = note.userInfo.value(QStringLiteral("message"));
        if (!message.canConvert<QString>() || message.typeId() != QMetaType::QString) return;
        printLog({QStringLiteral("收到通知，内容是：") + message.toString()});
        tokenAreaLab_->setStringValue(message.toString());
    });
}

void VtTranslatePagerVC::layoutViews() {
    ui::View* page = view();

    openImg_ = new ui::ImageView;
    openImg_->setImage(ui::Image::named(QStringLiteral("translate_left")));
    openImg_->addGestureRecognizer(new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { didTap(); }));

    optionView_ = new TranslateOptionView;
    optionView_->typeBtn()->selectItemAtIndex(translationType_);
    QPointer<VtTranslatePagerVC> weak(this);
    optionView_->didSelectItem = [weak](int item) {
        if (weak) weak->handleOptionBarItem(item);
    };
    optionView_->didSelectItem1 = [weak](bool isTop) {
        if (weak) weak->tipLab_->setStringValue(isTop ? QStringLiteral("取消置顶") : QStringLiteral("置顶"));
    };
    optionView_->typeBtn()->action = [weak](ui::PopUpButton*) {
        if (weak) weak->toSelct();
    };
    optionView_->sourceBtn()->action = [weak](ui::PopUpButton*) {
        if (weak) weak->toSelctLeft();
    };
    optionView_->targetBtn()->action = [weak](ui::PopUpButton*) {
        if (weak) weak->toSelctRight();
    };


    versionLab_ = makePlainLabel(14, colorFromHexString(QStringLiteral("#AAAAAA")));
    const QString version = QCoreApplication::applicationVersion();
    versionLab_->setStringValue(version.isEmpty() ? QString() : QStringLiteral("Tolkaro：") + version);

    tipStrLab_ = makePlainLabel(18, ui::Color::white());
    tipStrLab_->setFont(ui::Font::systemFont(18, ui::FontWeight::bold));
    tipStrLab_->setStringValue(QStringLiteral(" 请开始翻译，如遇问题可在设置中切换节点或输入端，客服微信：") +
                               kCustomerServiceHandle);

    tokenAreaLab_ = makePlainLabel(14, colorFromHexString(QStringLiteral("#AAAAAA")));
    tokenAreaLab_->setAlignment(ui::TextAlignment::right);

    currentChannelView_ = new CurrentChannelView;

    tipView_ = new LoadingView;
    connect(tipView_, &QObject::destroyed, this, [this] { tipView_ = nullptr; });
    tipLab_ = makePlainLabel(14, colorFromRed(15, 227, 189));
    tipLab_->setAlignment(ui::TextAlignment::center);

    for (ui::View* v : std::initializer_list<ui::View*>{openImg_, optionView_, scrollView(), versionLab_, tipStrLab_,
                                                         tokenAreaLab_, currentChannelView_, scrollToBottomBtn()})
        page->addSubview(v);

    ui::snp(openImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(20);
        make.left().equalToSuperview().offset(15);
        make.size().equalTo(ui::Size{25, 25});
    });
    ui::snp(optionView_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.centerY().equalTo(ui::snp(openImg_).centerY());
        make.left().equalTo(ui::snp(openImg_).right());
        make.size().equalTo(ui::Size{900, 40});
    });
    // The rows start right of the show/hide icon.
    remakeScrollViewConstraints(true, 40, std::nullopt);
    ui::snp(currentChannelView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.bottom().equalToSuperview().offset(-10);
        make.right().equalToSuperview().offset(-15);
        make.size().equalTo(ui::Size{200, 30});
    });
    ui::snp(versionLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.bottom().equalTo(ui::snp(currentChannelView_).top()).offset(-5);
        make.right().equalToSuperview().offset(-15);
    });
    ui::snp(tokenAreaLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.bottom().equalTo(ui::snp(versionLab_).top()).offset(-10);
        make.right().equalToSuperview().offset(-15);
    });
    ui::snp(tipStrLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.centerY().equalToSuperview().offset(20);
    });
    ui::snp(scrollToBottomBtn()).makeConstraints([](ui::ConstraintMaker& make) {
        make.bottom().equalToSuperview().offset(-80);
        make.right().equalToSuperview().offset(-20);
        make.size().equalTo(ui::Size{30, 30});
    });

    trackHover(openImg_, [this] { return optionView_->isHidden() ? QStringLiteral("展开") : QStringLiteral("收起"); }, 0);
    trackHover(optionView_->headerImg(), [] { return QStringLiteral("个人中心"); }, 2);
    trackHover(optionView_->settingImg(), [] { return QStringLiteral("翻译设置"); }, 2);
    trackHover(optionView_->topImg(),
               [this] { return optionView_->isTop() ? QStringLiteral("取消置顶") : QStringLiteral("置顶"); }, 2);
    trackHover(optionView_->shareImg(), [] { return QStringLiteral("实时字幕分享"); }, 2);
    trackHover(scrollToBottomBtn(), [] { return QStringLiteral("回到底部"); }, 2);
}

void VtTranslatePagerVC::trackHover(ui::View* icon, std::function<QString()> text, double gap) {
    QPointer<VtTranslatePagerVC> weak(this);
    QPointer<ui::View> weakIcon(icon);
    onHover(*icon, {}, [weak, weakIcon, text = std::move(text), gap](MouseMoveEvent event) {
        if (!weak || !weakIcon) return;
        if (event == MouseMoveEvent::exited) {
            weak->tipLab_->setHidden(true);
            return;
        }
        weak->showHoverTip(weakIcon, text(), gap);
    });
}

void VtTranslatePagerVC::showHoverTip(ui::View* icon, const QString& text, double gap) {
    tipLab_->setHidden(false);
    ui::snp(tipLab_).remakeConstraints([icon, gap](ui::ConstraintMaker& make) {
        make.centerX().equalTo(ui::snp(icon).centerX());
        make.bottom().equalTo(ui::snp(icon).top()).offset(-gap);
    });
    tipLab_->setStringValue(text);
}

void VtTranslatePagerVC::remakeScrollViewConstraints(bool belowBar, double left, std::optional<double> height) {
    scrollBelowBar_ = belowBar;
    scrollLeft_ = left;
    ui::snp(scrollView()).remakeConstraints([this, belowBar, left, height](ui::ConstraintMaker& make) {
        if (belowBar) {
            make.top().equalTo(ui::snp(optionView_).bottom()).offset(10);
        } else {
            make.top().equalToSuperview();
        }
        make.left().equalToSuperview().offset(left);
        make.right().equalToSuperview();
        // Top, bottom and a height over-constrain the area: the height yields.
        if (height) make.height().equalTo(*height).priorityLow();
        make.bottom().equalToSuperview().offset(-10);
    });
}

void VtTranslatePagerVC::updateHints() {
    const bool barHidden = optionView_->isHidden();
    tipStrLab_->setHidden(!(!barHidden && !isPlaying_ && dataArr().empty()));
    currentChannelView_->setHidden(barHidden);
    tokenAreaLab_->setHidden(barHidden);
    versionLab_->setHidden(barHidden);
}

void VtTranslatePagerVC::didTap() {
    optionView_->setHidden(!optionView_->isHidden());
    const bool hidden = optionView_->isHidden();
    tipLab_->setStringValue(hidden ? QStringLiteral("展开") : QStringLiteral("收起"));
    openImg_->setImage(ui::Image::named(hidden ? QStringLiteral("translate_right") : QStringLiteral("translate_left")));
    updateHints();
    remakeScrollViewConstraints(!hidden, 50, std::nullopt);
}

void VtTranslatePagerVC::setWindowLevel(int level) {
    if (ui::Window* window = view()->window()) window->setLevel(level);
}

// ---- Option bar items ------------------------------------------------------

void VtTranslatePagerVC::handleOptionBarItem(int item) {
    printLog({QStringLiteral("index=%1").arg(item)});
    switch (item) {
    case TranslateOptionView::kAccountTag:
        VtGlobalOptionManager::shared().showMePage();
        break;
    case TranslateOptionView::kSwapTag:
        swapLanguages();
        break;
    case TranslateOptionView::kStartTag:
        isPlaying_ = !isPlaying_;
        toggleSession();
        break;
    case TranslateOptionView::kSettingsTag:
        // Shows the window the first time and brings it back when miniaturised.
        // The subtitles float above other windows; the settings opened from
        // them (and the export page's popups in it) must not sit under them.
        if (ui::Window* settings = VtGlobalOptionManager::shared().settingWindow()) {
            if (ui::Window* own = view()->window()) own->addChildWindow(settings);
            settings->makeKeyAndOrderFront();
            settings->deminiaturize();
        }
        break;
    case TranslateOptionView::kPinTag:
        if (ui::Window* window = view()->window())
            window->setLevel(window->level() != ui::WindowLevel::normal ? ui::WindowLevel::normal
                                                                       : ui::WindowLevel::forKey(kOverlayLevelKey));
        break;
    case TranslateOptionView::kShareTag:
        if (isPlaying_) {
            openSharing();
        } else if (services_.toast) {
            services_.toast(QStringLiteral("请先开始翻译功能"));
        }
        break;
    default:
        break;
    }
}

void VtTranslatePagerVC::openSharing() {
    SubtitleTool* sharing = services_.sharing;
    QPointer<VtTranslatePagerVC> weak(this);
    if (sharing->socket() && sharing->socket()->isOpen()) {
        showShareTip();
        return;
    }
    // The relay is shared by every connection attempt; it reports to the
    // page that opened the room while it lives.
    sharing->socketisConnectedRelay = [weak, sharing](bool connected) {
        if (connected) {
            printLog({QStringLiteral("长连接建立")});
            if (weak) weak->showShareTip();
            return;
        }
        printLog({QStringLiteral("长链接断开")});
        // A dead connection is dropped, so the next click of the share icon
        // connects again instead of writing into nothing.
        sharing->setSocket(nullptr);
        if (weak && weak->services_.toast) weak->services_.toast(QStringLiteral("实时字幕分享连接失败，请稍后重试"));
    };
    sharing->translateSubject = [](const QString& text) { printLog({QStringLiteral("长链接返回信息") + text}); };
    sharing->connect();
}

void VtTranslatePagerVC::showShareTip() {
    if (!tip1Window_) {
        auto* tip = new TipVC;
        tip->setType(6);
        tip1Window_ = TipVC::makeHostWindow(tip);
    }
    tip1Window_->deminiaturize();
    tip1Window_->makeKeyAndOrderFront();
}

void closeSubtitleSharing() {
    SubtitleTool& sharing = SubtitleTool::shared();
    sharing.socketisConnectedRelay = nullptr;
    if (auto socket = sharing.socket()) {
        sharing.setSocket(nullptr);
        socket->disconnect(1000);
    }
}

// ---- Languages -----------------------------------------------------------

int VtTranslatePagerVC::languageListType() const {
    switch (translationType_) {
    case 0:
        return 8;
    case 1:
        return 4;
    default:
        return usesRecognitionSocket() ? 1 : 4;
    }
}

bool VtTranslatePagerVC::usesRecognitionSocket() const {
    return translationType_ == 2 && switchModel_ && switchModel_->gjModel == 2;
}

void VtTranslatePagerVC::loadLanguages() {
    languageRequestID_ = QUuid::createUuid();
    const QUuid requestID = languageRequestID_;
    const int type = languageListType();
    QPointer<VtTranslatePagerVC> weak(this);
    for (int isOriginal : {1, 2}) {
        services_.network->request(
            QStringLiteral("/api/language/getlist"), HTTPMethod::get, {{"type", type}, {"isOriginal", isOriginal}},
            [weak, requestID, isOriginal](FResponseStatus status, std::optional<nlohmann::json> json,
                                          std::optional<QString>) {
                if (!weak || requestID != weak->languageRequestID_) return;
                ui::MainQueue::asyncAfter(weak, 0.7, [weak, requestID] {
                    if (weak && requestID == weak->languageRequestID_) weak->tipView_->dismiss();
                });
                if (status != FResponseStatus::success || !json) return;
                std::vector<LanguageListModel> list;
                const auto result = json->find("result");
                if (result != json->end() && result->is_array())
                    for (const auto& element : *result) list.push_back(LanguageListModel::fromJson(element));
                ui::MainQueue::async(weak, [weak, requestID, isOriginal, list = std::move(list)]() mutable {
                    if (!weak || requestID != weak->languageRequestID_) return;
                    (isOriginal == 1 ? weak->leftLanguages_ : weak->rightLanguages_) = std::move(list);
                    ui::MainQueue::async(weak, [weak, requestID, isOriginal] {
                        if (weak && requestID == weak->languageRequestID_) weak->fillLanguagePopUp(isOriginal);
                    });
                });
            });
    }
}

void VtTranslatePagerVC::fillLanguagePopUp(int isOriginal) {
    ui::PopUpButton* popUp = isOriginal == 1 ? optionView_->sourceBtn() : optionView_->targetBtn();
    const auto& list = isOriginal == 1 ? leftLanguages_ : rightLanguages_;
    popUp->removeAllItems();
    for (const LanguageListModel& language : list) popUp->addItemWithTitle(language.name);
    if (isOriginal == 1) {
        selectDefaultSourceLanguage();
    } else {
        selectDefaultTargetLanguage();
    }
}

std::optional<LanguageListModel> VtTranslatePagerVC::storedSourceLanguage() const {
    return Defaults::shared().get(languageKey(modes()[size_t(translationType_)].sourceKey));
}

std::optional<LanguageListModel> VtTranslatePagerVC::storedTargetLanguage() const {
    return Defaults::shared().get(languageKey(modes()[size_t(translationType_)].targetKey));
}

void VtTranslatePagerVC::selectDefaultSourceLanguage() {
    const auto index = indexOfLanguage(storedSourceLanguage(), modes()[size_t(translationType_)].defaultSource,
                                       leftLanguages_);
    if (index) {
        optionView_->sourceBtn()->selectItemAtIndex(*index);
        leftModel_ = leftLanguages_[size_t(*index)];
    } else if (!leftLanguages_.empty()) {
        optionView_->sourceBtn()->selectItemAtIndex(0);
        leftModel_ = leftLanguages_.front();
    }
}

void VtTranslatePagerVC::selectDefaultTargetLanguage() {
    const auto index = indexOfLanguage(storedTargetLanguage(), modes()[size_t(translationType_)].defaultTarget,
                                       rightLanguages_);
    if (index) {
        optionView_->targetBtn()->selectItemAtIndex(*index);
        rightModel_ = rightLanguages_[size_t(*index)];
    } else if (!rightLanguages_.empty()) {
        optionView_->targetBtn()->selectItemAtIndex(0);
        rightModel_ = rightLanguages_.front();
    }
}

void VtTranslatePagerVC::toSelctLeft() {
    const int index = optionView_->sourceBtn()->indexOfSelectedItem();
    printLog({QString::number(index)});
    applySourceChoice();
}

void VtTranslatePagerVC::applySourceChoice() {
    const int index = optionView_->sourceBtn()->indexOfSelectedItem();
    if (index < 0 || index >= int(leftLanguages_.size())) return;
    const LanguageListModel& chosen = leftLanguages_[size_t(index)];
    Defaults::shared().set(languageKey(modes()[size_t(translationType_)].sourceKey), chosen);
    leftModel_ = chosen;
}

void VtTranslatePagerVC::toSelctRight() { applyTargetChoice(); }

void VtTranslatePagerVC::applyTargetChoice() {
    const int index = optionView_->targetBtn()->indexOfSelectedItem();
    if (index < 0 || index >= int(rightLanguages_.size())) return;
    const LanguageListModel& chosen = rightLanguages_[size_t(index)];
    Defaults::shared().set(languageKey(modes()[size_t(translationType_)].targetKey), chosen);
    rightModel_ = chosen;
}

void VtTranslatePagerVC::toSelct() {
    const int index = optionView_->typeBtn()->indexOfSelectedItem();
    printLog({QString::number(index)});
    if (index < 0 || index > 2) return;
    translationType_ = index;
    Defaults::shared().set(DefaultsKeys::tcTranslationType(), index);
    loadLanguages();
}

void VtTranslatePagerVC::swapLanguages() {
    // The languages of a running session are fixed, as the pop-ups are.
    if (isPlaying_) return;
    std::optional<LanguageListModel> source = selectedLanguage(optionView_->sourceBtn(), leftLanguages_);
    if (!source) source = storedSourceLanguage();
    std::optional<LanguageListModel> target = selectedLanguage(optionView_->targetBtn(), rightLanguages_);
    if (!target) target = storedTargetLanguage();
    if (!source || !target) return;
    auto sameKeys = [](const LanguageListModel& a, const LanguageListModel& b) {
        return a.originalKey == b.originalKey && a.translationKey == b.translationKey;
    };
    const auto i = std::find_if(leftLanguages_.begin(), leftLanguages_.end(),
                                [&](const LanguageListModel& m) { return sameKeys(m, *target); });
    const auto j = std::find_if(rightLanguages_.begin(), rightLanguages_.end(),
                                [&](const LanguageListModel& m) { return sameKeys(m, *source); });
    if (i == leftLanguages_.end() || j == rightLanguages_.end()) return;
    optionView_->sourceBtn()->selectItemAtIndex(int(i - leftLanguages_.begin()));
    optionView_->targetBtn()->selectItemAtIndex(int(j - rightLanguages_.begin()));
    applySourceChoice();
    applyTargetChoice();
}

// ---- Settings --------------------------------------------------------------

void VtTranslatePagerVC::toChangeFontsize() {
    table_->markAllRowsChanged();
    table_->reloadAll();
    // The subtitle area takes the height of the chosen number of lines for a
    // moment, then the full height again.
    // The rows keep their left inset and their place under (or without) the bar.
    const bool belowBar = scrollBelowBar_;
    const double left = scrollLeft_;
    remakeScrollViewConstraints(belowBar, left, VtGlobalOptionManager::shared().subtitleLines() * 100.0);
    QPointer<VtTranslatePagerVC> weak(this);
    ui::MainQueue::asyncAfter(this, 0.25, [weak, belowBar, left] {
        if (weak) weak->remakeScrollViewConstraints(belowBar, left, std::nullopt);
    });
}

void VtTranslatePagerVC::toChangeMic() {
    optionView_->equipmentLab()->setStringValue(VtGlobalOptionManager::shared().isMicRelay()
                                                    ? QStringLiteral("麦克风声音")
                                                    : QStringLiteral("系统声音"));
}

// ---- Table and scrolling -------------------------------------------------

const std::vector<VtTranslationHistoryDetailsModel>& VtTranslatePagerVC::dataArr() const {
    static const std::vector<VtTranslationHistoryDetailsModel> none;
    return session_ ? session_->rows() : none;
}

int VtTranslatePagerVC::numberOfRowsInTableView(ui::TableView*) { return int(dataArr().size()); }

ui::View* VtTranslatePagerVC::tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn*, int row) {
    auto* cell = qobject_cast<TranslateCell*>(table->makeViewWithIdentifier(TranslateCell::reuseIdentifier, this));
    if (!cell) cell = new TranslateCell;
    const auto& rows = dataArr();
    if (row >= 0 && row < int(rows.size())) cell->setModel(rows[size_t(row)]);
    // A reused cell may keep its frame: lay its lines out again for the new text.
    cell->setNeedsLayout();
    return cell;
}

void VtTranslatePagerVC::scrollToBottomAction() {
    QPointer<VtTranslatePagerVC> weak(this);
    ui::MainQueue::async(this, [weak] {
        if (weak) weak->table_->scrollToBottom();
    });
}
