/*
 * Checks the text controls, pop-up button and button, along with attributed strings and the idle
 * caret, by driving the Qt widgets behind them. Input goes in as key, mouse and input-method
 * events, and the results are read back through the controls' own interface: values, callback
 * counts, frames and rendered images. Size checks compute their expected numbers from
 * QFontMetricsF, so they follow the font of the machine they run on. The caret tests count paint
 * events on real windows and depend on window activation and elapsed time. Layout counters and the
 * cursor flash time are shared by the whole process, so tests compare differences or restore the
 * value.
 */
#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

#include "platform/appkit/button.h"
#include "platform/appkit/caret_blink.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/text_view.h"
#include "platform/appkit/window.h"

namespace {

using ui::ConstraintMaker;
using ui::snp;

// Sends the events straight to the target, so the widget needs no focus and its handlers have run
// by the time this returns. The text is what an editor inserts; keys such as Return and Down leave
// it empty.
void type(QWidget* target, Qt::Key key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
}

TEST(ControlsTextField, LabelWithChineseTextTakesItsNaturalSize) {
    auto root = std::make_unique<ui::View>(ui::Rect(0, 0, 400, 300));
    const QString text = QStringLiteral("实时翻译，字幕同步显示");
    ui::TextField* label = ui::TextField::labelWithString(text);
    label->setFont(ui::Font::systemFont(14));
    root->addSubview(label);
    // The one offset applies to both edges, leaving the label 10 in from the left and 10 down from
    // the top. No size is constrained, so the label's intrinsic size decides it.
    snp(label).makeConstraints([](ConstraintMaker& make) { make.left().top().equalToSuperview().offset(10); });
    root->layoutSubtreeIfNeeded();

    const QFontMetricsF metrics(ui::Font::systemFont(14).toQt());
    const double textWidth = metrics.horizontalAdvance(text);
    const ui::Size natural = label->intrinsicContentSize();
    // Expected is the text's advance rounded up plus 4. An advance of 153.3 gives 154 + 4 = 158,
    // and anything from 157 to 159 passes.
    EXPECT_NEAR(natural.width, std::ceil(textWidth) + 4, 1.0);
    EXPECT_NEAR(natural.height, std::ceil(metrics.height()), 1.0);
    EXPECT_DOUBLE_EQ(label->frame().size.width, natural.width);
    EXPECT_DOUBLE_EQ(label->frame().size.height, natural.height);
    // The y axis points up, so the origin is the label's lower edge: a height of 17 in the
    // 300-high root gives 300 - 10 - 17 = 273.
    EXPECT_DOUBLE_EQ(label->frame().origin.y, 300 - 10 - natural.height);
    EXPECT_FALSE(label->isEditable());
    EXPECT_EQ(label->editor(), nullptr);
}

TEST(ControlsTextField, WrappingLabelCountsItsOwnLineBreaks) {
    auto root = std::make_unique<ui::View>(ui::Rect(0, 0, 400, 300));
    ui::TextField* label = ui::TextField::wrappingLabelWithString(QStringLiteral("一\n二\n三"));
    label->setFont(ui::Font::systemFont(14));
    root->addSubview(label);
    snp(label).makeConstraints([](ConstraintMaker& make) { make.left().top().equalToSuperview(); });
    root->layoutSubtreeIfNeeded();
    const double line = std::ceil(QFontMetricsF(ui::Font::systemFont(14).toQt()).height());
    // The text fits the width, so its height comes from the two line breaks alone. With a line of
    // 17 the bound is 3 * 17 - 1 = 50, the 1 being slack for rounding.
    EXPECT_GE(label->frame().size.height, 3 * line - 1);
    // Changing the limit has to mark the layout as needed by itself; otherwise the next call would
    // leave the old three-line frame in place.
    label->setMaximumNumberOfLines(2);
    root->layoutSubtreeIfNeeded();
    EXPECT_LT(label->frame().size.height, 3 * line - 1);
}

TEST(ControlsTextField, WrappingLabelGrowsDownwardsAtItsWidth) {
    auto root = std::make_unique<ui::View>(ui::Rect(0, 0, 400, 300));
    const QString text = QStringLiteral("这是一段很长的中文说明文字，需要在固定宽度里换行显示，直到全部显示完为止。");
    ui::TextField* label = ui::TextField::wrappingLabelWithString(text);
    label->setFont(ui::Font::systemFont(14));
    root->addSubview(label);
    snp(label).makeConstraints([](ConstraintMaker& make) {
        make.left().top().equalToSuperview();
        // The width is fixed and no height is given, so the height must come from measuring the
        // text wrapped at 120, not from its one-line size.
        make.width().equalTo(120);
    });
    root->layoutSubtreeIfNeeded();
    const double line = std::ceil(QFontMetricsF(ui::Font::systemFont(14).toQt()).height());
    const double wrapped = label->frame().size.height;
    EXPECT_GE(wrapped, 3 * line - 1);
    EXPECT_DOUBLE_EQ(label->frame().size.width, 120);

    label->setMaximumNumberOfLines(2);
    root->layoutSubtreeIfNeeded();
    EXPECT_NEAR(label->frame().size.height, 2 * line, 2.0);

    // Attributed text replaces the plain text, and the other way round.
    ui::AttributedString styled(QStringLiteral("红色 bold"));
    ui::TextAttributes red;
    red.foregroundColor = ui::Color::red();
    // The range covers the two Chinese characters. The remaining " bold" keeps no attributes,
    // which makes the two runs expected below.
    styled.addAttributes(red, 0, 2);
    label->setAttributedStringValue(styled);
    EXPECT_TRUE(label->hasAttributedValue());
    EXPECT_EQ(label->stringValue(), QStringLiteral("红色 bold"));
    ASSERT_EQ(label->attributedStringValue().runs().size(), 2u);
    label->setStringValue(QStringLiteral("plain"));
    EXPECT_FALSE(label->hasAttributedValue());
}

// A label lays its text out once per text, font and width: measured and
// drawn over and over at one width (as the rows of a scrolled list are), it
// builds its text's layout once, and once again after a change of what it
// shows; what it then measures and draws is what a label made afresh with
// the change measures and draws.
TEST(ControlsTextField, LabelLaysItsTextOutOncePerTextFontAndWidth) {
    // Some of the lambdas below hold this string by reference, so it must outlive the table of
    // kinds.
    const QString longText = QStringLiteral("这是一段很长的中文说明文字，需要在固定宽度里换行显示，直到全部显示完为止。");
    // A recipe for a label, not a label: make hands out a new, parentless one at each call, and
    // the caller owns it. That lets a changed label be compared with one that has no past.
    struct Kind {
        const char* what;
        std::function<ui::TextField*()> make;
        double width;
    };
    const Kind kinds[] = {
        {"a one-line label", [] { return ui::TextField::labelWithString(QStringLiteral("同声传译 10:00")); }, 160},
        {"a centred one-line label",
         [] {
             ui::TextField* label = ui::TextField::labelWithString(QStringLiteral("居中"));
             label->setAlignment(ui::TextAlignment::center);
             return label;
         },
         160},
        {"a wrapping label that wraps", [&] { return ui::TextField::wrappingLabelWithString(longText); }, 120},
        {"a wrapping label that fits", [] { return ui::TextField::wrappingLabelWithString(QStringLiteral("短句")); },
         200},
        {"a wrapping label of attributed text",
         [&] {
             ui::TextField* label = ui::TextField::wrappingLabelWithString(QString());
             ui::AttributedString styled(longText);
             ui::TextAttributes red;
             red.foregroundColor = ui::Color::red();
             styled.addAttributes(red, 0, 4);
             label->setAttributedStringValue(styled);
             return label;
         },
         140},
    };
    // The change may alter the label or the width it is measured at, which is why the width is
    // passed by reference.
    struct Change {
        const char* what;
        std::function<void(ui::TextField*, double& width)> apply;
        int builds;  // layouts built by the change's first round
    };
    // The builds column counts text documents, not layouts. A new width, say 160 + 37 = 197,
    // reuses the document and merely lays it out again, so it expects 0, whereas a new text, font,
    // colour, alignment or line limit expects 1.
    const Change changes[] = {
        {"nothing", [](ui::TextField*, double&) {}, 0},
        {"the same text given again",
         [](ui::TextField* l, double&) {
             // Attributed text must be given back as attributed text; passing it through
             // setStringValue would drop its attributes and be a real change.
             if (l->hasAttributedValue())
                 l->setAttributedStringValue(l->attributedStringValue());
             else
                 l->setStringValue(l->stringValue());
         },
         0},
        {"the text", [](ui::TextField* l, double&) { l->setStringValue(QStringLiteral("第二句话，也要量一量它有多宽。")); }, 1},
        {"the font", [](ui::TextField* l, double&) { l->setFont(ui::Font::systemFont(17)); }, 1},
        {"the width", [](ui::TextField*, double& width) { width += 37; }, 0},
        {"the colour", [](ui::TextField* l, double&) { l->setTextColor(ui::Color::blue()); }, 1},
        {"the alignment", [](ui::TextField* l, double&) { l->setAlignment(ui::TextAlignment::right); }, 1},
        {"the lines", [](ui::TextField* l, double&) { l->setMaximumNumberOfLines(2); }, 1},
    };
    // Measured as the layout pass does (at the width offered and at its own)
    // and drawn.
    const auto round = [](ui::TextField* label, double width) {
        const ui::Size size = label->intrinsicContentSizeForWidth(width);
        // The frame must be set before the next check, because intrinsicContentSize measures a
        // wrapping label at the width it has now.
        label->setFrame(ui::Rect(0, 0, width, size.height));
        EXPECT_EQ(label->intrinsicContentSize(), label->intrinsicContentSizeForWidth(width));
        // Grabbing the label makes it draw, so the build and layout counts taken around a round
        // include drawing as well as measuring.
        return std::make_pair(size, label->grab().toImage());
    };
    for (const Kind& kind : kinds) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(kind.what) + ", changed: " + change.what);
            std::unique_ptr<ui::TextField> label(kind.make());
            double width = kind.width;
            // The counter belongs to the class and keeps rising across labels, so what matters is
            // its difference from this reading.
            long long built = ui::LaidOutText::documentsBuilt();
            round(label.get(), width);
            // The round measured the label three times and drew it once, yet a single document
            // must have served them all.
            EXPECT_EQ(ui::LaidOutText::documentsBuilt() - built, 1);

