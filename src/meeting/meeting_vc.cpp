#include "meeting/meeting_vc.h"

#include "api/current_channel_view.h"
#include "api/preference_keys.h"
#include "api/vt_global_option_manager.h"
#include "common/color_from_hex.h"
#include "history/sqlite_data_manager.h"
#include "meeting/meeting_option_view.h"
#include "meeting/meeting_setting_vc.h"
#include "meeting/meeting_setting_view_model.h"
#include "meeting/meeting_subtitle_list_view.h"
#include "meeting/meeting_subtitle_share_vc.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/notification_center.h"
#include "platform/appkit/pop_up_button.h"
#include "shell/custom_button.h"
#include "session/live_session.h"
#include "shell/mcgcd_timer.h"
#include "shell/mouse_tracker.h"
#include "shell/progress_hud.h"
#include "session/session_notice.h"
#include "shell/sign_out_hooks.h"
#include "voice/az_token_manager.h"
#include "voice/danmaku_share_tool.h"
#include "voice/live_audio_claim.h"
#include "voice/meeting_audio_capture_manager.h"
#include "voice/recording_tool.h"
#include "voice/speech_failure.h"
#include "voice/vt_audio_device_manager.h"
#include "voice/wr_sdk_manager.h"
#include "voice/wr_sdk_meeting_session.h"

#include <QCoreApplication>

#include <utility>

namespace {

// Shown at the end of the empty window's hint.
const QString kServiceContact = QStringLiteral("tolkaro_service");

// Labels and the server line lie over the window's background: clicks and
// drags over them act on whatever lies behind.
class MeetingPassthroughTextField : public ui::TextField {
public:
    using ui::TextField::TextField;
    ui::View* hitTest(ui::Point) override { return nullptr; }
};

class MeetingPassthroughCurrentChannelView : public CurrentChannelView {
public:
    using CurrentChannelView::CurrentChannelView;
    ui::View* hitTest(ui::Point) override { return nullptr; }
};

template <class Field>
Field* plainLabel(double size, const std::optional<ui::Color>& color) {
    auto* field = new Field;
    field->setEditable(false);
    field->setSelectable(false);
    field->setBezeled(false);
    field->setBordered(false);
    field->setDrawsBackground(false);
    field->setBackgroundColor(ui::Color::clear());
    field->setMaximumNumberOfLines(1);
    field->setFont(ui::Font::systemFont(size));
    field->setTextColor(color);
    field->setWantsLayer(true);
    return field;
}

ui::Color darkGrey() { return colorFromHexString(QStringLiteral("#1D1E1F"), 0.7).value_or(ui::Color::darkGray()); }

} // namespace

MeetingVC::MeetingVC(MeetingServices services)
    : services_(services), viewModel_(new MeetingViewModel(services.network, services.store, this)) {
    // Whoever signs the user out ends the meeting and closes its window.
    SignOutHooks::shared().add(this, [this] {
        stopMeeting(true);
        closeSharingSocket();
        if (isViewLoaded())
            if (ui::Window* window = view()->window())
                window->close();
    });
}

MeetingVC::~MeetingVC() {
    stopMeeting(false);
    // The stopped meeting goes on without the window until it has ended.
    if (session_)
        session_->hide();
    closeSharingSocket();
    ui::NotificationCenter::defaultCenter().removeObserver(this);
    if (settingWindow_)
        settingWindow_->deleteLater();
    if (subtitleShareWindow_)
        subtitleShareWindow_->deleteLater();
}

VtAudioDeviceManager& MeetingVC::audioRoute() const {
    return services_.audioRoute ? *services_.audioRoute : VtAudioDeviceManager::shared();
}
MeetingAudioCaptureManager& MeetingVC::capture() const {
    return services_.capture ? *services_.capture : MeetingAudioCaptureManager::shared();
}
RecordingTool& MeetingVC::recorder() const { return services_.recorder ? *services_.recorder : RecordingTool::shared(); }
DanmakuShareTool& MeetingVC::sharing() const {
    return services_.sharing ? *services_.sharing : DanmakuShareTool::shared();
}

bool MeetingVC::isDarkBackground(const QString& color) {
    return color.compare(QStringLiteral("#1D1E1F"), Qt::CaseInsensitive) == 0 ||
           color.compare(QStringLiteral("#4A4A4A"), Qt::CaseInsensitive) == 0;
}

ui::Color MeetingVC::windowColor(const QString& backgroundColor) {
    const double alpha = isDarkBackground(backgroundColor) ? 0.7 : 1.0;
    return colorFromHexString(backgroundColor, alpha).value_or(darkGrey());
}

