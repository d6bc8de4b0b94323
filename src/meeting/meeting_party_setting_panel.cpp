#include "meeting/meeting_party_setting_panel.h"

#include "common/color_from_hex.h"
#include "common/global_helpers.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "shell/custom_button.h"

#include <QLineEdit>

#include <algorithm>

ui::Rect meetingCenteredTextRect(const ui::Rect& bounds, double textHeight, double horizontalPadding) {
    const ui::Rect r(bounds.origin.x + horizontalPadding, bounds.origin.y, bounds.size.width - 2 * horizontalPadding,
                     bounds.size.height);
    return ui::Rect(r.origin.x, r.origin.y + std::max(0.0, (r.size.height - textHeight) * 0.5), r.size.width,
                    std::min(textHeight, r.size.height));
}

void applyMeetingCenteredTextField(ui::TextField* field) {
    field->setUsesSingleLineMode(true);
    field->setLineBreakMode(ui::LineBreakMode::byTruncatingTail);
    field->setAlignment(ui::TextAlignment::left);
    field->setEditable(true);
    field->setSelectable(true);
    QLineEdit* editor = field->editor();
    if (!editor)
        return;
    // The editor fills the field; its margins leave exactly the text band,
    // so typing, selecting and the shown text all sit in the same place.
    const ui::Size size = field->bounds().size;
    const ui::Rect band = meetingCenteredTextRect(ui::Rect(0, 0, size.width, size.height), field->font().lineHeight());
    editor->setTextMargins(int(band.origin.x), int(band.origin.y),
                           int(size.width - band.origin.x - band.size.width),
                           int(std::max(0.0, size.height - band.origin.y - band.size.height)));
}

namespace meetingSettingsLook {

ui::TextField* label(const QString& text, double size, bool heavy) {
    auto* field = ui::TextField::labelWithString(text);
    field->setEditable(false);
    field->setBordered(false);
    field->setDrawsBackground(false);
    field->setBackgroundColor(ui::Color::clear());
    field->setFont(ui::Font::systemFont(size, heavy ? ui::FontWeight::black : ui::FontWeight::regular));
    field->setTextColor(kColor333333());
    return field;
}

SettingSelectBtnView* tile(const QString& text, QObject* target, std::function<void()> action) {
    auto* tile = new SettingSelectBtnView;
    tile->titleLab()->setStringValue(text);
    tile->iconImg()->setImage(ui::Image::named(QStringLiteral("settinggou")));
    tile->setWantsLayer(true);
    tile->layer()->setCornerRadius(6);
    tile->addGestureRecognizer(
        new ui::ClickGestureRecognizer(target, [action = std::move(action)](ui::GestureRecognizer*) { action(); }));
    return tile;
}

MeetingIndexedColorView* swatch(int index, const ui::Color& color, QObject* target,
                                std::function<void(ui::GestureRecognizer*)> action) {
    auto* swatch = new MeetingIndexedColorView;
    swatch->colorIndex = index;
    swatch->iconImg()->setImage(ui::Image::named(QStringLiteral("colorgou")));
    swatch->colorV()->setWantsLayer(true);
    swatch->colorV()->layer()->setCornerRadius(5);
    swatch->colorV()->layer()->setBackgroundColor(color);
    swatch->addGestureRecognizer(new ui::ClickGestureRecognizer(target, std::move(action)));
    return swatch;
}

} // namespace meetingSettingsLook

namespace {

// A single-line field whose text band follows its size.
class MeetingCenteredTextField : public ui::TextField {
public:
    void resizeSubviewsWithOldSize(ui::Size oldSize) override {
        ui::TextField::resizeSubviewsWithOldSize(oldSize);
        applyMeetingCenteredTextField(this);
    }
};

ui::TextField* inputField(bool bordered, std::optional<ui::Color> background) {
    auto* field = new MeetingCenteredTextField;
    field->setBordered(bordered);
    field->setBezeled(bordered);
    field->setWantsLayer(true);
    field->layer()->setCornerRadius(6);
    if (background) {
        field->layer()->setBackgroundColor(*background);
        field->setBackgroundColor(*background);
    }
    field->setFont(ui::Font::systemFont(13));
    field->setTextColor(kColor333333());
    applyMeetingCenteredTextField(field);
    return field;
}

CustomButton* saveButton(const QString& text, QObject* target, std::function<void()> action) {
    auto* button = new CustomButton;
    button->setWantsLayer(true);
    button->layer()->setCornerRadius(8);
    button->layer()->setBackgroundColor(ui::Color::rgb(15 / 255.0, 180 / 255.0, 132 / 255.0, 0.65));
    button->iconImg()->setHidden(true);
    button->titleLab()->setStringValue(text);
    button->titleLab()->setFont(ui::Font::systemFont(13));
    button->titleLab()->setTextColor(ui::Color::white());
    button->addGestureRecognizer(
        new ui::ClickGestureRecognizer(target, [action = std::move(action)](ui::GestureRecognizer*) { action(); }));
    return button;
}

} // namespace

