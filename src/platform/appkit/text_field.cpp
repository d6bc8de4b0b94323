/*
 * Shows text in a view in one of two ways: a field that is editable or secure holds a child
 * QLineEdit that paints itself and takes input, while any other field is a label painted by
 * draw(). updateEditor() picks between the two, so setters for the flags and colours it reads call
 * it again. Labels measure and paint through one cached laid-out text. Setters drop that cache
 * through appearanceChanged() when the size stays the same, or through contentChanged() when the
 * intrinsic size may change too. Typing in the editor flows back into the stored text and then out
 * to the delegate and callbacks.
 */
#include "platform/appkit/text_field.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QTextDocument>
#include <cmath>

#include "platform/appkit/graphics_context.h"

namespace ui {

namespace {

// Room a text cell keeps between its text and its left and right edges.
constexpr double horizontalPadding = 2;

// Where text shorter than its box starts: vertically centred, as every text
// cell lays out its title; text that fills the box or overflows it keeps to the top.
double centringOffset(double boxHeight, double textHeight) {
    // A box 30 high with text 16 high leaves 14 spare, so the text starts at 7; a box of 16 with
    // text of 20 gives -4, so it starts at 0.
    const double spare = boxHeight - textHeight;
    return spare > 0 ? spare * 0.5 : 0;
}

}  // namespace

TextField::TextField(const Rect& frame) : View(frame) { updateEditor(); }

TextField::~TextField() = default;

// The field comes back without a parent, so the caller has to place it in a view or delete it.
TextField* TextField::labelWithString(const QString& text) {
    auto* field = new TextField();
    field->setEditable(false);
    field->setSelectable(false);
    field->setBezeled(false);
    field->setBordered(false);
    field->setDrawsBackground(false);
    field->setLineBreakMode(LineBreakMode::byClipping);
    field->setMaximumNumberOfLines(1);
    field->setStringValue(text);
    return field;
}

TextField* TextField::wrappingLabelWithString(const QString& text) {
    TextField* field = labelWithString(text);
    field->setSelectable(true);
    field->setLineBreakMode(LineBreakMode::byWordWrapping);
    // The limit of 1 set by labelWithString() would keep wraps() false whatever the break mode, so
    // it has to be lifted here.
    field->setMaximumNumberOfLines(0);
    return field;
}

TextField* TextField::textFieldWithString(const QString& text) {
    auto* field = new TextField();
    field->setStringValue(text);
    return field;
}

QString TextField::stringValue() const {
    // While an editor exists its text is the answer, ahead of both stored forms.
    if (editor_) return editor_->text();
    return attributed_ ? attributed_->string() : text_;
}

void TextField::setStringValue(const QString& text) {
    // A label given the text it shows has nothing to measure or draw again
    // (a reused cell is often given the same words).
    if (!editor_ && !attributed_ && text == text_) return;
    text_ = text;
    // Plain text replaces styled text; a leftover attributed_ would win over text_ in
    // stringValue() and displayedText().
    attributed_.reset();
    // QLineEdit::setText() moves the cursor to the end and clears the selection and undo history,
    // so it is skipped when the editor already holds the text.
    if (editor_ && editor_->text() != text) editor_->setText(text);
    contentChanged();
}

AttributedString TextField::attributedStringValue() const {
    return attributed_ ? *attributed_ : AttributedString(stringValue(), baseAttributes());
}

void TextField::setAttributedStringValue(const AttributedString& text) {
    if (!editor_ && attributed_ && *attributed_ == text) return;
    attributed_ = text;
    // text_ mirrors the plain characters; the editor shows only these, without the styles.
    text_ = text.string();
    if (editor_ && editor_->text() != text_) editor_->setText(text_);
    contentChanged();
}

void TextField::setPlaceholderString(const QString& text) {
    placeholder_ = text;
    if (editor_) editor_->setPlaceholderText(text);
    setNeedsDisplay(true);
}

void TextField::setFont(const Font& font) {
    font_ = font;
    if (editor_) editor_->setFont(font.toQt());
    contentChanged();
}

void TextField::setTextColor(std::optional<Color> color) {
    textColor_ = color;
    updateEditor();
    // The colour is built into the cached layout, so the cache must go, but the size does not
    // depend on it.
    appearanceChanged();
}

void TextField::setBackgroundColor(std::optional<Color> color) {
    backgroundColor_ = color;
    updateEditor();
    setNeedsDisplay(true);
}

void TextField::setDrawsBackground(bool draws) {
    drawsBackground_ = draws;
    updateEditor();
    setNeedsDisplay(true);
}

void TextField::setBordered(bool bordered) {
    bordered_ = bordered;
    updateEditor();
    contentChanged();
}

void TextField::setBezeled(bool bezeled) {
    bezeled_ = bezeled;
    updateEditor();
    contentChanged();
}

void TextField::setAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    if (editor_) editor_->setAlignment(qtAlignment(alignment) | Qt::AlignVCenter);
    appearanceChanged();
}

