/*
 * Wraps a plain-text QTextEdit as a view and turns the document's change signal into delegate
 * calls. User edits and insertText arrive in contentsChanged, which asks the delegate, puts
 * refused text back from previous_ and opens an editing session with the first accepted change;
 * the editor losing focus closes it. Code that replaces or appends text sets programmatic_ around
 * the change, so the delegate hears nothing but previous_ stays current. The setters of the look
 * store a value and let applyLook rebuild font, palette, margin and interaction flags together.
 */
#include "platform/appkit/text_view.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace ui {

namespace {

// Tells about focus leaving the editor, which ends an editing session.
class FocusWatcher : public QObject {
public:
    FocusWatcher(QObject* parent, std::function<void()> onFocusOut) : QObject(parent), onFocusOut_(std::move(onFocusOut)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) onFocusOut_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onFocusOut_;
};

}  // namespace

TextView::TextView(const Rect& frame) : View(frame) {
    editor_ = new QTextEdit(this);
    editor_->setAcceptRichText(false);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setGeometry(rect());
    editor_->show();
    setFocusProxy(editor_);
    applyLook();
    connect(editor_->document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { contentsChanged(position, removed, added); });
    editor_->installEventFilter(new FocusWatcher(this, [this] {
        if (!editing_) return;
        // Cleared before the delegate is told, so a focus change caused by its reply cannot end
        // the same session twice.
        editing_ = false;
        if (delegate_) delegate_->textDidEndEditing(this);
    }));
}

void TextView::changeEvent(QEvent* event) {
    View::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !editor_) return;
    QWidget* top = QWidget::window();
    if (!top) return;
    if (!top->isActiveWindow()) {
        // Only an editor that held the window's focus is marked for refocusing; on return it
        // yields if another widget has taken the focus meanwhile.
        if (top->focusWidget() == editor_) {
            refocusOnActivation_ = true;
            editor_->clearFocus();
        }
    } else if (refocusOnActivation_) {
        refocusOnActivation_ = false;
        if (!top->focusWidget()) editor_->setFocus(Qt::ActiveWindowFocusReason);
    }
}

QString TextView::string() const { return editor_->toPlainText(); }

void TextView::setString(const QString& text) {
    programmatic_ = true;
    editor_->setPlainText(text);
    previous_ = text;
    programmatic_ = false;
}