            change.apply(label.get(), width);
            built = ui::LaidOutText::documentsBuilt();
            const auto [size, image] = round(label.get(), width);
            EXPECT_EQ(ui::LaidOutText::documentsBuilt() - built, change.builds);
            // Read after the first round, so that the layout the change itself called for is
            // already counted. The five rounds that follow must add none.
            const long long layouts = ui::LaidOutText::layoutsMade();
            for (int i = 0; i < 5; ++i) {
                const auto [again, drawn] = round(label.get(), width);
                EXPECT_EQ(again, size);
                // QImage compares contents, so a label that keeps its size but draws differently
                // fails here.
                EXPECT_TRUE(drawn == image);
            }
            EXPECT_EQ(ui::LaidOutText::documentsBuilt() - built, change.builds);
            EXPECT_EQ(ui::LaidOutText::layoutsMade(), layouts) << "laid out again at the same width";

            // Created after the counts have been checked, since this label builds a document of
            // its own. It gets the change before it is first measured, so stale text, colour or
            // alignment in the reused label shows up as a different size or image.
            std::unique_ptr<ui::TextField> fresh(kind.make());
            double freshWidth = kind.width;
            change.apply(fresh.get(), freshWidth);
            const auto [freshSize, freshImage] = round(fresh.get(), freshWidth);
            EXPECT_EQ(size, freshSize);
            EXPECT_TRUE(image == freshImage) << "drawn as a fresh label with the change";
        }
    }
}