void TextField::setLineBreakMode(LineBreakMode mode) {
    lineBreakMode_ = mode;
    contentChanged();
}

void TextField::setMaximumNumberOfLines(int lines) {
    // A negative limit is taken as 0.
    maximumNumberOfLines_ = std::max(0, lines);
    contentChanged();
}

void TextField::setUsesSingleLineMode(bool single) {
    singleLine_ = single;
    contentChanged();
}

void TextField::setPreferredMaxLayoutWidth(double width) {
    preferredMaxLayoutWidth_ = std::max(0.0, width);
    contentChanged();
}

void TextField::setEditable(bool editable) {
    editable_ = editable;
    // An editable field is always selectable: turning editing on turns selection on, and
    // setSelectable(false) turns editing off, which can also remove the editor.
    if (editable) selectable_ = true;
    updateEditor();
    contentChanged();
}

void TextField::setSelectable(bool selectable) {
    selectable_ = selectable;
    if (!selectable) editable_ = false;
    updateEditor();
    contentChanged();
}

void TextField::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (editor_) editor_->setEnabled(enabled);
    appearanceChanged();
}

bool TextField::becomeFirstResponder() {
    // Labels and disabled fields refuse the focus, even a label whose text is selectable.
    if (!editor_ || !enabled_) return false;
    editor_->setFocus(Qt::OtherFocusReason);
    return true;
}

bool TextField::isEditing() const { return editor_ && editor_->hasFocus(); }

bool TextField::wraps() const {
    // Three things must agree: no single-line mode, a line limit other than 1, and a wrapping
    // break mode. Word wrapping with a limit of 1 therefore still gives one line.
    return !singleLine_ && maximumNumberOfLines_ != 1 &&
           (lineBreakMode_ == LineBreakMode::byWordWrapping || lineBreakMode_ == LineBreakMode::byCharWrapping);
}

TextAttributes TextField::baseAttributes() const {
    TextAttributes attributes;
    attributes.font = font_;
    attributes.foregroundColor = textColor_.value_or(Color::black());
    return attributes;
}

AttributedString TextField::displayedText() const {
    if (attributed_) return *attributed_;
    return AttributedString(stringValue(), baseAttributes());
}

bool TextField::hasText() const { return attributed_ ? !attributed_->isEmpty() : !stringValue().isEmpty(); }

// Disabled text is gray even when a text colour was set.
Color TextField::drawnColor() const { return enabled_ ? textColor_.value_or(Color::black()) : Color::gray(); }

LaidOutText& TextField::laidOutText() const {
    // Built on first use and kept until a setter resets it. Text, font, colour, alignment and
    // wrapping are fixed at construction, so a change to one of them must reset laidOut_; a
    // reference from here must not be held across such a change.
    if (!laidOut_) laidOut_ = std::make_unique<LaidOutText>(displayedText(), font_, drawnColor(), alignment_, wraps());
    return *laidOut_;
}

double TextField::textHeight(double width) const {
    if (!hasText()) return 0;
    // Without wrapping the width is ignored: -1 asks for the unwrapped height of one line.
    return laidOutText().height(wraps() ? width : -1, wraps() ? maximumNumberOfLines_ : 1);
}

Size TextField::intrinsicContentSize() const { return intrinsicContentSizeForWidth(frame().size.width); }

