#include "ai/ai_interview_cell_mac.h"

#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/text_field.h"

#include <algorithm>

namespace {

ui::TextField* makeLabel() {
    auto* label = ui::TextField::wrappingLabelWithString(QString());
    label->setFont(ui::Font::systemFont(15));
    label->setTextColor(ui::Color::white());
    label->setEditable(false);
    label->setBordered(false);
    label->setDrawsBackground(false);
    label->setBackgroundColor(ui::Color::clear());
    return label;
}

ui::AttributedString numbered(const QString& prefix, const QString& text, double fontSize) {
    ui::AttributedString styled(prefix + text);
    const ui::Font font = ui::Font::systemFont(fontSize);
    ui::TextAttributes accent;
    accent.foregroundColor = aiInterviewAccentColor();
    accent.font = font;
    styled.addAttributes(accent, 0, int(prefix.size()));
    ui::TextAttributes rest;
    rest.font = font;
    styled.addAttributes(rest, int(prefix.size()), int(text.size()));
    return styled;
}

void showNumbered(ui::TextField* label, const QString& prefix, const QString& text, int fontSize) {
    label->setAttributedStringValue(numbered(prefix, text, fontSize));
    label->setFont(ui::Font::systemFont(fontSize));
}

}  // namespace

ui::Color aiInterviewAccentColor() { return ui::Color::rgb(25 / 255.0, 207 / 255.0, 174 / 255.0); }

ui::AttributedString questionText(const VtTranslationHistoryDetailsModel& model) {
    return numbered(QString::number(model.index) + QLatin1Char(':'), model.sourceText, model.font);
}

ui::AttributedString translationText(const VtTranslationHistoryDetailsModel& model) {
    ui::TextAttributes attributes;
    attributes.font = ui::Font::systemFont(model.font);
    return ui::AttributedString(model.resultText, attributes);
}

ui::AttributedString answerText(int index, const QString& text, int fontSize) {
    return numbered(QString::number(index + 1) + QLatin1Char(':'), text, fontSize);
}

AiInterviewCellMac::AiInterviewCellMac(const ui::Rect& frame)
    : ui::TableCellView(frame), sourceLab_(makeLabel()), resultLab_(makeLabel()) {
    addSubview(sourceLab_);
    addSubview(resultLab_);
    ui::snp(sourceLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.leading().equalToSuperview().offset(11);
        make.trailing().equalToSuperview().offset(-11);
        make.top().equalToSuperview().offset(4);
    });
    resultLab_->setHidden(true);
}

void AiInterviewCellMac::setNumberedText(const QString& prefix, const QString& text, int fontSize) {
    showNumbered(sourceLab_, prefix, text, fontSize);
}

void AiInterviewCellMac::setModel(const std::optional<VtTranslationHistoryDetailsModel>& model) {
    if (!model) return;
    model_ = model;
    setNumberedText(QString::number(model->index) + QLatin1Char(':'), model->sourceText, model->font);
    resultLab_->setStringValue(model->resultText);
    resultLab_->setFont(ui::Font::systemFont(model->font));
    if (!model->resultText.isEmpty()) {
        ui::snp(sourceLab_).remakeConstraints([](ui::ConstraintMaker& make) {
            make.leading().equalToSuperview().offset(11);
            make.trailing().equalToSuperview().offset(-11);
            make.top().equalToSuperview().offset(4);
        });
        ui::snp(resultLab_).remakeConstraints([this](ui::ConstraintMaker& make) {
            make.leading().equalToSuperview().offset(11);
            make.trailing().equalToSuperview().offset(-11);
            make.top().equalTo(ui::snp(sourceLab_).bottom()).offset(4);
            make.bottom().equalToSuperview().offset(-8);
        });
        resultLab_->setHidden(false);
    } else {
        ui::snp(resultLab_).removeConstraints();
        resultLab_->setHidden(true);
        ui::snp(sourceLab_).remakeConstraints([](ui::ConstraintMaker& make) {
            make.leading().equalToSuperview().offset(11);
            make.trailing().equalToSuperview().offset(-11);
            make.top().equalToSuperview().offset(4);
            make.bottom().equalToSuperview().offset(-4);
        });
    }
}

AiInterviewAiCellMac::AiInterviewAiCellMac(const ui::Rect& frame)
    : ui::TableCellView(frame), sourceLab_(makeLabel()) {
    addSubview(sourceLab_);
    // 11 points from the sides, 4 from top and bottom. Placed by its frame,
    // not by constraints: a streamed piece then re-lays this label alone,
    // without a constraint pass measuring every wrapping label in the window.
    sourceLab_->setFrame(labelFrame());
    sourceLab_->setAutoresizingMask(ui::AutoresizingMask::width | ui::AutoresizingMask::height);
}

ui::Rect AiInterviewAiCellMac::labelFrame() const {
    const ui::Size size = bounds().size;
    return ui::Rect(11, 4, std::max(0.0, size.width - 22), std::max(0.0, size.height - 8));
}

void AiInterviewAiCellMac::resizeSubviewsWithOldSize(ui::Size oldSize) {
    ui::TableCellView::resizeSubviewsWithOldSize(oldSize);
    // From a zero size the margins cannot be kept by resizing: place anew.
    sourceLab_->setFrame(labelFrame());
}

void AiInterviewAiCellMac::setNumberedText(const QString& prefix, const QString& text, int fontSize) {
    // A row reloaded for the piece it already shows keeps its label as it is.
    if (shown_ && shown_->prefix == prefix && shown_->text == text && shown_->fontSize == fontSize) return;
    showNumbered(sourceLab_, prefix, text, fontSize);
    shown_ = Shown{prefix, text, fontSize};
}