// Counts the editing callbacks. The text is read from the field inside the change callback, which
// proves that the field already holds the new value when its delegate is told.
struct RecordingDelegate : ui::TextFieldDelegate {
    int began = 0, changed = 0, ended = 0;
    QString lastText;
    void controlTextDidBeginEditing(ui::TextField*) override { ++began; }
    void controlTextDidChange(ui::TextField* field) override {
        ++changed;
        lastText = field->stringValue();
    }
    void controlTextDidEndEditing(ui::TextField*) override { ++ended; }
};

TEST(ControlsTextField, DelegateFollowsTypedInputOnly) {
    auto field = std::make_unique<ui::TextField>(ui::Rect(0, 0, 200, 22));
    field->setPlaceholderString(QStringLiteral("手机号"));
    RecordingDelegate delegate;
    field->setDelegate(&delegate);
    int closureChanges = 0, actions = 0;
    field->onTextDidChange = [&](ui::TextField*) { ++closureChanges; };
    field->action = [&](ui::TextField*) { ++actions; };
    ASSERT_NE(field->editor(), nullptr);
    EXPECT_EQ(field->editor()->placeholderText(), QStringLiteral("手机号"));

    field->setStringValue(QStringLiteral("preset"));  // code changes are not reported
    EXPECT_EQ(delegate.changed, 0);
    // Removes "preset" so that the typed text starts from empty. Clearing the editor from code is
    // not reported either: the 3 changes expected below are the two keys and the commit.
    field->editor()->clear();

    QWidget* editor = field->editor();
    type(editor, Qt::Key_1, QStringLiteral("1"));
    type(editor, Qt::Key_3, QStringLiteral("3"));
    // Text committed by an input method, as Chinese input arrives.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("中"));
    QCoreApplication::sendEvent(editor, &commit);
    // Editing begins once, with the first change, and stays open through the later ones until
    // Return ends it.
    EXPECT_EQ(delegate.began, 1);
    EXPECT_EQ(delegate.changed, 3);
    EXPECT_EQ(closureChanges, 3);
    EXPECT_EQ(delegate.lastText, QStringLiteral("13中"));
    EXPECT_EQ(field->stringValue(), QStringLiteral("13中"));
    EXPECT_EQ(delegate.ended, 0);

    // Return does two things: it runs the field's action and closes the editing session. With no
    // session open, a further Return has nothing to end.
    type(editor, Qt::Key_Return);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(delegate.ended, 1);
    // A second Return without edits ends nothing new.
    type(editor, Qt::Key_Return);
    EXPECT_EQ(delegate.ended, 1);
}

