#include "ai/ai_interview_set_view.h"

#include "ai/overlay_view.h"
#include "store/defaults.h"
#include "api/f_network_tool.h"
#include "api/preference_keys.h"
#include "api/vt_global_option_manager.h"
#include "common/print_log.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/text_field.h"
#include "shell/custom_button.h"

#include <QPointer>

namespace {

const QString kDefaultRecognizeName = QStringLiteral("英语（美国）");
const QString kDefaultTranslateName = QStringLiteral("简体中文");

ui::Color titleColor() { return ui::Color::rgb(0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0); }

// Fills `menu` with the names of `list`, selects the stored entry (else the
// default name, else the first item) and stores what is selected.
void fillStoredLanguageMenu(ui::PopUpButton* menu, const std::vector<LanguageListModel>& list,
                      const Defaults::OptionalKey<LanguageListModel>& key, const QString& defaultName) {
    menu->removeAllItems();
    for (const LanguageListModel& entry : list) menu->addItemWithTitle(entry.name);
    const std::optional<LanguageListModel> stored = Defaults::shared().get(key);
    const QString wanted = stored ? stored->name : defaultName;
    const int index = menu->indexOfItemWithTitle(wanted);
    if (index >= 0) {
        menu->selectItemAtIndex(index);
    } else if (!list.empty()) {
        menu->selectItemAtIndex(0);
    }
    if (list.empty()) return;
    const int selected = menu->indexOfSelectedItem();
    if (selected >= 0 && selected < int(list.size())) Defaults::shared().set(key, list[size_t(selected)]);
}

}  // namespace

AiInterviewSetView::AiInterviewSetView(const ui::Rect& frame, FNetworkTool* network)
    : ui::View(frame), network_(network ? network : &FNetworkTool::shared()) {
    setupUI();
    loadSettings();
}

AIInterviewModel& AiInterviewSetView::startAIModel() {
    if (!startAIModel_) {
        // A stored model that does not read back is ignored, not replaced.
        startAIModel_ = Defaults::shared()
                            .get(DefaultsKeys::aiInterviewSetModel<AIInterviewModel>())
                            .value_or(AIInterviewModel::defaultModel());
    }
    return *startAIModel_;
}

ui::TextField* AiInterviewSetView::makeLabel(const QString& text, double size) {
    auto* label = ui::TextField::labelWithString(text);
    label->setEditable(false);
    label->setBordered(false);
    label->setDrawsBackground(false);
    label->setBackgroundColor(ui::Color::clear());
    label->setTextColor(titleColor());
    label->setFont(ui::Font::systemFont(size));
    bgView_->addSubview(label);
    return label;
}

ui::PopUpButton* AiInterviewSetView::makePopUp(void (AiInterviewSetView::*action)(ui::PopUpButton*)) {
    auto* menu = new ui::PopUpButton;
    menu->setContentTintColor(ui::Color::black());
    menu->setFont(ui::Font::systemFont(15));
    menu->setAlignment(ui::TextAlignment::center);
    menu->setBezelStyle(ui::BezelStyle::regularSquare);
    menu->setButtonType(ui::ButtonType::momentaryPushIn);
    menu->action = [this, action](ui::PopUpButton* sender) { (this->*action)(sender); };
    bgView_->addSubview(menu);
    return menu;
}