void MeetingVC::showToast(const QString& text) {
    if (services_.showToast)
        services_.showToast(text);
    else
        ProgressHUD::showText(text, isViewLoaded() ? view() : nullptr);  // in the meeting window, where the user looks
}

// --- views ---------------------------------------------------------------

void MeetingVC::loadView() { setView(new ui::View(ui::Rect(0, 0, 1000, 600))); }

void MeetingVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    view()->setWantsLayer(true);
    bindViewModel();
    setupViews();
    applySettings(viewModel_->loadSettings());
    viewModel_->fetchLanguages(1);
    viewModel_->fetchLanguages(2);
    QPointer<MeetingVC> weak(this);
    ui::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromUtf8(kWRtokenAreaString), nullptr, [weak](const ui::Notification& note) {
            const QVariant message = note.userInfo.value(QStringLiteral("message"));
            if (weak && message.typeId() == QMetaType::QString)
                weak->tokenAreaLab_->setStringValue(message.toString());
        });
}

void MeetingVC::bindViewModel() {
    QPointer<MeetingVC> weak(this);
    viewModel_->onLanguagesChanged = [weak] {
        if (weak)
            weak->reloadLanguageMenus();
    };
    viewModel_->onSettingsChanged = [weak](const MeetingSettingsModel& model) {
        if (weak)
            weak->applySettings(model);
    };
    viewModel_->onItemsChanged = [weak] {
        if (weak)
            weak->reloadSubtitleLists();
    };
}

void MeetingVC::setupViews() {
    ui::View* root = view();
    QPointer<MeetingVC> weak(this);
    const MeetingSettingsModel settings = viewModel_->loadSettings();

    openImg_ = new ui::ImageView;
    openImg_->setImage(ui::Image::named(QStringLiteral("translate_left")));
    openImg_->addGestureRecognizer(new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { toggleOptionView(); }));

    optionView_ = new MeetingOptionView;
    optionView_->didSelectItem = [weak](int index) {
        if (weak)
            weak->handleOptionItem(index);
    };
    optionView_->didChangeTop = [weak](bool top) {
        if (weak)
            weak->tipLab_->setStringValue(top ? QStringLiteral("取消置顶") : QStringLiteral("置顶"));
    };
    const std::pair<ui::PopUpButton*, void (MeetingViewModel::*)(int)> popUps[] = {
        {optionView_->sourceBtn(), &MeetingViewModel::selectLeftLanguage},
        {optionView_->targetBtn(), &MeetingViewModel::selectRightLanguage},
        {optionView_->otherSourceBtn(), &MeetingViewModel::selectOtherLeftLanguage},
        {optionView_->otherTargetBtn(), &MeetingViewModel::selectOtherRightLanguage},
    };
    for (const auto& [popUp, select] : popUps) {
        popUp->action = [weak, select = select](ui::PopUpButton* button) {
            if (!weak || weak->isPlaying_)
                return;
            (weak->viewModel_->*select)(button->indexOfSelectedItem());
        };
    }

    contentContainer_ = new ui::View;
    contentContainer_->setWantsLayer(true);
    mineListView_ = new MeetingSubtitleListView(settings.mine);
    otherListView_ = new MeetingSubtitleListView(settings.other);
    dividerView_ = new ui::View;
    dividerView_->setWantsLayer(true);
    dividerView_->layer()->setBackgroundColor(ui::Color::white().withAlphaComponent(0.35));

    versionLab_ = plainLabel<MeetingPassthroughTextField>(14, colorFromHexString(QStringLiteral("#AAAAAA")));
    const QString version = QCoreApplication::applicationVersion();
    if (!version.isEmpty())
        versionLab_->setStringValue(QStringLiteral("Tolkaro：") + version);
    tipStrLab_ = plainLabel<ui::TextField>(18, ui::Color::white());
    tipStrLab_->setFont(ui::Font::systemFont(18, ui::FontWeight::black));
    tipStrLab_->setStringValue(QStringLiteral(" 请开始翻译，如遇问题可在设置中切换节点或输入端，客服微信：") + kServiceContact);
    tokenAreaLab_ = plainLabel<MeetingPassthroughTextField>(14, colorFromHexString(QStringLiteral("#AAAAAA")));
    tokenAreaLab_->setAlignment(ui::TextAlignment::right);
    currentChannelView_ = new MeetingPassthroughCurrentChannelView;
    tipLab_ = plainLabel<ui::TextField>(14, ui::Color::rgb(15 / 255.0, 227 / 255.0, 189 / 255.0));
    tipLab_->setAlignment(ui::TextAlignment::center);
    tipLab_->setHidden(true);

    root->addSubview(openImg_);
    root->addSubview(optionView_);
    root->addSubview(contentContainer_);
    contentContainer_->addSubview(mineListView_);
    contentContainer_->addSubview(otherListView_);
    contentContainer_->addSubview(dividerView_);
    for (ui::View* v : std::initializer_list<ui::View*>{versionLab_, tipStrLab_, tokenAreaLab_, currentChannelView_, tipLab_})
        root->addSubview(v);

    ui::snp(openImg_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(15);
        make.centerY().equalTo(optionView_);
        make.width().height().equalTo(25);
    });
    ui::snp(optionView_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(14);
        make.left().equalTo(ui::snp(openImg_).right());
        make.width().equalTo(820);
        make.height().equalTo(76);
    });
    placeContentContainer(12);
    ui::snp(currentChannelView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-15);
        make.bottom().equalToSuperview().offset(-10);
        make.width().equalTo(200);
        make.height().equalTo(30);
    });
    ui::snp(versionLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-15);
        make.bottom().equalTo(ui::snp(currentChannelView_).top()).offset(-5);
    });
    ui::snp(tokenAreaLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-15);
        make.bottom().equalTo(ui::snp(versionLab_).top()).offset(-10);
    });
    ui::snp(tipStrLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.centerY().equalToSuperview().offset(20);
    });

    onHover(*openImg_, {}, [weak](MouseMoveEvent event) {
        if (!weak)
            return;
        if (event == MouseMoveEvent::exited)
            return weak->tipLab_->setHidden(true);
        weak->showHoverTip(weak->openImg_,
                           weak->optionView_->isHidden() ? QStringLiteral("展开") : QStringLiteral("收起"), 0);
    });
    const std::pair<ui::View*, int> icons[] = {{optionView_->shareImg(), MeetingOptionView::shareIndex},
                                               {optionView_->settingImg(), MeetingOptionView::settingIndex},
                                               {optionView_->topImg(), MeetingOptionView::topIndex}};
    for (const auto& [icon, index] : icons) {
        onHover(*icon, {}, [weak, icon = icon, index = index](MouseMoveEvent event) {
            if (!weak)
                return;
            if (event == MouseMoveEvent::exited)
                return weak->tipLab_->setHidden(true);
            QString text;
            if (index == MeetingOptionView::shareIndex)
                text = QStringLiteral("字幕共享");
            else if (index == MeetingOptionView::settingIndex)
                text = QStringLiteral("会议设置");
            else
                text = weak->optionView_->isTop() ? QStringLiteral("取消置顶") : QStringLiteral("置顶");
            weak->showHoverTip(icon, text, 2);
        });
    }
    refreshTipLabels();
}

