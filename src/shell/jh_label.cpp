#include "shell/jh_label.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>
#include <QVariantList>
#include <cmath>

#include "platform/appkit/graphics_context.h"

namespace {

// The archive's numbers for alignments: left 0, right 1, centre 2, justified 3, natural 4.
int alignmentCode(ui::TextAlignment alignment) {
    switch (alignment) {
    case ui::TextAlignment::left: return 0;
    case ui::TextAlignment::right: return 1;
    case ui::TextAlignment::center: return 2;
    case ui::TextAlignment::justified: return 3;
    case ui::TextAlignment::natural: return 4;
    }
    return 0;
}

ui::TextAlignment alignmentFromCode(int code) {
    switch (code) {
    case 1: return ui::TextAlignment::right;
    case 2: return ui::TextAlignment::center;
    case 3: return ui::TextAlignment::justified;
    case 4: return ui::TextAlignment::natural;
    default: return ui::TextAlignment::left;
    }
}

QVariant colorValue(const ui::Color& color) { return QVariant::fromValue(color.toQt()); }

std::optional<ui::Color> colorFrom(const QVariant& value) {
    if (!value.canConvert<QColor>() || value.typeId() != QMetaType::QColor)
        return std::nullopt;
    return ui::Color::fromQt(value.value<QColor>());
}

std::optional<ui::Font> fontFrom(const QVariant& value) {
    QFont font;
    if (value.typeId() != QMetaType::QString || !font.fromString(value.toString()))
        return std::nullopt;
    return ui::Font(font);
}

// Runs of an attributed string with the attributes a label shows: font and colours.
QVariantList encodeRuns(const ui::AttributedString& text) {
    QVariantList runs;
    for (const auto& run : text.runs()) {
        QVariantMap entry{{"text", text.string().mid(run.location, run.length)}};
        if (run.attributes.font)
            entry["font"] = run.attributes.font->toQt().toString();
        if (run.attributes.foregroundColor)
            entry["foregroundColor"] = colorValue(*run.attributes.foregroundColor);
        if (run.attributes.backgroundColor)
            entry["backgroundColor"] = colorValue(*run.attributes.backgroundColor);
        runs << entry;
    }
    return runs;
}

ui::AttributedString decodeRuns(const QVariantList& runs) {
    ui::AttributedString text;
    for (const QVariant& value : runs) {
        const QVariantMap entry = value.toMap();
        ui::TextAttributes attributes;
        attributes.font = fontFrom(entry.value("font"));
        attributes.foregroundColor = colorFrom(entry.value("foregroundColor"));
        attributes.backgroundColor = colorFrom(entry.value("backgroundColor"));
        text.append(entry.value("text").toString(), attributes);
    }
    return text;
}

Qt::TextElideMode elideMode(ui::LineBreakMode mode) {
    switch (mode) {
    case ui::LineBreakMode::byTruncatingHead: return Qt::ElideLeft;
    case ui::LineBreakMode::byTruncatingMiddle: return Qt::ElideMiddle;
    case ui::LineBreakMode::byTruncatingTail: return Qt::ElideRight;
    default: return Qt::ElideNone;
    }
}

}  // namespace

JHLabel::JHLabel(const ui::Rect& frame)
    : ui::View(frame), font_(defaultFont()), textColor_(defaultTextColor()), backgroundColor_(defaultBackgroundColor()) {}

ui::Font JHLabel::defaultFont() { return ui::Font::systemFont(12); }

ui::Color JHLabel::defaultTextColor() { return ui::Color::black(); }

// The light window background.
ui::Color JHLabel::defaultBackgroundColor() { return ui::Color::grey(236.0 / 255.0); }