Size TextField::intrinsicContentSizeForWidth(double width) const {
    // An editor has no natural width, so its width must come from the surrounding layout; only the
    // height is fixed by the font.
    if (editor_) return {noIntrinsicMetric, std::ceil(font_.lineHeight()) + 6};
    if (!hasText()) return {horizontalPadding * 2, std::ceil(font_.lineHeight())};
    LaidOutText& text = laidOutText();
    const double oneLine = std::ceil(text.naturalWidth());
    if (!wraps()) return {oneLine + horizontalPadding * 2, std::ceil(text.height(-1, 1))};
    // A wrapping label wraps at its preferred width, else at the width it has.
    const double wrapWidth = preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : width - horizontalPadding * 2;
    // Text that fits on one line may still hold line breaks of its own: it
    // takes the lines it has unwrapped.
    if (wrapWidth <= 0 || wrapWidth >= oneLine)
        return {oneLine + horizontalPadding * 2, std::ceil(text.height(-1, maximumNumberOfLines_))};
    // With no preferred width, a field 104 wide wraps at 100: text 250 wide gives a width of 104
    // and the height of its wrapped lines, while text 80 wide has already returned 84 above. A
    // field of width 0 gives -4 and is also measured unwrapped.
    return {std::ceil(wrapWidth) + horizontalPadding * 2, std::ceil(textHeight(wrapWidth))};
}

void TextField::appearanceChanged() {
    laidOut_.reset();
    setNeedsDisplay(true);
}