TEST(ControlsTextField, SecureFieldHidesCharactersAndEditableHeightIsNatural) {
    ui::SecureTextField secure(ui::Rect(0, 0, 200, 22));
    ASSERT_NE(secure.editor(), nullptr);
    EXPECT_EQ(secure.editor()->echoMode(), QLineEdit::Password);
    secure.setStringValue(QStringLiteral("s3cret"));
    // Password mode changes what is shown, not what is stored, so the value comes back in clear.
    EXPECT_EQ(secure.stringValue(), QStringLiteral("s3cret"));
    const ui::Size natural = secure.intrinsicContentSize();
    // Unlike a label, an editable field offers no natural width; a frame or a constraint has to
    // supply one. Its height is still its own.
    EXPECT_EQ(natural.width, ui::View::noIntrinsicMetric);
    EXPECT_GT(natural.height, 16);

    EXPECT_EQ(secure.focusProxy(), secure.editor());  // focus on the field reaches the editor

    ui::TextField plain;
    // The editor exists while the field is editable and is gone otherwise, so ask editor() again
    // after a call to setEditable instead of keeping the pointer.
    plain.setEditable(false);
    EXPECT_EQ(plain.editor(), nullptr);
    plain.setEditable(true);
    EXPECT_NE(plain.editor(), nullptr);
}

