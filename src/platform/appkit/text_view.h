#pragma once

#include <QPointer>
#include <QTextEdit>
#include <functional>
#include <optional>

#include "platform/appkit/attributed_string.h"
#include "platform/appkit/view.h"

namespace ui {

class TextView;

struct TextRange {
    int location = 0;
    int length = 0;
};

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    // Asked about each change the user makes; false undoes it.
    virtual bool textViewShouldChangeTextInRange(TextView* view, TextRange range, const QString& replacement) {
        return true;
    }
    virtual void textDidBeginEditing(TextView* view) {}
    virtual void textDidChange(TextView* view) {}
    virtual void textDidEndEditing(TextView* view) {}
};

// Multi-line editable text over a real QTextEdit (plain text, one font and
// colour). It scrolls its own text; placed in a scroll view it is sized to
// the clip view.
class TextView : public View {
    Q_OBJECT
public:
    explicit TextView(const Rect& frame = {});

    QString string() const;
    void setString(const QString& text);
    // Adds text at the end, as appending to the text storage does: the
    // user's caret and selection stay where they are, so typing elsewhere in
    // the box goes on undisturbed. The delegate is not asked.
    void appendString(const QString& text);
    Font font() const { return font_; }
    void setFont(const Font& font);
    std::optional<Color> textColor() const { return textColor_; }
    void setTextColor(std::optional<Color> color);
    std::optional<Color> backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<Color> color);
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws);
    bool isEditable() const;
    void setEditable(bool editable);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable);
    Size textContainerInset() const { return inset_; }
    void setTextContainerInset(Size inset);

    TextViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TextViewDelegate* delegate) { delegate_ = delegate; }

    bool becomeFirstResponder();
    void scrollRangeToVisible(TextRange range);
    TextRange selectedRange() const;
    void setSelectedRange(TextRange range);
    // Inserts at the selection as if typed (the delegate is told).
    void insertText(const QString& text);

    QTextEdit* editor() const { return editor_; }
    bool isFlipped() const override { return true; }
    void resizeSubviewsWithOldSize(Size oldSize) override;

protected:
    // An inactive window shows no caret: the editor gives up the keyboard
    // while its window is in the background (an idle window repaints
    // nothing) and takes it back when the window is active again.
    void changeEvent(QEvent* event) override;

private:
    void applyLook();
    void contentsChanged(int position, int removed, int added);

    QPointer<QTextEdit> editor_;
    Font font_;
    std::optional<Color> textColor_;
    std::optional<Color> background_;
    bool drawsBackground_ = true;
    bool selectable_ = true;
    Size inset_;
    TextViewDelegate* delegate_ = nullptr;
    QString previous_;
    bool programmatic_ = false;
    bool undoing_ = false;
    bool editing_ = false;
    bool refocusOnActivation_ = false;
};

}  // namespace ui