MeetingPartySettingPanel::MeetingPartySettingPanel() : ui::View(ui::Rect()) {
    using namespace meetingSettingsLook;
    speakerTitleLab_ = label(QStringLiteral("发言人"));
    speakerField_ = inputField(false, colorFromHexString(QStringLiteral("#E8F3ED"), 1.0).value_or(ui::Color::clear()));
    saveSpeakerBtn_ = saveButton(QStringLiteral("保存发言人"), this, [this] { saveSpeaker(); });
    fontSizeTitleLab_ = label(QStringLiteral("字体大小"));
    fontSizeField_ = inputField(true, std::nullopt);
    saveFontSizeBtn_ = saveButton(QStringLiteral("保存大小"), this, [this] { saveFontSize(); });
    displayTitleLab_ = label(QStringLiteral("字幕显示"));
    sourceOnlyBtn_ = tile(QStringLiteral("仅显示原文"), this, [this] { selectSourceOnly(); });
    translationOnlyBtn_ = tile(QStringLiteral("仅显示译文"), this, [this] { selectTranslationOnly(); });
    bilingualBtn_ = tile(QStringLiteral("双语字幕"), this, [this] { selectBilingual(); });
    for (auto* t : {sourceOnlyBtn_, translationOnlyBtn_, bilingualBtn_})
        t->titleLab()->setFont(ui::Font::systemFont(12));
    originalColorTitleLab_ = label(QStringLiteral("原文颜色"));
    translationColorTitleLab_ = label(QStringLiteral("译文颜色"));

    for (ui::View* view : std::initializer_list<ui::View*>{
             speakerTitleLab_, speakerField_, saveSpeakerBtn_, fontSizeTitleLab_, fontSizeField_, saveFontSizeBtn_,
             displayTitleLab_, sourceOnlyBtn_, translationOnlyBtn_, bilingualBtn_, originalColorTitleLab_,
             translationColorTitleLab_})
        addSubview(view);

    ui::snp(speakerTitleLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().left().equalToSuperview();
    });
    ui::snp(speakerField_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(147);
        make.height().equalTo(32);
        make.left().equalToSuperview();
        make.top().equalTo(ui::snp(speakerTitleLab_).bottom()).offset(6);
    });
    ui::snp(saveSpeakerBtn_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(100);
        make.height().equalTo(32);
        make.left().equalTo(ui::snp(speakerField_).right()).offset(8);
        make.centerY().equalTo(speakerField_);
    });
    ui::snp(fontSizeTitleLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalToSuperview();
        make.top().equalTo(ui::snp(speakerField_).bottom()).offset(8);
    });
    ui::snp(fontSizeField_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(147);
        make.height().equalTo(32);
        make.left().equalToSuperview();
        make.top().equalTo(ui::snp(fontSizeTitleLab_).bottom()).offset(6);
    });
    ui::snp(saveFontSizeBtn_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(100);
        make.height().equalTo(32);
        make.left().equalTo(ui::snp(fontSizeField_).right()).offset(8);
        make.centerY().equalTo(fontSizeField_);
    });
    ui::snp(displayTitleLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalToSuperview();
        make.top().equalTo(ui::snp(fontSizeField_).bottom()).offset(8);
    });
    ui::snp(sourceOnlyBtn_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(78);
        make.height().equalTo(32);
        make.left().equalToSuperview();
        make.top().equalTo(ui::snp(displayTitleLab_).bottom()).offset(6);
    });
    ui::snp(translationOnlyBtn_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(78);
        make.height().equalTo(32);
        make.left().equalTo(ui::snp(sourceOnlyBtn_).right()).offset(5);
        make.centerY().equalTo(sourceOnlyBtn_);
    });
    ui::snp(bilingualBtn_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(78);
        make.height().equalTo(32);
        make.left().equalTo(ui::snp(translationOnlyBtn_).right()).offset(5);
        make.centerY().equalTo(sourceOnlyBtn_);
    });
    ui::snp(originalColorTitleLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalToSuperview();
        make.top().equalTo(ui::snp(sourceOnlyBtn_).bottom()).offset(8);
    });
    buildColorRow(originalColorTitleLab_, originalColorViews, &MeetingPartySettingPanel::selectOriginalColor);
    ui::snp(translationColorTitleLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalToSuperview();
        make.top().equalTo(ui::snp(originalColorTitleLab_).bottom()).offset(52);
    });
    buildColorRow(translationColorTitleLab_, translationColorViews, &MeetingPartySettingPanel::selectTranslationColor);
}