TEST(ControlsPopUpButton, SelectionByIndexTitleAndUser) {
    auto popUp = std::make_unique<ui::PopUpButton>(ui::Rect(0, 0, 160, 25));
    int actions = 0;
    popUp->action = [&](ui::PopUpButton*) { ++actions; };
    EXPECT_EQ(popUp->indexOfSelectedItem(), -1);
    EXPECT_FALSE(popUp->titleOfSelectedItem());

    popUp->addItemsWithTitles({QStringLiteral("中文"), QStringLiteral("英语"), QStringLiteral("日语")});
    EXPECT_EQ(popUp->numberOfItems(), 3);
    // Filling an empty menu selects its first item, and does so without running the action.
    EXPECT_EQ(popUp->indexOfSelectedItem(), 0);
    popUp->selectItemAtIndex(2);
    EXPECT_EQ(popUp->titleOfSelectedItem(), QStringLiteral("日语"));
    popUp->selectItemAtIndex(-1);
    EXPECT_EQ(popUp->indexOfSelectedItem(), -1);
    EXPECT_FALSE(popUp->titleOfSelectedItem());
    popUp->selectItemAtIndex(7);  // out of range: ignored
    EXPECT_EQ(popUp->indexOfSelectedItem(), -1);
    EXPECT_TRUE(popUp->selectItemWithTitle(QStringLiteral("英语")));
    EXPECT_EQ(popUp->indexOfSelectedItem(), 1);
    // Adding a title that exists moves it; the selection stays on its item.
    popUp->addItemWithTitle(QStringLiteral("中文"));
    // The first item moves to the end, so the selected one slides from index 1 to 0. The selection
    // follows the item, not the number.
    EXPECT_EQ(popUp->itemTitles(), QStringList({QStringLiteral("英语"), QStringLiteral("日语"), QStringLiteral("中文")}));
    EXPECT_EQ(popUp->titleOfSelectedItem(), QStringLiteral("英语"));
    EXPECT_EQ(actions, 0);  // nothing above was the user

    // The key goes to the inner combo box, as a user's would, and moves the selection from index 0
    // to 1. This is the path that runs the action.
    type(popUp->comboBox(), Qt::Key_Down);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(popUp->indexOfSelectedItem(), 1);
    EXPECT_EQ(popUp->titleOfSelectedItem(), QStringLiteral("日语"));

    // Emptying the menu clears the selection from code, so the action count stays at 1.
    popUp->removeAllItems();
    EXPECT_EQ(popUp->indexOfSelectedItem(), -1);
    EXPECT_EQ(actions, 1);
}

// The point is in the target's own coordinates. The button state describes the moment after the
// event: left is held on the press, and nothing is held on the release.
void click(QWidget* target, QPointF at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

TEST(ControlsButton, ClicksRunTheActionAndToggle) {
    auto root = std::make_unique<ui::View>(ui::Rect(0, 0, 200, 100));
    int clicks = 0;
    ui::Button* button = ui::Button::buttonWithTitle(QStringLiteral("立即登录"), [&](ui::Button*) { ++clicks; });
    button->setFrame(ui::Rect(10, 10, 100, 30));
    root->addSubview(button);
    root->show();
    // The middle of the 100 x 30 button, so the direction of the y axis makes no difference.
    click(button, QPointF(50, 15));
    EXPECT_EQ(clicks, 1);
    button->setEnabled(false);
    click(button, QPointF(50, 15));
    EXPECT_EQ(clicks, 1);
    button->setEnabled(true);
    // A toggle still runs its action at each click, whether it turns on or off: one click before
    // this and two after it make the 3 expected below.
    button->setButtonType(ui::ButtonType::toggle);
    click(button, QPointF(50, 15));
    EXPECT_EQ(button->state(), ui::ControlState::on);
    click(button, QPointF(50, 15));
    EXPECT_EQ(button->state(), ui::ControlState::off);
    EXPECT_EQ(clicks, 3);

    // A bordered button is wider and taller than its title; a bare one is not.
    const ui::Size bordered = button->intrinsicContentSize();
    button->setBordered(false);
    const ui::Size bare = button->intrinsicContentSize();
    EXPECT_GT(bordered.width, bare.width);
    EXPECT_GE(bordered.height, 21);
    root->hide();
}

}  // namespace