void MeetingVC::placeContentContainer(double bottomGap) {
    const bool barHidden = optionView_->isHidden();
    ui::snp(contentContainer_).remakeConstraints([this, barHidden, bottomGap](ui::ConstraintMaker& make) {
        if (barHidden)
            make.top().equalToSuperview().offset(10);
        else
            make.top().equalTo(ui::snp(optionView_).bottom()).offset(20);
        make.left().equalToSuperview().offset(40);
        make.right().equalToSuperview().offset(-20);
        make.bottom().equalTo(ui::snp(currentChannelView_).top()).offset(-bottomGap);
    });
}

void MeetingVC::showHoverTip(ui::View* icon, const QString& text, double gap) {
    tipLab_->setStringValue(text);
    const ui::Size size = tipLab_->intrinsicContentSize();
    const ui::Rect iconRect = icon->convertRectToView(icon->bounds(), view());
    const double midX = iconRect.origin.x + iconRect.size.width / 2;
    const double top = view()->isFlipped() ? iconRect.origin.y - gap - size.height
                                           : iconRect.origin.y + iconRect.size.height + gap;
    tipLab_->setFrame(ui::Rect(midX - size.width / 2, top, size.width, size.height));
    tipLab_->setHidden(false);
}

void MeetingVC::applySettings(const MeetingSettingsModel& model) {
    const bool dark = isDarkBackground(model.backgroundColor);
    const ui::Color windowColour = windowColor(model.backgroundColor);
    const ui::Color content = dark ? ui::Color::clear() : windowColour;
    view()->layer()->setBackgroundColor(content);
    contentContainer_->layer()->setBackgroundColor(content);
    if (ui::Window* window = view()->window())
        window->setBackgroundColor(windowColour);
    const MeetingSettingsModel stored = viewModel_->loadSettings();
    mineListView_->update(viewModel_->mineItems, stored.mine);
    otherListView_->update(viewModel_->otherItems, stored.other);
    applyLayout(model.layout);
}

