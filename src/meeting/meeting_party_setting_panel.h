#pragma once

#include "api/meeting_settings_model.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"
#include "shell/setting_select_btn_view.h"
#include "shell/setting_select_color_view.h"

#include <QStringList>

#include <functional>
#include <vector>

class CustomButton;

// A colour swatch that knows the position of its colour in the row's table.
class MeetingIndexedColorView : public SettingSelectColorView {
    Q_OBJECT
public:
    explicit MeetingIndexedColorView(const ui::Rect& frame = {}) : SettingSelectColorView(frame) {}
    int colorIndex = 0;
};

// Where a single-line field draws and edits its text: 8 points in from each
// side, vertically centred on the text's height when the field is taller,
// from the top and cut to the field when it is lower.
ui::Rect meetingCenteredTextRect(const ui::Rect& bounds, double textHeight, double horizontalPadding = 8);
// Gives an editable field that padding and centring, on one line with its end
// cut by an ellipsis when it does not fit.
void applyMeetingCenteredTextField(ui::TextField* field);

// One column of the meeting settings window: one party's speaker name, font
// size, display mode and the two text colours. It stores nothing and marks
// nothing by itself: it reports each action through a callback and shows
// what its owner hands back through configure().
class MeetingPartySettingPanel : public ui::View {
    Q_OBJECT
public:
    MeetingPartySettingPanel();

    std::function<void(const QString&)> onSaveSpeaker;
    std::function<void(const QString&)> onSaveFontSize;
    std::function<void(MeetingSubtitleDisplayMode)> onDisplayModeSelected;
    std::function<void(const QString&)> onOriginalColorSelected;
    std::function<void(const QString&)> onTranslationColorSelected;

    const QStringList colors{"#DEDEDE", "#77B971", "#E9C686", "#6CBAF6", "#785FE2"};
    std::vector<MeetingIndexedColorView*> originalColorViews;
    std::vector<MeetingIndexedColorView*> translationColorViews;

    ui::TextField* speakerTitleLab() const { return speakerTitleLab_; }
    ui::TextField* fontSizeTitleLab() const { return fontSizeTitleLab_; }
    ui::TextField* displayTitleLab() const { return displayTitleLab_; }
    ui::TextField* originalColorTitleLab() const { return originalColorTitleLab_; }
    ui::TextField* translationColorTitleLab() const { return translationColorTitleLab_; }
    ui::TextField* speakerField() const { return speakerField_; }
    ui::TextField* fontSizeField() const { return fontSizeField_; }
    CustomButton* saveSpeakerBtn() const { return saveSpeakerBtn_; }
    CustomButton* saveFontSizeBtn() const { return saveFontSizeBtn_; }
    SettingSelectBtnView* sourceOnlyBtn() const { return sourceOnlyBtn_; }
    SettingSelectBtnView* translationOnlyBtn() const { return translationOnlyBtn_; }
    SettingSelectBtnView* bilingualBtn() const { return bilingualBtn_; }

    void configure(const MeetingPartySettings& settings);

    void saveSpeaker();
    void saveFontSize();
    void selectSourceOnly();
    void selectTranslationOnly();
    void selectBilingual();
    void selectOriginalColor(ui::GestureRecognizer* recognizer);
    void selectTranslationColor(ui::GestureRecognizer* recognizer);

private:
    void buildColorRow(ui::TextField* title, std::vector<MeetingIndexedColorView*>& list,
                       void (MeetingPartySettingPanel::*action)(ui::GestureRecognizer*));

    ui::TextField* speakerTitleLab_;
    ui::TextField* speakerField_;
    CustomButton* saveSpeakerBtn_;
    ui::TextField* fontSizeTitleLab_;
    ui::TextField* fontSizeField_;
    CustomButton* saveFontSizeBtn_;
    ui::TextField* displayTitleLab_;
    SettingSelectBtnView* sourceOnlyBtn_;
    SettingSelectBtnView* translationOnlyBtn_;
    SettingSelectBtnView* bilingualBtn_;
    ui::TextField* originalColorTitleLab_;
    ui::TextField* translationColorTitleLab_;
};

// Shared make-up of the meeting settings' labels, tiles and swatches.
namespace meetingSettingsLook {
ui::TextField* label(const QString& text, double size = 12, bool heavy = false);
SettingSelectBtnView* tile(const QString& text, QObject* target, std::function<void()> action);
MeetingIndexedColorView* swatch(int index, const ui::Color& color, QObject* target,
                                std::function<void(ui::GestureRecognizer*)> action);
} // namespace meetingSettingsLook