void JHLabel::setText(std::optional<QString> text) {
    text_ = std::move(text);
    attributedText_.reset();
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void JHLabel::setAttributedText(std::optional<ui::AttributedString> text) {
    text_.reset();
    attributedText_ = std::move(text);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void JHLabel::setFont(std::optional<ui::Font> font) {
    font_ = font.value_or(defaultFont());
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void JHLabel::setTextColor(std::optional<ui::Color> color) {
    textColor_ = color.value_or(defaultTextColor());
    setNeedsDisplay();
}

void JHLabel::setBackgroundColor(std::optional<ui::Color> color) {
    backgroundColor_ = color.value_or(defaultBackgroundColor());
    setNeedsDisplay();
}

void JHLabel::setTextAlignment(ui::TextAlignment alignment) {
    textAlignment_ = alignment;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void JHLabel::setLineBreakMode(ui::LineBreakMode mode) {
    lineBreakMode_ = mode;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void JHLabel::invalidateIntrinsicContentSize() {
    drawingRect_.reset();
    ui::View::invalidateIntrinsicContentSize();
}

ui::Rect JHLabel::drawingRect() const {
    if (drawingRect_)
        return *drawingRect_;
    const bool wraps = numberOfLines_ == 0;
    const double width = wraps ? preferredMaxLayoutWidth_ : 0;
    ui::Rect measured;
    if (text_) {
        const QFontMetricsF metrics(font_.toQt());
        if (wraps) {
            measured = font_.boundingRect(*text_, {width, 0});
        } else {
            // One line whose origin is the baseline: the descent lies below it.
            measured = ui::Rect(0, -metrics.descent(), metrics.horizontalAdvance(*text_), metrics.lineSpacing());
        }
    } else if (attributedText_) {
        const ui::Size size = attributedText_->boundingSize(font_, width);
        const double descent = wraps ? 0 : QFontMetricsF(font_.toQt()).descent();
        measured = ui::Rect(0, -descent, size.width, size.height);
    } else {
        return {};  // nothing to measure: nothing is cached either
    }
    drawingRect_ = ui::Rect(std::ceil(-measured.origin.x) + 0.0, std::ceil(-measured.origin.y) + 0.0,
                            std::ceil(measured.size.width), std::ceil(measured.size.height));
    return *drawingRect_;
}

ui::Size JHLabel::intrinsicContentSize() const { return drawingRect().size; }

double JHLabel::baselineOffsetFromBottom() const { return drawingRect().origin.y; }

void JHLabel::draw(ui::GraphicsContext& context, const ui::Rect&) {
    QPainter* painter = context.painter();
    const QRectF box(0, 0, frame().size.width, frame().size.height);
    painter->fillRect(box, backgroundColor_.toQt());
    if (!text_ && !attributedText_)
        return;
    const ui::Rect measured = drawingRect();
    const bool wraps = numberOfLines_ == 0;
    // One line sits on the bottom edge (its baseline at the measured origin);
    // wrapped text hangs from the top.
    const double top = wraps ? 0 : box.height() - measured.size.height;
    const QRectF area(measured.origin.x, top, box.width() - measured.origin.x, box.height() - top);

    painter->save();
    painter->setClipRect(box);
    if (text_) {
        painter->setFont(font_.toQt());
        painter->setPen(textColor_.toQt());
        QTextOption option(ui::qtAlignment(textAlignment_) | Qt::AlignTop);
        option.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        QString shown = *text_;
        if (!wraps && elideMode(lineBreakMode_) != Qt::ElideNone)
            shown = QFontMetricsF(font_.toQt()).elidedText(shown, elideMode(lineBreakMode_), area.width());
        painter->drawText(area, shown, option);
    } else {
        auto document = attributedText_->document(font_, textColor_, textAlignment_, wraps ? area.width() : -1);
        painter->translate(area.topLeft());
        document->drawContents(painter, QRectF(0, 0, area.width(), area.height()));
    }
    painter->restore();
}

void JHLabel::encodeWithCoder(QVariantMap& coder) const {
    if (text_)
        coder["text"] = *text_;
    else if (attributedText_)
        coder["attributedText"] = encodeRuns(*attributedText_);
    coder["font"] = font_.toQt().toString();
    coder["textColor"] = colorValue(textColor_);
    coder["backgroundColor"] = colorValue(backgroundColor_);
    coder["numberOfLines"] = numberOfLines_;
    coder["textAlignment"] = alignmentCode(textAlignment_);
    coder["lineBreakMode"] = static_cast<unsigned>(lineBreakMode_);
    coder["preferredMaxLayoutWidth"] = preferredMaxLayoutWidth_;
}

JHLabel* JHLabel::initWithCoder(const QVariantMap& coder) {
    auto* label = new JHLabel();
    if (coder.contains("text"))
        label->setText(coder.value("text").toString());
    else if (coder.contains("attributedText"))
        label->setAttributedText(decodeRuns(coder.value("attributedText").toList()));
    label->setFont(fontFrom(coder.value("font")));
    label->setTextColor(colorFrom(coder.value("textColor")));
    label->setBackgroundColor(colorFrom(coder.value("backgroundColor")));
    label->numberOfLines_ = coder.contains("numberOfLines") ? coder.value("numberOfLines").toInt() : 1;
    label->textAlignment_ =
        coder.contains("textAlignment") ? alignmentFromCode(coder.value("textAlignment").toInt()) : ui::TextAlignment::left;
    const unsigned mode = coder.value("lineBreakMode", 4u).toUInt();
    label->lineBreakMode_ = mode <= 5 ? static_cast<ui::LineBreakMode>(mode) : ui::LineBreakMode::byTruncatingTail;
    label->preferredMaxLayoutWidth_ = coder.value("preferredMaxLayoutWidth", 0.0).toDouble();
    label->invalidateIntrinsicContentSize();
    return label;
}