void MeetingVC::applyLayout(MeetingSubtitleLayout layout) {
    refreshTipLabels();
    const bool vertical = viewModel_->loadSettings().layout == MeetingSubtitleLayout::vertical;
    dividerView_->setHidden(!(vertical && tipStrLab_->isHidden()));
    ui::snp(mineListView_).removeConstraints();
    ui::snp(otherListView_).removeConstraints();
    ui::snp(dividerView_).removeConstraints();
    ui::View* box = contentContainer_;
    if (layout == MeetingSubtitleLayout::horizontal) {
        ui::snp(mineListView_).makeConstraints([box](ui::ConstraintMaker& make) {
            make.left().top().bottom().equalTo(box);
            make.right().equalTo(ui::snp(box).centerX()).offset(-10);
        });
        ui::snp(otherListView_).makeConstraints([box](ui::ConstraintMaker& make) {
            make.right().top().bottom().equalTo(box);
            make.left().equalTo(ui::snp(box).centerX()).offset(10);
        });
        dividerView_->setHidden(true);
    } else {
        ui::snp(mineListView_).makeConstraints([box](ui::ConstraintMaker& make) {
            make.left().right().top().equalTo(box);
            make.bottom().equalTo(ui::snp(box).centerY()).offset(-10);
        });
        ui::snp(otherListView_).makeConstraints([box](ui::ConstraintMaker& make) {
            make.left().right().bottom().equalTo(box);
            make.top().equalTo(ui::snp(box).centerY()).offset(10);
        });
        ui::snp(dividerView_).makeConstraints([box](ui::ConstraintMaker& make) {
            make.left().right().equalTo(box);
            make.centerY().equalTo(box);
            make.height().equalTo(1);
        });
    }
}

void MeetingVC::refreshTipLabels() {
    const bool barShown = !optionView_->isHidden();
    tipStrLab_->setHidden(!(barShown && !isPlaying_ && mineListView_->items().empty() &&
                            otherListView_->items().empty()));
    currentChannelView_->setHidden(!barShown);
    tokenAreaLab_->setHidden(!barShown);
    versionLab_->setHidden(!barShown);
}

void MeetingVC::reloadSubtitleLists() {
    const MeetingSettingsModel stored = viewModel_->loadSettings();
    mineListView_->update(viewModel_->mineItems, stored.mine);
    otherListView_->update(viewModel_->otherItems, stored.other);
    refreshTipLabels();
    dividerView_->setHidden(!(stored.layout == MeetingSubtitleLayout::vertical && tipStrLab_->isHidden()));
}

void MeetingVC::reloadLanguageMenus() {
    Defaults& defaults = Defaults::shared();
    const std::tuple<ui::PopUpButton*, const std::vector<LanguageListModel>*, DefaultsKeys::LanguageKey> menus[] = {
        {optionView_->sourceBtn(), &viewModel_->leftLanguages, DefaultsKeys::meetingLeftLanguage()},
        {optionView_->targetBtn(), &viewModel_->rightLanguages, DefaultsKeys::meetingRightLanguage()},
        {optionView_->otherSourceBtn(), &viewModel_->leftLanguages, DefaultsKeys::meetingOtherLeftLanguage()},
        {optionView_->otherTargetBtn(), &viewModel_->rightLanguages, DefaultsKeys::meetingOtherRightLanguage()},
    };
    for (const auto& [popUp, list, key] : menus) {
        popUp->removeAllItems();
        for (const auto& entry : *list)
            popUp->addItemWithTitle(entry.name);
    }
    for (const auto& [popUp, list, key] : menus) {
        const auto stored = defaults.get(key);
        if (!stored)
            continue;
        for (size_t i = 0; i < list->size(); ++i) {
            if (MeetingViewModel::isEqual((*list)[i], *stored)) {
                popUp->selectItemAtIndex(static_cast<int>(i));
                break;
            }
        }
    }
}

void MeetingVC::handleOptionItem(int index) {
    switch (index) {
    case MeetingOptionView::mineSwapIndex:
        if (!isPlaying_) {
            viewModel_->swapMineLanguages();
            reloadLanguageMenus();
        }
        break;
    case MeetingOptionView::otherSwapIndex:
        if (!isPlaying_) {
            viewModel_->swapOtherLanguages();
            reloadLanguageMenus();
        }
        break;
    case MeetingOptionView::startIndex:
        if (isPlaying_)
            stopMeeting(true);
        else
            startMeeting();
        break;
    case MeetingOptionView::settingIndex:
        openSettingWindow();
        break;
    case MeetingOptionView::topIndex:
        if (ui::Window* window = view()->window())
            window->setLevel(window->level() == ui::WindowLevel::normal ? ui::WindowLevel::forKey(15)
                                                                        : ui::WindowLevel::normal);
        break;
    case MeetingOptionView::shareIndex:
        shareSubtitles();
        break;
    default:
        break;
    }
}