void AiInterviewSetView::setupUI() {
    sharedView_ = new OverlayView;
    sharedView_->setWantsLayer(true);
    sharedView_->layer()->setBackgroundColor(ui::Color::black().withAlphaComponent(0.2));
    sharedView_->layer()->setCornerRadius(10);
    sharedView_->addGestureRecognizer(
        new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { closeAction(); }));
    addSubview(sharedView_);
    ui::snp(sharedView_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });

    bgView_ = new ui::View;
    bgView_->setWantsLayer(true);
    bgView_->layer()->setBackgroundColor(ui::Color::white());
    bgView_->layer()->setCornerRadius(15);
    addSubview(bgView_);
    ui::snp(bgView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.center().equalToSuperview();
        make.width().equalTo(800);
        make.height().equalTo(400);
    });

    closeImg_ = new ui::ImageView;
    closeImg_->setImage(ui::Image::named(QStringLiteral("close")));
    closeImg_->addGestureRecognizer(
        new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { closeAction(); }));
    bgView_->addSubview(closeImg_);

    titleLab_ = makeLabel(QStringLiteral("面试翻译"), 20);
    titleLab_->setFont(ui::Font::systemFont(20, ui::FontWeight::black));
    settingLab_ = makeLabel(QStringLiteral("面试设置"), 16);
    equipmentLab_ = makeLabel(QStringLiteral("音源设备"), 14);
    deviceBtn_ = makePopUp(&AiInterviewSetView::deviceChanged);
    autoAnswerLab_ = makeLabel(QStringLiteral("自动作答"), 14);
    autoAnswerBtn_ = makePopUp(&AiInterviewSetView::autoAnswerChanged);
    translateSwitchLab_ = makeLabel(QStringLiteral("是否翻译"), 14);
    translateSwitchBtn_ = makePopUp(&AiInterviewSetView::translateSwitchChanged);
    recognizeLanguageLab_ = makeLabel(QStringLiteral("识别语言"), 14);
    recognizeLanguageBtn_ = makePopUp(&AiInterviewSetView::recognizeLanguageChanged);
    translateLanguageLab_ = makeLabel(QStringLiteral("翻译语言"), 14);
    translateLanguageBtn_ = makePopUp(&AiInterviewSetView::translateLanguageChanged);

    startBtn_ = new CustomButton;
    startBtn_->titleLab()->setStringValue(QStringLiteral("开始面试"));
    startBtn_->titleLab()->setTextColor(ui::Color::white());
    startBtn_->titleLab()->setFont(ui::Font::systemFont(14));
    startBtn_->iconImg()->setHidden(true);
    startBtn_->tagIndex = 5;
    startBtn_->setWantsLayer(true);
    startBtn_->layer()->setBackgroundColor(ui::Color::rgb(1, 0.5, 0));
    startBtn_->layer()->setCornerRadius(20);
    startBtn_->addGestureRecognizer(
        new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { didTapStart(); }));
    bgView_->addSubview(startBtn_);

    ui::snp(closeImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(20);
        make.top().equalToSuperview().offset(10);
        make.right().equalToSuperview().offset(-10);
    });
    ui::snp(titleLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(10);
        make.left().equalToSuperview().offset(40);
    });
    ui::snp(settingLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(titleLab_).bottom()).offset(20);
        make.left().equalToSuperview().offset(40);
    });
    ui::snp(equipmentLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(settingLab_).bottom()).offset(50);
        make.left().equalToSuperview().offset(40);
    });
    ui::snp(translateSwitchLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(equipmentLab_).bottom()).offset(60);
        make.left().equalToSuperview().offset(40);
    });
    // A row: each view right of the previous one, centred on the row's label.
    const auto row = [](ui::TextField* anchor, std::vector<std::pair<ui::View*, double>> items) {
        ui::View* previous = anchor;
        for (auto [view, gap] : items) {
            const bool isMenu = qobject_cast<ui::PopUpButton*>(view) != nullptr;
            const double width = view->property("menuWidth").isValid() ? view->property("menuWidth").toDouble() : 120;
            ui::snp(view).makeConstraints([&](ui::ConstraintMaker& make) {
                make.left().equalTo(ui::snp(previous).right()).offset(gap);
                make.centerY().equalTo(ui::snp(anchor).centerY());
                if (isMenu) {
                    make.width().equalTo(width);
                    make.height().equalTo(40);
                }
            });
            previous = view;
        }
    };
    recognizeLanguageBtn_->setProperty("menuWidth", 160);
    translateLanguageBtn_->setProperty("menuWidth", 160);
    row(equipmentLab_, {{deviceBtn_, 10}, {autoAnswerLab_, 20}, {autoAnswerBtn_, 10}});
    row(translateSwitchLab_, {{translateSwitchBtn_, 10},
                              {recognizeLanguageLab_, 20},
                              {recognizeLanguageBtn_, 10},
                              {translateLanguageLab_, 20},
                              {translateLanguageBtn_, 10}});
    ui::snp(startBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(120);
        make.height().equalTo(40);
        make.centerX().equalToSuperview();
        make.bottom().equalToSuperview().offset(-40);
    });
}