namespace {

TEST(ControlsAttributedString, RangesSplitMergeAndClamp) {
    ui::TextAttributes red, big, blue;
    red.foregroundColor = ui::Color::red();
    big.font = ui::Font::systemFont(20);
    blue.foregroundColor = ui::Color::blue();
    ui::AttributedString s(QStringLiteral("同声传译 live"));  // 9 UTF-16 units
    // addAttributes merges into what a range already has, whereas setAttributes, used further
    // down, replaces it.
    s.addAttributes(red, 0, 4);
    s.addAttributes(big, 2, 5);
    ASSERT_EQ(s.runs().size(), 4u);  // [0,2) red, [2,4) red+big, [4,7) big, [7,9) plain
    EXPECT_EQ(s.runs()[1].location, 2);
    EXPECT_EQ(s.runs()[1].length, 2);
    EXPECT_EQ(s.attributesAt(3).foregroundColor, ui::Color::red());
    EXPECT_TRUE(s.attributesAt(3).font.has_value());
    EXPECT_FALSE(s.attributesAt(8).font.has_value());
    s.setAttributes(blue, 1, 100);  // clamped to the end; replaces everything from 1
    // Position 0 stays red, and [1,9) becomes a single blue run without the big font.
    ASSERT_EQ(s.runs().size(), 2u);
    EXPECT_FALSE(s.attributesAt(5).font.has_value());
    // The range ends at -2, before the text, so it touches nothing; position 0 is red from
    // earlier. Shifting it to start at 0 instead would redden positions 1 and 2 and shorten the
    // last run checked below from 9 to 7.
    s.addAttributes(red, -5, 3);  // clamped to the start
    EXPECT_EQ(s.attributesAt(0).foregroundColor, ui::Color::red());
    s.append(QStringLiteral("!"), blue);  // same attributes as the last run: one run
    EXPECT_EQ(s.runs().back().length, s.length() - 1);
    EXPECT_EQ(s.string(), QStringLiteral("同声传译 live!"));
}

}  // namespace