void MeetingVC::toggleOptionView() {
    const bool hide = !optionView_->isHidden();
    optionView_->setHidden(hide);
    tipLab_->setStringValue(hide ? QStringLiteral("展开") : QStringLiteral("收起"));
    openImg_->setImage(ui::Image::named(hide ? QStringLiteral("translate_right") : QStringLiteral("translate_left")));
    refreshTipLabels();
    placeContentContainer(4);
}

void MeetingVC::openSettingWindow() {
    if (settingWindow_) {
        settingWindow_->deminiaturize();
        settingWindow_->makeKeyAndOrderFront();
        return;
    }
    auto* controller = new MeetingSettingVC;
    QPointer<MeetingVC> weak(this);
    controller->onSettingsChanged = [weak](const MeetingSettingsModel& model) {
        if (weak)
            weak->viewModel_->saveSettings(model);
    };
    auto* window = new ui::Window(ui::Rect(0, 0, 650, 520),
                                  ui::StyleMask::titled | ui::StyleMask::closable | ui::StyleMask::resizable);
    window->setTitle(QString());
    window->setAppearanceName(QStringLiteral("NSAppearanceNameAqua"));
    window->setReleasedWhenClosed(false);
    window->setOpaque(false);
    window->setTitlebarAppearsTransparent(true);
    window->setBackgroundColor(ui::Color::white());
    window->setContentViewController(controller);
    controller->setParent(window);
    window->center();
    window->setDelegate(this);
    settingWindow_ = window;
    window->makeKeyAndOrderFront();
}

void MeetingVC::openShareWindow(const QString& url) {
    if (subtitleShareWindow_) {
        subtitleShareWindow_->deminiaturize();
        subtitleShareWindow_->makeKeyAndOrderFront();
        return;
    }
    auto* controller = new MeetingSubtitleShareVC(url);
    auto* window = new ui::Window(ui::Rect(0, 0, 300, 360), ui::StyleMask::titled | ui::StyleMask::closable |
                                                                ui::StyleMask::miniaturizable |
                                                                ui::StyleMask::resizable);
    window->setTitle(QString());
    window->setAppearanceName(QStringLiteral("NSAppearanceNameAqua"));
    window->setReleasedWhenClosed(false);
    window->setOpaque(false);
    window->setTitlebarAppearsTransparent(true);
    window->setMovable(false);
    window->setMovableByWindowBackground(false);
    window->setBackgroundColor(ui::Color::white());
    window->setContentViewController(controller);
    controller->setParent(window);
    window->center();
    window->setDelegate(this);
    subtitleShareWindow_ = window;
    window->makeKeyAndOrderFront();
}

bool MeetingVC::windowShouldClose(ui::Window* window) {
    if (window == settingWindow_)
        settingWindow_ = nullptr;
    else if (window == subtitleShareWindow_)
        subtitleShareWindow_ = nullptr;
    return true;
}

void MeetingVC::windowWillClose(ui::Window* window) {
    // A window closed from code (the share window's close icon) is dropped
    // as well, so the next request makes a new one.
    windowShouldClose(window);
    if (window)
        window->deleteLater();
}

// --- the meeting -----------------------------------------------------------

std::optional<std::array<LanguageListModel, 4>> MeetingVC::storedLanguages() const {
    Defaults& defaults = Defaults::shared();
    const auto mineSource = defaults.get(DefaultsKeys::meetingLeftLanguage());
    const auto mineTarget = defaults.get(DefaultsKeys::meetingRightLanguage());
    const auto otherSource = defaults.get(DefaultsKeys::meetingOtherLeftLanguage());
    const auto otherTarget = defaults.get(DefaultsKeys::meetingOtherRightLanguage());
    if (!mineSource || !mineTarget || !otherSource || !otherTarget)
        return std::nullopt;
    return std::array<LanguageListModel, 4>{*mineSource, *mineTarget, *otherSource, *otherTarget};
}