void TextView::appendString(const QString& text) {
    // Saved as numbers because inserting at the end would push a caret standing there: in "abc"
    // with the caret at 3, appending "de" moves it to 5, and the saved 3 brings it back.
    const QTextCursor user = editor_->textCursor();
    const int anchor = user.anchor();
    const int position = user.position();
    programmatic_ = true;
    QTextCursor end(editor_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    previous_ = editor_->toPlainText();
    programmatic_ = false;
    // A caret at the very end would otherwise move past the new text.
    QTextCursor restored(editor_->document());
    restored.setPosition(anchor);
    restored.setPosition(position, QTextCursor::KeepAnchor);
    editor_->setTextCursor(restored);
}

void TextView::contentsChanged(int position, int removed, int added) {
    const QString now = editor_->toPlainText();
    if (programmatic_ || undoing_) {
        // previous_ must follow changes made in code too, or a later refusal would bring back text
        // from before them.
        previous_ = now;
        return;
    }
    // Typing u over the a of "cat" gives position 1, removed 1, added 1: the delegate is asked
    // about range {1, 1} with replacement "u", after the document has already changed.
    const QString replacement = now.mid(position, added);
    if (delegate_ && !delegate_->textViewShouldChangeTextInRange(this, {position, removed}, replacement)) {
        // Refused: put the old text back, leaving the cursor where the change began.
        undoing_ = true;
        const QString old = previous_;
        QTextCursor cursor(editor_->document());
        cursor.select(QTextCursor::Document);
        cursor.insertText(old);
        cursor.setPosition(std::min<int>(position, int(old.size())));
        editor_->setTextCursor(cursor);
        undoing_ = false;
        previous_ = old;
        return;
    }
    previous_ = now;
    // A session begins with the first accepted change, not with focus, and its begin call comes
    // before the first textDidChange.
    if (!editing_) {
        editing_ = true;
        if (delegate_) delegate_->textDidBeginEditing(this);
    }
    if (delegate_) delegate_->textDidChange(this);
}

void TextView::setFont(const Font& font) {
    font_ = font;
    applyLook();
}

void TextView::setTextColor(std::optional<Color> color) {
    textColor_ = color;
    applyLook();
}

void TextView::setBackgroundColor(std::optional<Color> color) {
    background_ = color;
    applyLook();
}

void TextView::setDrawsBackground(bool draws) {
    drawsBackground_ = draws;
    applyLook();
}

bool TextView::isEditable() const { return !editor_->isReadOnly(); }

void TextView::setEditable(bool editable) {
    editor_->setReadOnly(!editable);
    if (editable) selectable_ = true;
    applyLook();
}

void TextView::setSelectable(bool selectable) {
    selectable_ = selectable;
    applyLook();
}

void TextView::setTextContainerInset(Size inset) {
    inset_ = inset;
    applyLook();
}

void TextView::applyLook() {
    editor_->setFont(font_.toQt());
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Text, textColor_.value_or(Color::black()).toQt());
    const bool opaque = drawsBackground_ && (!background_ || background_->alpha() > 0);
    palette.setColor(QPalette::Base, opaque ? background_.value_or(Color::white()).toQt() : QColor(Qt::transparent));
    editor_->setPalette(palette);
    editor_->viewport()->setAutoFillBackground(opaque);
    // Qt keeps one margin around the text: the larger of the two insets.
    editor_->document()->setDocumentMargin(std::max(inset_.width, inset_.height));
    Qt::TextInteractionFlags flags = Qt::NoTextInteraction;
    if (selectable_) flags |= Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    // TextEditorInteraction includes selection and editing, so an editable view stays selectable
    // even with selectable_ false, and the flags keep isReadOnly() as it was.
    if (!editor_->isReadOnly()) flags |= Qt::TextEditorInteraction;
    editor_->setTextInteractionFlags(flags);
}

bool TextView::becomeFirstResponder() {
    editor_->setFocus(Qt::OtherFocusReason);
    return true;
}

void TextView::scrollRangeToVisible(TextRange range) {
    QTextCursor cursor(editor_->document());
    // characterCount() includes the final paragraph end, so the last valid position is one less: 3
    // for "abc".
    cursor.setPosition(std::clamp(range.location + range.length, 0, editor_->document()->characterCount() - 1));
    const QTextCursor kept = editor_->textCursor();
    // ensureCursorVisible works on the editor's own cursor, so the target is set for a moment and
    // the user's selection put back.
    editor_->setTextCursor(cursor);
    editor_->ensureCursorVisible();
    editor_->setTextCursor(kept);
}

TextRange TextView::selectedRange() const {
    const QTextCursor c = editor_->textCursor();
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

void TextView::setSelectedRange(TextRange range) {
    const int end = editor_->document()->characterCount() - 1;
    QTextCursor c(editor_->document());
    // Both ends are clamped by themselves: in "hello", {3, 10} selects from 3 to 5.
    c.setPosition(std::clamp(range.location, 0, end));
    c.setPosition(std::clamp(range.location + range.length, 0, end), QTextCursor::KeepAnchor);
    editor_->setTextCursor(c);
}

void TextView::insertText(const QString& text) { editor_->textCursor().insertText(text); }

void TextView::resizeSubviewsWithOldSize(Size oldSize) {
    View::resizeSubviewsWithOldSize(oldSize);
    // The editor is no View, so the base class's resizing passes over it.
    editor_->setGeometry(rect());
}

}  // namespace ui