void AiInterviewSetView::loadSettings() {
    VtGlobalOptionManager& options = VtGlobalOptionManager::shared();
    deviceBtn_->addItemsWithTitles(deviceArr);
    deviceBtn_->selectItemAtIndex(1);
    options.setIsMicRelay(true);
    const int audioType = Defaults::shared().get(DefaultsKeys::aiInterViewAudioType());
    if (audioType >= 0 && audioType < deviceBtn_->numberOfItems()) {
        deviceBtn_->selectItemAtIndex(audioType);
        options.setIsMicRelay(audioType != 0);
    }

    autoAnswerBtn_->addItemsWithTitles({QStringLiteral("启用"), QStringLiteral("不启用")});
    autoAnswerBtn_->selectItemAtIndex(startAIModel().antoAnswerType);
    translateSwitchBtn_->addItemsWithTitles({QStringLiteral("是"), QStringLiteral("否")});
    translateSwitchBtn_->selectItemAtIndex(startAIModel().modelType);
    setTranslateLanguageHidden(startAIModel().modelType != 0);

    loadLanguages(1, 4);
    loadLanguages(2, 4);
}

void AiInterviewSetView::loadLanguages(int isOriginal, int type) {
    QPointer<AiInterviewSetView> weak(this);
    network_->request(QStringLiteral("/api/language/getlist"), HTTPMethod::get,
                      {{"type", type}, {"isOriginal", isOriginal}},
                      [weak, isOriginal](FResponseStatus status, std::optional<nlohmann::json> json,
                                         std::optional<QString>) {
                          if (!weak || status != FResponseStatus::success || !json) return;
                          const auto result = json->find("result");
                          if (result == json->end() || !result->is_array()) return;
                          std::vector<LanguageListModel> list;
                          for (const auto& element : *result) list.push_back(LanguageListModel::fromJson(element));
                          if (isOriginal == 1) {
                              weak->recognizeLanguages = std::move(list);
                              weak->reloadRecognizeMenu();
                          } else {
                              weak->translateLanguages = std::move(list);
                              weak->reloadTranslateMenu();
                          }
                      });
}

void AiInterviewSetView::reloadRecognizeMenu() {
    fillStoredLanguageMenu(recognizeLanguageBtn_, recognizeLanguages, DefaultsKeys::aiInterviewRecognizeLanguage(),
                     kDefaultRecognizeName);
}

void AiInterviewSetView::reloadTranslateMenu() {
    fillStoredLanguageMenu(translateLanguageBtn_, translateLanguages, DefaultsKeys::aiInterviewTranslateLanguage(),
                     kDefaultTranslateName);
}

void AiInterviewSetView::setTranslateLanguageHidden(bool hidden) {
    translateLanguageLab_->setHidden(hidden);
    translateLanguageBtn_->setHidden(hidden);
}

void AiInterviewSetView::closeAction() { removeFromSuperview(); }

void AiInterviewSetView::deviceChanged(ui::PopUpButton* sender) {
    const int index = sender->indexOfSelectedItem();
    Defaults::shared().set(DefaultsKeys::aiInterViewAudioType(), index);
    VtGlobalOptionManager::shared().setIsMicRelay(index != 0);
}

void AiInterviewSetView::autoAnswerChanged(ui::PopUpButton* sender) {
    startAIModel().antoAnswerType = sender->indexOfSelectedItem();
    Defaults::shared().set(DefaultsKeys::aiInterviewSetModel<AIInterviewModel>(), startAIModel());
}

void AiInterviewSetView::translateSwitchChanged(ui::PopUpButton* sender) {
    const int index = sender->indexOfSelectedItem();
    startAIModel().modelType = index;
    Defaults::shared().set(DefaultsKeys::aiInterviewSetModel<AIInterviewModel>(), startAIModel());
    setTranslateLanguageHidden(index != 0);
}

void AiInterviewSetView::recognizeLanguageChanged(ui::PopUpButton* sender) {
    const int index = sender->indexOfSelectedItem();
    if (index >= 0 && index < int(recognizeLanguages.size())) {
        Defaults::shared().set(DefaultsKeys::aiInterviewRecognizeLanguage(), recognizeLanguages[size_t(index)]);
    }
}

void AiInterviewSetView::translateLanguageChanged(ui::PopUpButton* sender) {
    const int index = sender->indexOfSelectedItem();
    if (index >= 0 && index < int(translateLanguages.size())) {
        Defaults::shared().set(DefaultsKeys::aiInterviewTranslateLanguage(), translateLanguages[size_t(index)]);
    }
}

void AiInterviewSetView::didTapStart() {
    printLog({QStringLiteral("开始面试，自动作答：%1，是否翻译：%2")
                  .arg(startAIModel().antoAnswerType)
                  .arg(startAIModel().modelType)});
    if (startBlock) startBlock();
    removeFromSuperview();
}