void MeetingVC::startMeeting() {
    const auto languages = storedLanguages();
    if (!languages) {
        showToast(QStringLiteral("请选择会议翻译语言"));
        return;
    }
    // One live session at a time across the whole program.
    if (!LiveAudioClaim::shared().tryClaim(claimHolder())) {
        showToast(LiveAudioClaim::busyMessage());
        return;
    }
    // The stopped meeting's rows give way to the new meeting's; it goes on
    // alone, into its own entry.
    if (session_)
        session_->hide();
    ++generation_;
    fileName_ = recorder().newRecordingName();
    session_ = makeSession();
    useTimeCount_ = 0;
    hasPreparedAudioRoute_ = false;
    hasStartedCapture_ = false;
    // Until the service answers, the window says it is connecting.
    optionView_->timeLab()->setStringValue(LiveSession::kConnectingText);
    QPointer<MeetingVC> weak(this);
    sharing().onError = [weak](const QString& message) {
        if (weak)
            weak->showToast(message);
    };
    sharing().connect((*languages)[1], (*languages)[3]);
    // The history record waits for capture (handleReady): a start that fails
    // before it leaves no empty meeting in the history.
    viewModel_->clearItems();
    if (viewModel_->onItemsChanged)
        viewModel_->onItemsChanged();
    setPlaying(true);
    VtGlobalOptionManager::shared().isTranslate = true;
    beginSession();
}

void MeetingVC::beginSession() {
    if (!isPlaying_)
        return;
    const auto languages = storedLanguages();
    if (!languages) {
        stopMeeting(true);
        return;
    }
    const auto route = audioRoute().prepareMeetingRoute();
    if (!route) {
        // Without the loopback device the other party cannot be heard: say
        // how to install it.
        const QString missing = QStringLiteral("未找到会议音频输入设备");
        showToast(audioRoute().hasLoopbackDevice()
                      ? missing
                      : missing + QStringLiteral("：") + VtAudioDeviceManager::loopbackMissingMessage());
        stopMeeting(true);
        return;
    }
    hasPreparedAudioRoute_ = true;
    WRSDKManager& manager = WRSDKManager::shared();
    if (auto old = manager.meetingSession()) {
        old->stop();
        manager.setMeetingSession(nullptr);
    }
    QPointer<MeetingVC> weak(this);
    const quint64 generation = generation_;
    auto current = [weak, generation]() -> MeetingVC* {
        return weak && weak->generation_ == generation ? weak.data() : nullptr;
    };
    // The meeting's answers reach its live session, never the window: the
    // stopped meeting still takes them once the window has gone; the window
    // shows the session's rows while it shows the meeting.
    std::weak_ptr<LiveSession> live = session_;
    auto shown = [weak, live]() -> MeetingVC* {
        const auto held = live.lock();
        return weak && held && weak->session_ == held ? weak.data() : nullptr;
    };
    const QString micUID = route->first;
    const QString loopbackUID = route->second;
    auto session = WRSDKMeetingSession::create(
        (*languages)[0], (*languages)[1], (*languages)[2], (*languages)[3],
        [current, micUID, loopbackUID] {
            if (MeetingVC* self = current())
                self->handleReady(micUID, loopbackUID);
        },
        // A party's sentence being spoken is its open row in the session:
        // when the meeting ends before its final, it is kept as it shows.
        [live](MeetingSide side, const QString& source, const QString& result) {
            if (const auto held = live.lock())
                held->showResult(MeetingViewModel::speakerPrefixed(side, source), result, false,
                                 side == MeetingSide::mine);
        },
        [live, shown](MeetingSide side, const QString& source, const QString& result) {
            const auto held = live.lock();
            if (!held)
                return;
            if (source.trimmed().isEmpty() && result.trimmed().isEmpty()) {
                // Nothing recognised: no sentence, and the party's partial
                // it ends is taken back.
                held->showResult(QString(), QString(), true, side == MeetingSide::mine);
                return;
            }
            // The room hears the meeting the window shows.
            if (MeetingVC* self = shown())
                self->shareFinal(side, source, result);
            held->showResult(MeetingViewModel::speakerPrefixed(side, source), result, true,
                             side == MeetingSide::mine);
        },
        [live, current](const SpeechFailure& failure) {
            const auto held = live.lock();
            if (!held)
                return;
            if (!held->isRunning())
                held->failedAfterStop(failure);
            else if (MeetingVC* self = current())
                self->handleSessionError(failure);
        });
    session->setOnAudioLost([live](const SpeechFailure& lost) {
        if (const auto held = live.lock())
            held->audioLost(lost);
    });
    session->setOnEnded([live] {
        if (const auto held = live.lock())
            held->engineEnded();
    });
    session->setOnConnected([live] {
        if (const auto held = live.lock())
            held->serviceAnswered();
    });
    // A service that does not answer ends the meeting as any failure, told.
    session_->awaitService([current](const SpeechFailure& failure) {
        if (MeetingVC* self = current())
            self->handleSessionError(failure);
    });
    // The speech session lives as long as the meeting's, and answers no
    // more once the meeting has ended.
    connect(session_.get(), &LiveSession::closed, session_.get(), [session] { session->close(); });
    if (services_.network)
        session->tokenManager().setNetworkTool(services_.network);
    manager.setMeetingSession(session);
    session->start();
}