void MeetingPartySettingPanel::buildColorRow(ui::TextField* title, std::vector<MeetingIndexedColorView*>& list,
                                             void (MeetingPartySettingPanel::*action)(ui::GestureRecognizer*)) {
    ui::View* previous = nullptr;
    for (int i = 0; i < colors.size(); ++i) {
        auto* swatch = meetingSettingsLook::swatch(
            i, colorFromHexString(colors[i], 1.0).value_or(ui::Color::clear()), this,
            [this, action](ui::GestureRecognizer* recognizer) { (this->*action)(recognizer); });
        addSubview(swatch);
        ui::snp(swatch).makeConstraints([title, previous](ui::ConstraintMaker& make) {
            make.top().equalTo(ui::snp(title).bottom()).offset(5);
            if (previous)
                make.left().equalTo(ui::snp(previous).right()).offset(5);
            else
                make.left().equalToSuperview();
            make.width().equalTo(45);
            make.height().equalTo(40);
        });
        swatch->setColorHeight(30);
        list.push_back(swatch);
        previous = swatch;
    }
}

void MeetingPartySettingPanel::configure(const MeetingPartySettings& settings) {
    speakerField_->setStringValue(settings.speakerName);
    fontSizeField_->setStringValue(QString::number(settings.fontSize));
    sourceOnlyBtn_->setIsSelect(settings.displayMode == MeetingSubtitleDisplayMode::sourceOnly);
    translationOnlyBtn_->setIsSelect(settings.displayMode == MeetingSubtitleDisplayMode::translationOnly);
    bilingualBtn_->setIsSelect(settings.displayMode == MeetingSubtitleDisplayMode::bilingual);
    auto mark = [this](std::vector<MeetingIndexedColorView*>& row, const QString& chosen) {
        for (size_t i = 0; i < row.size(); ++i) {
            row[i]->isSelect = colors[static_cast<int>(i)] == chosen; // letter case counts
            row[i]->iconImg()->setHidden(!row[i]->isSelect);
        }
    };
    mark(originalColorViews, settings.originalTextColor);
    mark(translationColorViews, settings.translationTextColor);
}

void MeetingPartySettingPanel::saveSpeaker() {
    if (onSaveSpeaker)
        onSaveSpeaker(speakerField_->stringValue());
}

void MeetingPartySettingPanel::saveFontSize() {
    if (onSaveFontSize)
        onSaveFontSize(fontSizeField_->stringValue());
}

void MeetingPartySettingPanel::selectSourceOnly() {
    if (onDisplayModeSelected)
        onDisplayModeSelected(MeetingSubtitleDisplayMode::sourceOnly);
}

void MeetingPartySettingPanel::selectTranslationOnly() {
    if (onDisplayModeSelected)
        onDisplayModeSelected(MeetingSubtitleDisplayMode::translationOnly);
}

void MeetingPartySettingPanel::selectBilingual() {
    if (onDisplayModeSelected)
        onDisplayModeSelected(MeetingSubtitleDisplayMode::bilingual);
}

void MeetingPartySettingPanel::selectOriginalColor(ui::GestureRecognizer* recognizer) {
    auto* swatch = recognizer ? qobject_cast<MeetingIndexedColorView*>(recognizer->view()) : nullptr;
    if (swatch && swatch->colorIndex >= 0 && swatch->colorIndex < colors.size() && onOriginalColorSelected)
        onOriginalColorSelected(colors[swatch->colorIndex]);
}

void MeetingPartySettingPanel::selectTranslationColor(ui::GestureRecognizer* recognizer) {
    auto* swatch = recognizer ? qobject_cast<MeetingIndexedColorView*>(recognizer->view()) : nullptr;
    if (swatch && swatch->colorIndex >= 0 && swatch->colorIndex < colors.size() && onTranslationColorSelected)
        onTranslationColorSelected(colors[swatch->colorIndex]);
}
