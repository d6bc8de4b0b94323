#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

#include "platform/appkit/attributed_string.h"
#include "platform/appkit/color.h"
#include "platform/appkit/font.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

// A label that draws its own text, plain (with its own font, colours,
// alignment and line-break mode) or attributed, and reports its size from the
// text so that constraint layout can size it. It draws one line, or with
// numberOfLines 0 as many lines as the text needs within
// preferredMaxLayoutWidth (0: no limit). The measured size is cached until
// invalidateIntrinsicContentSize().
class JHLabel : public ui::View {
    Q_OBJECT
public:
    explicit JHLabel(const ui::Rect& frame = {});

    static ui::Font defaultFont();
    static ui::Color defaultTextColor();
    static ui::Color defaultBackgroundColor();

    // Setting the text drops the attributed text and the other way round.
    const std::optional<QString>& text() const { return text_; }
    void setText(std::optional<QString> text);
    const std::optional<ui::AttributedString>& attributedText() const { return attributedText_; }
    void setAttributedText(std::optional<ui::AttributedString> text);

    // None restores the default.
    const ui::Font& font() const { return font_; }
    void setFont(std::optional<ui::Font> font);
    const ui::Color& textColor() const { return textColor_; }
    void setTextColor(std::optional<ui::Color> color);
    const ui::Color& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<ui::Color> color);

    ui::TextAlignment textAlignment() const { return textAlignment_; }
    void setTextAlignment(ui::TextAlignment alignment);
    ui::LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(ui::LineBreakMode mode);

    // These only store: invalidate the intrinsic content size after changing them.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines) { numberOfLines_ = lines; }
    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double width) { preferredMaxLayoutWidth_ = width; }
    int tagNew() const { return tagNew_; }
    void setTagNew(int tag) { tagNew_ = tag; }

    ui::Size intrinsicContentSize() const override;
    // The y of the text's baseline above the bottom edge.
    double baselineOffsetFromBottom() const;
    // Forgets the measured size, then tells the layout.
    void invalidateIntrinsicContentSize();
    bool isOpaque() const { return backgroundColor_.alpha() >= 1; }
    // The measured text: origin and size rounded up.
    ui::Rect drawingRect() const;

    void draw(ui::GraphicsContext& context, const ui::Rect& dirtyRect) override;

    // Archiving under the keys "text" (or "attributedText"), "font",
    // "textColor", "backgroundColor", "numberOfLines", "textAlignment",
    // "lineBreakMode" and "preferredMaxLayoutWidth"; tagNew is not archived.
    void encodeWithCoder(QVariantMap& coder) const;
    // A label from an archive; absent keys give the defaults.
    static JHLabel* initWithCoder(const QVariantMap& coder);

private:
    std::optional<QString> text_;
    std::optional<ui::AttributedString> attributedText_;
    ui::Font font_;
    ui::Color textColor_;
    ui::Color backgroundColor_;
    int numberOfLines_ = 1;
    ui::TextAlignment textAlignment_ = ui::TextAlignment::left;
    ui::LineBreakMode lineBreakMode_ = ui::LineBreakMode::byTruncatingTail;
    double preferredMaxLayoutWidth_ = 0;
    int tagNew_ = 0;
    mutable std::optional<ui::Rect> drawingRect_;
};