void MeetingVC::handleReady(const QString& micUID, const QString& loopbackUID) {
    if (!isPlaying_)
        return;
    hasStartedCapture_ = true;
    if (!viewModel_->startNewMeeting(fileName_))
        showToast(QStringLiteral("会议记录保存失败"));
    recorder().startRecording(fileName_);
    session_->recordingStarted(fileName_);
    // Each sentence goes into this meeting's entry, with its party.
    SQLiteDataManager* store = services_.store ? services_.store : &SQLiteDataManager::shared();
    session_->keepFinalRowsIn([store, historyId = viewModel_->historyId](const LiveSession::Row& row) {
        MeetingSubtitleItem item;
        item.side = row.isMine ? MeetingSide::mine : MeetingSide::other;
        item.sourceText = row.sourceText;
        item.resultText = row.resultText;
        MeetingViewModel::saveDetail(*store, historyId, item);
    });
    QPointer<MeetingVC> weak(this);
    if (!session_->isConnecting())
        startClock();
    MeetingAudioCaptureManager& manager = capture();
    manager.stopAll();
    // Frames go from the capture thread straight into the stored session.
    manager.micProxy().setOnData([](QByteArrayView frame) {
        if (auto session = WRSDKManager::shared().meetingSession())
            session->writeAudio(MeetingSide::mine, frame);
    });
    manager.systemProxy().setOnData([](QByteArrayView frame) {
        if (auto session = WRSDKManager::shared().meetingSession())
            session->writeAudio(MeetingSide::other, frame);
    });
    const quint64 generation = generation_;
    auto onError = [weak, generation](const MeetingVoiceRecorderError&) {
        ui::MainQueue::async([weak, generation] {
            if (weak && weak->generation_ == generation)
                weak->handleCaptureError();
        });
    };
    manager.micProxy().setOnError(onError);
    manager.systemProxy().setOnError(onError);
    manager.micRecorder().setDeviceUID(micUID);
    manager.systemRecorder().setDeviceUID(loopbackUID);
    manager.micRecorder().start();
    manager.systemRecorder().start();
}

void MeetingVC::startClock() {
    if (!isPlaying_ || !hasStartedCapture_ || MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName))
        return;
    optionView_->timeLab()->setStringValue(MeetingOptionView::clockText(useTimeCount_));
    QPointer<MeetingVC> weak(this);
    MCGCDTimer::shared().scheduledDispatchTimer(MCGCDTimer::sessionClockName, 1.0, true, [weak] {
        if (weak)
            weak->tick();
    });
}

void MeetingVC::showRow(MeetingSide side, const QString& sourceText, const QString& resultText, bool isFinal) {
    MeetingSubtitleItem item;
    item.side = side;
    item.sourceText = sourceText;
    item.resultText = resultText;
    viewModel_->appendItem(item, isFinal);
    if (viewModel_->onItemsChanged)
        viewModel_->onItemsChanged();
}

void MeetingVC::shareFinal(MeetingSide side, const QString& sourceText, const QString& resultText) {
    const MeetingSettingsModel settings = viewModel_->loadSettings();
    const MeetingPartySettings& party = partySettings(settings, side);
    sharing().send(sourceText, resultText, side == MeetingSide::mine ? 1 : 2, party.speakerName);
}

void MeetingVC::handleSessionError(const SpeechFailure& failure) {
    if (!isPlaying_ || !session_)
        return;
    // The meeting ends as 结束 ends it; then the cause the session names,
    // without the service's own words, is told in this window until read;
    // the other party's channel fails with it: told once.
    const std::shared_ptr<LiveSession> session = session_;
    stopMeeting(true);
    session->failedWhileRunning(failure, QStringLiteral("会议翻译识别异常"));
}

