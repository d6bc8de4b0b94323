#include "interpret/translate_cell.h"

#include "api/vt_global_option_manager.h"
#include "common/color_from_hex.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "shell/plain_print.h"

namespace {

constexpr double kLabelFontSize = 14;
constexpr double kGapBetweenLines = 5;
constexpr double kBottomMarginTwoLines = 15;
constexpr double kBottomMarginOneLine = 10;

ui::TextField* makeLabel(std::optional<ui::Color> color) {
    ui::TextField* label = ui::TextField::wrappingLabelWithString(QString());
    label->setEditable(false);
    label->setBordered(false);
    label->setBezeled(false);
    label->setFont(ui::Font::systemFont(kLabelFontSize));
    label->setDrawsBackground(false);
    label->setBackgroundColor(ui::Color::clear());
    label->setMaximumNumberOfLines(0);
    label->setTextColor(color);
    return label;
}

} // namespace

TranslateCellBase::TranslateCellBase(const QString& identifier, std::optional<ui::Color> textColor, bool hasTarget)
    : ui::TableCellView(ui::Rect{}) {
    setIdentifier(identifier);
    sourceLab_ = makeLabel(textColor);
    addSubview(sourceLab_);
    setTextField(sourceLab_);
    if (hasTarget) {
        targetLab_ = makeLabel(textColor);
        addSubview(targetLab_);
        ui::snp(sourceLab_).makeConstraints([](ui::ConstraintMaker& make) {
            make.left().top().right().equalToSuperview();
        });
        ui::snp(targetLab_).makeConstraints([this](ui::ConstraintMaker& make) {
            make.left().right().equalToSuperview();
            make.top().equalTo(ui::snp(sourceLab_).bottom()).offset(kGapBetweenLines);
            make.bottom().equalToSuperview().offset(-kBottomMarginTwoLines);
        });
    } else {
        ui::snp(sourceLab_).makeConstraints([](ui::ConstraintMaker& make) {
            make.left().top().right().equalToSuperview();
            make.bottom().equalToSuperview().offset(-kBottomMarginOneLine);
        });
    }
}

void TranslateCellBase::setModel(const VtTranslationHistoryDetailsModel& model) {
    model_ = model;
    applyModel(*model_);
}

void TranslateCellBase::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void TranslateCellBase::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
void TranslateCellBase::bgTap() { plainPrint({"111"}); }

TranslateCell::TranslateCell() : TranslateCellBase(reuseIdentifier, ui::Color::white(), true) {}

TranslateCell::Style TranslateCell::currentStyle() {
    const VtGlobalOptionManager& options = VtGlobalOptionManager::shared();
    return {options.fontSize(), options.isShowBilingual(), options.originalTextColor(),
            options.translationTextColor()};
}

void TranslateCell::applyStyle(const Style& style) {
    const ui::Font font = ui::Font::systemFont(style.fontSize);
    sourceLab()->setFont(font);
    targetLab()->setFont(font);
    // A colour text that does not parse clears the label's colour.
    sourceLab()->setTextColor(colorFromHexString(style.originalTextColor, 1.0));
    targetLab()->setTextColor(colorFromHexString(style.translationTextColor, 1.0));
    // Hiding keeps the constraints: a hidden line keeps its place and height,
    // so rows do not jump when the choice changes.
    sourceLab()->setHidden(style.isShowBilingual == 0);
    targetLab()->setHidden(style.isShowBilingual == 1);
}

void TranslateCell::applyModel(const VtTranslationHistoryDetailsModel& model) {
    sourceLab()->setStringValue(model.sourceText);
    targetLab()->setStringValue(model.resultText);
    applyStyle(currentStyle());
}

TranslateEjCell::TranslateEjCell() : TranslateCellBase(reuseIdentifier, colorFromHex(0x333333, 1.0), true) {}

void TranslateEjCell::applyModel(const VtTranslationHistoryDetailsModel& model) {
    sourceLab()->setStringValue(model.sourceText);
    targetLab()->setStringValue(model.resultText);
}

TranslateSbCell::TranslateSbCell() : TranslateCellBase(reuseIdentifier, ui::Color::black(), false) {}

void TranslateSbCell::applyModel(const VtTranslationHistoryDetailsModel&) {}

HistoryTranslateCell::HistoryTranslateCell() : TranslateCellBase(reuseIdentifier, ui::Color::white(), true) {}

void HistoryTranslateCell::applyModel(const VtTranslationHistoryDetailsModel& model) {
    sourceLab()->setStringValue(model.sourceText);
    targetLab()->setStringValue(model.resultText);
    const ui::Font font = ui::Font::systemFont(kLabelFontSize);
    const std::optional<ui::Color> grey = colorFromHexString(QStringLiteral("#333333"), 1.0);
    for (ui::TextField* label : {sourceLab(), targetLab()}) {
        label->setFont(font);
        label->setTextColor(grey);
        label->setHidden(false);
    }
}