void TextField::contentChanged() {
    laidOut_.reset();
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void TextField::resizeSubviewsWithOldSize(Size oldSize) {
    View::resizeSubviewsWithOldSize(oldSize);
    if (editor_) editor_->setGeometry(rect());
    // A wrapping label's height follows its width.
    const double width = frame().size.width;
    // Only a new width counts. A change of height alone, which the invalidation may itself bring
    // about, does not start another round, and a preferred width makes the field's own width
    // irrelevant.
    if (!editor_ && wraps() && preferredMaxLayoutWidth_ <= 0 && width != measuredWidth_) {
        measuredWidth_ = width;
        invalidateIntrinsicContentSize();
    }
}

// Can be called at any time: it creates or deletes the editor only when the need for one changed,
// and otherwise just refreshes the look of the existing one.
void TextField::updateEditor() {
    const bool wantEditor = editable_ || isSecure();
    if (!wantEditor) {
        if (editor_) {
            // The text must be read before the delete, or what the editor held would be lost to
            // the label.
            text_ = editor_->text();
            delete editor_;
            laidOut_.reset();
        }
        return;
    }
    if (!editor_) {
        editor_ = new QLineEdit(this);
        editor_->setText(stringValue());
        editor_->setFont(font_.toQt());
        editor_->setPlaceholderText(placeholder_);
        editor_->setAlignment(qtAlignment(alignment_) | Qt::AlignVCenter);
        editor_->setEnabled(enabled_);
        editor_->setGeometry(rect());
        editor_->show();
        // Focus given to the field (by the window or the Tab key) goes to its editor.
        setFocusProxy(editor_);
        // textEdited comes from the user's edits and not from setText(), so setStringValue() does
        // not notify the delegate. The stored text is updated before the callbacks run, and the
        // first edit reports the beginning before the change.
        connect(editor_, &QLineEdit::textEdited, this, [this] {
            text_ = editor_->text();
            attributed_.reset();
            laidOut_.reset();
            if (!editing_) {
                editing_ = true;
                if (delegate_) delegate_->controlTextDidBeginEditing(this);
            }
            if (delegate_) delegate_->controlTextDidChange(this);
            if (onTextDidChange) onTextDidChange(this);
        });
        connect(editor_, &QLineEdit::returnPressed, this, [this] {
            if (action) action(this);
        });
        connect(editor_, &QLineEdit::editingFinished, this, [this] {
            // Both Return and losing the focus can send this signal. The flag lets one run of
            // edits report one end, and none when nothing was typed.
            if (!editing_) return;
            editing_ = false;
            if (delegate_) delegate_->controlTextDidEndEditing(this);
            if (onTextDidEndEditing) onTextDidEndEditing(this);
        });
    }
    editor_->setEchoMode(isSecure() ? QLineEdit::Password : QLineEdit::Normal);
    editor_->setFrame(bezeled_ || bordered_);
    QPalette palette = editor_->palette();
    if (textColor_) palette.setColor(QPalette::Text, textColor_->toQt());
    // An editor that draws its background without a colour set gets white; a fully transparent
    // colour counts as no background. A label without a colour paints nothing behind its text.
    const bool opaque = drawsBackground_ && (!backgroundColor_ || backgroundColor_->alpha() > 0);
    palette.setColor(QPalette::Base, opaque ? backgroundColor_.value_or(Color::white()).toQt() : QColor(Qt::transparent));
    editor_->setPalette(palette);
}

void TextField::draw(GraphicsContext& context, const Rect& dirtyRect) {
    if (editor_) return;
    QPainter* painter = context.painter();
    const QRectF box(0, 0, frame().size.width, frame().size.height);
    if (drawsBackground_ && backgroundColor_) painter->fillRect(box, backgroundColor_->toQt());
    if (bordered_ || bezeled_) {
        painter->save();
        painter->setPen(QColor(bezeled_ ? 0xb0b0b0 : 0x000000));
        // Half a pixel inwards keeps the one-pixel line inside the view: a 100 by 20 box is
        // outlined from 0.5 to 99.5 and from 0.5 to 19.5.
        painter->drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
    }
    if (!hasText()) return;
    const QRectF area = box.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    painter->save();
    painter->setClipRect(box);
    // The comparison depends on the order of the LineBreakMode values: modes from byTruncatingHead
    // on take this path. Attributed text cannot, since eliding works on a plain string in one
    // font.
    if (!wraps() && !attributed_ && lineBreakMode_ >= LineBreakMode::byTruncatingHead) {
        // One line cut with an ellipsis where the mode says.
        const Qt::TextElideMode mode = lineBreakMode_ == LineBreakMode::byTruncatingHead   ? Qt::ElideLeft
                                       : lineBreakMode_ == LineBreakMode::byTruncatingMiddle ? Qt::ElideMiddle
                                                                                             : Qt::ElideRight;
        const QFontMetricsF metrics(font_.toQt());
        const QString line = metrics.elidedText(stringValue(), mode, area.width());
        painter->setFont(font_.toQt());
        painter->setPen(drawnColor().toQt());
        painter->drawText(area.adjusted(0, centringOffset(area.height(), metrics.height()), 0, 0),
                          int(qtAlignment(alignment_) | Qt::AlignTop), line);
    } else {
        LaidOutText& text = laidOutText();
        const double natural = text.naturalWidth();
        // One line is laid out as wide as the field when aligned to its left,
        // else at its own width and moved where its alignment puts it.
        const bool leftAligned = alignment_ == TextAlignment::left || alignment_ == TextAlignment::natural;
        // Taking the larger width keeps a left-aligned line longer than the field from being
        // broken; the clip set above cuts it at the edge instead.
        const double layoutWidth = wraps() ? area.width() : leftAligned ? std::max(area.width(), natural) : -1;
        const double height = text.height(wraps() ? area.width() : -1, wraps() ? maximumNumberOfLines_ : 1);
        QTextDocument& doc = text.at(layoutWidth);
        painter->translate(area.left(), area.top() + centringOffset(area.height(), height));
        if (!wraps() && !leftAligned) {
            const double spare = area.width() - natural;
            painter->translate(alignment_ == TextAlignment::center ? spare / 2 : spare, 0);
        }
        // drawContents() clips to this rectangle: it is widened so an overlong line is not cut
        // early, and its height, measured with the line limit, bounds what is drawn.
        doc.drawContents(painter, QRectF(0, 0, std::max(area.width(), doc.idealWidth()), height));
    }
    painter->restore();
}

// A virtual call made in the base constructor does not reach this class's overrides, so the choice
// of editor is made again once the base is built.
SecureTextField::SecureTextField(const Rect& frame) : TextField(frame) { updateEditor(); }

}  // namespace ui