std::shared_ptr<LiveSession> MeetingVC::makeSession() {
    LiveSessionServices parts;
    parts.recording = &recorder();
    if (services_.showNotice) {
        parts.noticeIn = [notice = services_.showNotice](const QString& message, const QString& detail, ui::View*) {
            notice(message, detail);
        };
    } else {
        parts.sessionNoticeIn = [](const QString& message, const QString& detail, ui::View* page,
                                   const QObject* session) { showSessionNotice(page, message, detail, session); };
    }
    auto session = LiveSession::make({}, std::move(parts));
    QPointer<MeetingVC> weak(this);
    LiveSession::Viewer viewer;
    viewer.page = isViewLoaded() ? view() : nullptr;
    viewer.answered = [weak] {
        if (weak)
            weak->startClock();
    };
    std::weak_ptr<LiveSession> live = session;
    viewer.rowChanged = [weak, live](int row, bool) {
        const auto held = live.lock();
        if (!weak || !held || row < 0 || row >= int(held->rows().size()))
            return;
        const LiveSession::Row& shown = held->rows()[size_t(row)];
        weak->showRow(shown.isMine ? MeetingSide::mine : MeetingSide::other, shown.sourceText, shown.resultText,
                      !held->isOpen(row));
    };
    viewer.rowRemoved = [weak](int, const LiveSession::Row& removed) {
        if (!weak)
            return;
        weak->viewModel_->dropPreview(removed.isMine ? MeetingSide::mine : MeetingSide::other);
        if (weak->viewModel_->onItemsChanged)
            weak->viewModel_->onItemsChanged();
    };
    session->show(std::move(viewer));
    return session;
}

void MeetingVC::handleCaptureError() {
    if (!isPlaying_)
        return;
    showToast(QStringLiteral("会议音频采集失败"));
    stopMeeting(true);
}

void MeetingVC::tick() {
    if (!isPlaying_)
        return;
    ++useTimeCount_;
    optionView_->timeLab()->setStringValue(MeetingOptionView::clockText(useTimeCount_));
}

void MeetingVC::setPlaying(bool playing) {
    isPlaying_ = playing;
    if (!isViewLoaded())
        return;
    refreshTipLabels();
    dividerView_->setHidden(
        !(viewModel_->loadSettings().layout == MeetingSubtitleLayout::vertical && tipStrLab_->isHidden()));
    optionView_->setRunningLook(playing);
}

void MeetingVC::closeSharingSocket() {
    DanmakuShareTool& tool = sharing();
    if (tool.socket) {
        tool.socket->setOnEvent({});
        tool.socket->disconnect(1000);
    }
    tool.disconnect();
}

void MeetingVC::stopMeeting(bool resetControls) {
    if (!isPlaying_ && !hasPreparedAudioRoute_ && !hasStartedCapture_ && fileName_.isEmpty())
        return;
    const bool hadCapture = hasStartedCapture_;
    isPlaying_ = false;
    ++generation_;
    MCGCDTimer::shared().cancelTimer(MCGCDTimer::sessionClockName);
    // A start the service never answered leaves the clock as before it.
    if (optionView_ && optionView_->timeLab()->stringValue() == LiveSession::kConnectingText)
        optionView_->timeLab()->setStringValue(MeetingOptionView::clockText(0));
    if (hadCapture) {
        capture().stopAll();
        hasStartedCapture_ = false;
    }
    WRSDKManager& manager = WRSDKManager::shared();
    if (auto session = manager.meetingSession()) {
        session->stop();
        manager.setMeetingSession(nullptr);
    }
    if (hasPreparedAudioRoute_) {
        audioRoute().restoreMeetingRoute();
        hasPreparedAudioRoute_ = false;
    }
    VtGlobalOptionManager::shared().isTranslate = false;
    closeSharingSocket();
    if (QPointer<ui::Window> shareWindow = subtitleShareWindow_) {
        subtitleShareWindow_ = nullptr;
        shareWindow->close();
    }
    if (hadCapture)
        recorder().stopRecording();
    // A meeting that heard audio is still answered after its stop; at its
    // end, one without rows loses its recording.
    if (session_)
        session_->stop(hadCapture, lateAnswerBoundMs_);
    fileName_.clear();
    LiveAudioClaim::shared().release(claimHolder());
    if (resetControls)
        setPlaying(false);
}

void MeetingVC::shareSubtitles() {
    if (!isPlaying_) {
        showToast(QStringLiteral("请先开始翻译功能"));
        return;
    }
    DanmakuShareTool& tool = sharing();
    if (tool.shareURL && !tool.shareURL->isEmpty()) {
        openShareWindow(*tool.shareURL);
        return;
    }
    Defaults& defaults = Defaults::shared();
    const auto mineTarget = defaults.get(DefaultsKeys::meetingRightLanguage());
    const auto otherTarget = defaults.get(DefaultsKeys::meetingOtherRightLanguage());
    if (mineTarget && otherTarget)
        tool.connect(*mineTarget, *otherTarget);
    else
        showToast(QStringLiteral("请选择会议翻译语言"));
}
