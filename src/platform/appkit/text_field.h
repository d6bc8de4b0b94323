#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "platform/appkit/attributed_string.h"
#include "platform/appkit/laid_out_text.h"
#include "platform/appkit/layout_engine.h"
#include "platform/appkit/view.h"

#include <QLineEdit>

namespace ui {

class TextField;

// How text that does not fit is broken or cut (the platform's raw values).
enum class LineBreakMode {
    byWordWrapping = 0,
    byCharWrapping = 1,
    byClipping = 2,
    byTruncatingHead = 3,
    byTruncatingTail = 4,
    byTruncatingMiddle = 5,
};

// Told about the user's editing of a text field. Changes made in code are
// not reported.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual void controlTextDidBeginEditing(TextField* field) {}
    virtual void controlTextDidChange(TextField* field) {}
    virtual void controlTextDidEndEditing(TextField* field) {}
};

// A text field in its three forms:
// - a label (not editable, usually no border and no background) that draws
//   its text, plain or attributed, on one line or wrapped up to a number of
//   lines, and reports its size from the text;
// - an editable field, over a real QLineEdit so that input methods,
//   selection and the clipboard behave as users expect;
// - a secure field (see SecureTextField) whose characters are hidden.
class TextField : public View, public LayoutHeightForWidth {
    Q_OBJECT
public:
    explicit TextField(const Rect& frame = {});
    ~TextField() override;

    // A one-line label: not editable, not selectable, no border, no background.
    static TextField* labelWithString(const QString& text);
    // A label that wraps at word boundaries onto as many lines as it needs.
    static TextField* wrappingLabelWithString(const QString& text);
    // An editable, bordered field.
    static TextField* textFieldWithString(const QString& text);

    QString stringValue() const;
    void setStringValue(const QString& text);
    // Setting attributed text replaces the plain text and the other way round.
    AttributedString attributedStringValue() const;
    void setAttributedStringValue(const AttributedString& text);
    bool hasAttributedValue() const { return attributed_.has_value(); }

    QString placeholderString() const { return placeholder_; }
    void setPlaceholderString(const QString& text);

    Font font() const { return font_; }
    void setFont(const Font& font);
    std::optional<Color> textColor() const { return textColor_; }
    void setTextColor(std::optional<Color> color);
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws);
    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered);
    bool isBezeled() const { return bezeled_; }
    void setBezeled(bool bezeled);
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment alignment);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);
    // 0: as many lines as the text needs.
    int maximumNumberOfLines() const { return maximumNumberOfLines_; }
    void setMaximumNumberOfLines(int lines);
    bool usesSingleLineMode() const { return singleLine_; }
    void setUsesSingleLineMode(bool single);
    // The width a wrapping label wraps at when it reports its size; 0: its
    // current width.
    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double width);

    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    TextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }
    // Closures told alongside the delegate.
    std::function<void(TextField*)> onTextDidChange;
    std::function<void(TextField*)> onTextDidEndEditing;
    // Return pressed in an editable field.
    std::function<void(TextField*)> action;

    // Puts the keyboard focus in an editable field.
    bool becomeFirstResponder();
    bool isEditing() const;
    // The Qt editor of the editable forms (none for a label).
    QLineEdit* editor() const { return editor_; }

    bool isFlipped() const override { return true; }
    Size intrinsicContentSize() const override;
    // A wrapping label without a preferred width wraps at the width it gets.
    Size intrinsicContentSizeForWidth(double width) const override;
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;

    // The text as drawn: attributed text, or the plain text with the field's attributes.
    AttributedString displayedText() const;
    // Height of the text wrapped to a width, limited to the maximum number of lines.
    double textHeight(double width) const;

    void resizeSubviewsWithOldSize(Size oldSize) override;

protected:
    virtual bool isSecure() const { return false; }
    void updateEditor();

private:
    bool wraps() const;
    bool hasText() const;
    TextAttributes baseAttributes() const;
    Color drawnColor() const;
    // The text laid out as drawn, made when first asked after a change.
    LaidOutText& laidOutText() const;
    // What the text looks like changed: it is laid out again when next asked.
    void appearanceChanged();
    void contentChanged();

    QString text_;
    std::optional<AttributedString> attributed_;
    QString placeholder_;
    Font font_;
    std::optional<Color> textColor_;
    std::optional<Color> backgroundColor_;
    // A plain field is an editable, bezeled box with a background.
    bool drawsBackground_ = true;
    bool bordered_ = false;
    bool bezeled_ = true;
    TextAlignment alignment_ = TextAlignment::natural;
    LineBreakMode lineBreakMode_ = LineBreakMode::byClipping;
    int maximumNumberOfLines_ = 0;
    bool singleLine_ = false;
    double preferredMaxLayoutWidth_ = 0;
    bool editable_ = true;
    bool selectable_ = true;
    bool enabled_ = true;
    TextFieldDelegate* delegate_ = nullptr;
    QPointer<QLineEdit> editor_;
    bool editing_ = false;
    double measuredWidth_ = -1;
    mutable std::unique_ptr<LaidOutText> laidOut_;
};

// An editable field that hides what is typed.
class SecureTextField : public TextField {
    Q_OBJECT
public:
    explicit SecureTextField(const Rect& frame = {});

protected:
    bool isSecure() const override { return true; }
};

}  // namespace ui
