#pragma once

#include "ai/ai_interview_model.h"
#include "api/language_list_model.h"
#include "platform/appkit/view.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class CustomButton;
class FNetworkTool;
class OverlayView;
namespace ui {
class ImageView;
class PopUpButton;
class TextField;
}  // namespace ui

// The settings panel laid over the home window's content before an
// interview: audio source, answer mode, translation switch and the two
// languages. Every choice is stored the moment it is made; "开始面试" runs
// startBlock and removes the panel.
class AiInterviewSetView : public ui::View {
    Q_OBJECT
public:
    // `network`: the REST client for the language lists (the shared one
    // unless a test gives its own).
    explicit AiInterviewSetView(const ui::Rect& frame = {}, FNetworkTool* network = nullptr);

    // The interview's choices, made on first use from the stored model.
    AIInterviewModel& startAIModel();

    std::function<void()> startBlock;
    const QStringList deviceArr = {QStringLiteral("系统"), QStringLiteral("麦克风")};
    std::vector<LanguageListModel> recognizeLanguages;
    std::vector<LanguageListModel> translateLanguages;

    // Actions (the control as sender).
    void closeAction();
    void deviceChanged(ui::PopUpButton* sender);
    void autoAnswerChanged(ui::PopUpButton* sender);
    void translateSwitchChanged(ui::PopUpButton* sender);
    void recognizeLanguageChanged(ui::PopUpButton* sender);
    void translateLanguageChanged(ui::PopUpButton* sender);
    void didTapStart();

    void loadLanguages(int isOriginal, int type);

    // Views, for the owner's tests and grabs.
    OverlayView* sharedView() const { return sharedView_; }
    ui::View* bgView() const { return bgView_; }
    ui::ImageView* closeImg() const { return closeImg_; }
    ui::PopUpButton* deviceBtn() const { return deviceBtn_; }
    ui::PopUpButton* autoAnswerBtn() const { return autoAnswerBtn_; }
    ui::PopUpButton* translateSwitchBtn() const { return translateSwitchBtn_; }
    ui::PopUpButton* recognizeLanguageBtn() const { return recognizeLanguageBtn_; }
    ui::PopUpButton* translateLanguageBtn() const { return translateLanguageBtn_; }
    ui::TextField* translateLanguageLab() const { return translateLanguageLab_; }
    CustomButton* startBtn() const { return startBtn_; }

private:
    void setupUI();
    void loadSettings();
    void reloadRecognizeMenu();
    void reloadTranslateMenu();
    void setTranslateLanguageHidden(bool hidden);
    ui::TextField* makeLabel(const QString& text, double size);
    ui::PopUpButton* makePopUp(void (AiInterviewSetView::*action)(ui::PopUpButton*));

    std::optional<AIInterviewModel> startAIModel_;
    FNetworkTool* network_;
    OverlayView* sharedView_ = nullptr;
    ui::ImageView* closeImg_ = nullptr;
    ui::View* bgView_ = nullptr;
    ui::TextField* titleLab_ = nullptr;
    ui::TextField* settingLab_ = nullptr;
    ui::TextField* equipmentLab_ = nullptr;
    ui::PopUpButton* deviceBtn_ = nullptr;
    ui::TextField* autoAnswerLab_ = nullptr;
    ui::PopUpButton* autoAnswerBtn_ = nullptr;
    ui::TextField* translateSwitchLab_ = nullptr;
    ui::PopUpButton* translateSwitchBtn_ = nullptr;
    ui::TextField* recognizeLanguageLab_ = nullptr;
    ui::PopUpButton* recognizeLanguageBtn_ = nullptr;
    ui::TextField* translateLanguageLab_ = nullptr;
    ui::PopUpButton* translateLanguageBtn_ = nullptr;
    CustomButton* startBtn_ = nullptr;
};