namespace {

// Counts paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Returning false lets the event go on to the widget, so counting does not change what is
    // painted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

// An idle window repaints nothing: a text view that had the keyboard shows
// no blinking caret once its window is not the active one.
TEST(ControlsTextView, NoCaretBlinkInAnInactiveWindow) {
    ui::Window window(ui::Rect(0, 0, 300, 200), ui::StyleMask::titled);
    auto* text = new ui::TextView(ui::Rect(10, 10, 200, 60));
    text->setEditable(true);
    window.contentView()->addSubview(text);
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
    window.widget()->activateWindow();
    (void)QTest::qWaitForWindowActive(window.widget());
    text->becomeFirstResponder();

    QWidget* editor = text->findChild<QTextEdit*>();
    ASSERT_NE(editor, nullptr);
    PaintCounter counter;
    // A QTextEdit paints its text and caret in the viewport, so a filter on the editor itself
    // would miss the blinking.
    static_cast<QTextEdit*>(editor)->viewport()->installEventFilter(&counter);
    QTest::qWait(QApplication::cursorFlashTime() + 200);
    // Kept for the failure message alone; nothing is asserted about it.
    const int whileActive = counter.paints;

    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::qWait(300);  // the focus change's own repaint
    counter.paints = 0;
    // Two full flash periods and a margin: at a flash time of 1000 ms this waits 2200 ms, in which
    // a blinking caret would repaint about four times.
    QTest::qWait(2 * QApplication::cursorFlashTime() + 200);
    EXPECT_EQ(counter.paints, 0) << "blinked while active: " << whileActive;
    // Back in front, the text view has the keyboard again.
    window.widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
    // The window remembers its focus widget while inactive, so activating it is enough;
    // becomeFirstResponder is not called again.
    EXPECT_TRUE(editor->hasFocus());
}

// A window left with the caret in a field stops repainting once the user has
// left the keyboard alone: the caret stays shown and stops blinking, and the
// next key press sets it blinking again. For both kinds of editable text.
TEST(ControlsText, CaretStopsBlinkingWhenLeftAlone) {
    struct Case {
        const char* name;
        // Adds the control to `window`; returns the Qt widget that has the
        // keyboard and the one that paints the caret.
        std::function<std::pair<QWidget*, QWidget*>(ui::Window&)> add;
    };
    const Case cases[] = {
        {"text view",
         [](ui::Window& window) {
             auto* text = new ui::TextView(ui::Rect(10, 10, 200, 60));
             text->setEditable(true);
             window.contentView()->addSubview(text);
             text->becomeFirstResponder();
             QTextEdit* editor = text->editor();
             return std::pair<QWidget*, QWidget*>(editor, editor->viewport());
         }},
        {"text field",
         [](ui::Window& window) {
             auto* field = new ui::TextField(ui::Rect(10, 10, 200, 22));
             window.contentView()->addSubview(field);
             field->becomeFirstResponder();
             // A QLineEdit paints its own caret, so one widget fills both places, unlike the text
             // view with its separate viewport.
             return std::pair<QWidget*, QWidget*>(field->editor(), field->editor());
         }},
    };
    // A quick blink keeps the test short.
    const int platformFlashTime = QApplication::cursorFlashTime();
    const int flashTime = 200;
    // Set before the idle rest is switched on, because this is the value expected back when the
    // caret wakes and when the rest is switched off.
    QApplication::setCursorFlashTime(flashTime);
    // Several blinks before the caret rests, and three blink periods to see
    // that it does.
    const auto restAfter = std::chrono::milliseconds(3 * flashTime);
    ui::stopCaretBlinkWhenIdle(restAfter);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Window window(ui::Rect(0, 0, 300, 200), ui::StyleMask::titled);
        window.makeKeyAndOrderFront();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
        window.widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
        // The control is added once the window is active, so that it can take the keyboard focus
        // at once and start blinking.
        const auto [editor, painted] = c.add(window);
        ASSERT_TRUE(QTest::qWaitFor([editor = editor] { return editor->hasFocus(); }));
        PaintCounter counter;
        painted->installEventFilter(&counter);

        // Blinking from the focus on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints >= 2; }, flashTime * 2));
        // At rest, and shown.
        QTest::qWait(int(restAfter.count()) + flashTime);
        // By now 600 + 200 = 800 ms have passed since the blinking was seen, so the caret is at
        // rest. The next 600 ms would hold about six repaints if it still blinked.
        counter.paints = 0;
        QTest::qWait(3 * flashTime);
        EXPECT_EQ(counter.paints, 0);
        // The rest works through Qt's application-wide flash time, where 0 means a steady caret
        // instead of a hidden one.
        EXPECT_EQ(QApplication::cursorFlashTime(), 0);
        // A key press (one that changes no text) wakes it.
        QTest::keyClick(editor, Qt::Key_Left);
        // The key click is delivered before keyClick returns, so the flash time must be back at
        // once, without waiting for a timer.
        EXPECT_EQ(QApplication::cursorFlashTime(), flashTime);
        counter.paints = 0;
        EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints >= 2; }, flashTime * 2));
        painted->removeEventFilter(&counter);
    }
    // A zero duration switches the rest off and must leave the test's 200 ms in force. That is
    // checked before the platform's own time is put back for the tests that follow in this
    // process.
    ui::stopCaretBlinkWhenIdle(std::chrono::milliseconds::zero());
    EXPECT_EQ(QApplication::cursorFlashTime(), flashTime);
    QApplication::setCursorFlashTime(platformFlashTime);
}
