/*
 * Tests the panels, alerts, split view, text view and small controls one by one, then paints
 * several together and inspects the pixels. Panels and alerts mostly get their answer from a
 * presenter, a callback set on the class that stands in for the user. That callback is shared by
 * later tests, so each test that sets one clears it at its end; the Escape test needs it cleared,
 * as it works on a real message box. The painting test places its controls by constraints, lays
 * them out, and grabs the result as an image.
 */
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <memory>

#include "platform/appkit/alert.h"
#include "platform/appkit/box.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/open_panel.h"
#include "platform/appkit/progress_indicator.h"
#include "platform/appkit/save_panel.h"
#include "platform/appkit/split_view.h"
#include "platform/appkit/switch_control.h"
#include "platform/appkit/text_view.h"

namespace {

// Runs posted work until the flag is set (completion handlers run later).
void waitFor(const bool& flag) {
    // The wait gives up after two seconds without reporting it, so callers must still check what
    // the handler was to deliver.
    QElapsedTimer timer;
    timer.start();
    while (!flag && timer.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(ControlsPanels, TestPresenterChoosesOrCancels) {
    // The presenter receives the panel itself, so it can check the settings made on it. A list
    // stands for the user's choice and an empty optional for cancelling.
    ui::OpenPanel::setPresenter([](const ui::OpenPanel& panel) -> std::optional<QStringList> {
        EXPECT_EQ(panel.allowedFileTypes, QStringList({"jpeg", "png", "jpg"}));
        // The upper-case extension still matches the allowed "png", and of the two files only the
        // first is kept.
        return QStringList{"/tmp/photo.PNG", "/tmp/other.png"};
    });
    auto open = ui::OpenPanel::openPanel();
    open->allowedFileTypes = {"jpeg", "png", "jpg"};
    bool done = false;
    int response = -1;
    open->beginWithCompletionHandler([&](int r) {
        response = r;
        done = true;
    });
    EXPECT_FALSE(done);  // later, on the main thread
    waitFor(done);
    EXPECT_EQ(response, ui::ModalResponse::ok);
    EXPECT_EQ(open->URLs(), QStringList({"/tmp/photo.PNG"}));  // one file only

    // The same panel held a file from the run before, so the empty URL also shows that cancelling
    // drops the earlier choice.
    ui::OpenPanel::setPresenter([](const ui::OpenPanel&) { return std::optional<QStringList>(); });
    EXPECT_EQ(open->runModal(), ui::ModalResponse::cancel);
    EXPECT_FALSE(open->URL());
    ui::OpenPanel::setPresenter([](const ui::OpenPanel&) { return std::optional<QStringList>(QStringList{"/tmp/notes.txt"}); });
    EXPECT_EQ(open->runModal(), ui::ModalResponse::cancel);  // not an allowed type
    ui::OpenPanel::setPresenter({});

    // A name without an extension gains the allowed "txt", one that has it is not given a second,
    // and "md" stays because other types are allowed.
    const std::vector<std::pair<QString, QString>> saves = {
        {"/tmp/out", "/tmp/out.txt"},
        {"/tmp/out.txt", "/tmp/out.txt"},
        {"/tmp/out.md", "/tmp/out.md"},  // other types allowed
    };
    for (const auto& [answer, expected] : saves) {
        // The init-capture copies the string into the callback. A structured binding can't be
        // captured by plain name in C++17, and a copy doesn't depend on the loop's variable.
        ui::SavePanel::setPresenter([answer = answer](const ui::SavePanel& panel) -> std::optional<QString> {
            EXPECT_EQ(panel.nameFieldStringValue, QStringLiteral("1700000000.txt"));
            return answer;
        });
        auto save = ui::SavePanel::savePanel();
        save->nameFieldStringValue = QStringLiteral("1700000000.txt");
        save->allowedFileTypes = {"txt"};
        save->allowsOtherFileTypes = true;
        EXPECT_EQ(save->runModal(), ui::ModalResponse::ok);
        EXPECT_EQ(save->URL(), expected);
    }
    ui::SavePanel::setPresenter([](const ui::SavePanel&) { return std::optional<QString>(); });
    auto save = ui::SavePanel::savePanel();
    EXPECT_EQ(save->runModal(), ui::ModalResponse::cancel);
    EXPECT_FALSE(save->URL());
    ui::SavePanel::setPresenter({});
}

TEST(ControlsPanels, AlertAnswersWithTheButtonPressed) {
    QString shown;
    // The presenter returns the index of the pressed button, so 1 answers as the second button. It
    // refers to a local string, so it must be cleared before the test returns.
    ui::Alert::setPresenter([&](const ui::Alert& alert) {
        shown = alert.messageText;
        return alert.buttonTitles().size() > 1 ? 1 : 0;
    });
    auto alert = ui::Alert::alert();
    alert->messageText = QStringLiteral("提示");
    // No button was added, so the alert supplies "OK" itself and index 0 becomes the first
    // button's answer.
    EXPECT_EQ(alert->runModal(), ui::AlertResponse::firstButtonReturn);
    EXPECT_EQ(alert->buttonTitles(), QStringList({"OK"}));
    auto two = ui::Alert::alert();
    two->addButtonWithTitle(QStringLiteral("确定"));
    two->addButtonWithTitle(QStringLiteral("取消"));
    bool done = false;
    int response = 0;
    two->beginSheetModalForWindow(nullptr, [&](int r) {
        response = r;
        done = true;
    });
    waitFor(done);
    EXPECT_EQ(response, ui::AlertResponse::secondButtonReturn);
    // The second alert has no message text. An empty string here shows that the presenter ran
    // again and replaced the first alert's text.
    EXPECT_EQ(shown, QString());
    ui::Alert::setPresenter({});
}

// The visible message box, once it is up.
QMessageBox* shownBox() {
    // Qt's list of top-level widgets includes hidden ones, hence the visibility check.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

// Escape pressed on the real box presses its cancel button, or its only
// one; with several buttons and no cancel among them it presses none.
TEST(ControlsPanels, EscapeOnAnAlertPressesItsCancelOrOnlyButton) {
    struct Case {
        QStringList buttons;
        int escapeAnswers;  // -1: Escape leaves the box open
    };
    // The cancel button is found by its title and not by its place: "取消" answers as second in one
    // case and as first in another. The last case has two buttons and neither is a cancel.
    const Case cases[] = {
        {{}, ui::AlertResponse::firstButtonReturn},  // "OK" alone
        {{"确定"}, ui::AlertResponse::firstButtonReturn},
        {{"复制链接", "取消"}, ui::AlertResponse::secondButtonReturn},
        {{"取消", "确定"}, ui::AlertResponse::firstButtonReturn},
        {{"Save", "Cancel", "Don't Save"}, ui::AlertResponse::secondButtonReturn},
        {{"复制链接", "确定"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons.join(QLatin1Char(',')).toStdString());
        auto alert = ui::Alert::alert();
        alert->messageText = QStringLiteral("提示");
        for (const QString& title : c.buttons) alert->addButtonWithTitle(title);
        bool stillOpen = false;
        // This is queued before runModal because that call blocks until the box closes. The zero
        // timer fires once the box's loop runs, while the locals it refers to are still alive.
        QTimer::singleShot(0, [&] {
            // Runs inside the box's own event loop: the box is up.
            QMessageBox* box = shownBox();
            if (!box) return ADD_FAILURE() << "no message box";
            // The key goes to the native window handle, so Qt routes it to the focused widget as
            // it would a real key press.
            QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
            stillOpen = box->isVisible();
            // Ended by its last button where Escape did not end it.
            if (stillOpen) box->buttons().last()->click();
        });
        const int response = alert->runModal();
        if (c.escapeAnswers < 0) {
            EXPECT_TRUE(stillOpen);
        } else {
            EXPECT_FALSE(stillOpen);
            EXPECT_EQ(response, c.escapeAnswers);
        }
    }
}

TEST(ControlsSplitView, DividerStaysWithinTheDelegateLimits) {
    // Both limits are positions of the divider. The object is declared before the split view, so
    // it outlives the view that refers to it.
    struct Limits : ui::SplitViewDelegate {
        double splitViewConstrainMinCoordinate(ui::SplitView*, double, int) override { return 150; }
        double splitViewConstrainMaxCoordinate(ui::SplitView*, double, int) override { return 400; }
    } limits;
    ui::SplitView split(ui::Rect(0, 0, 601, 300));
    split.setVertical(true);
    split.setDividerStyle(ui::SplitViewDividerStyle::thin);
    split.setDelegate(&limits);
    auto* left = new ui::View(ui::Rect(0, 0, 200, 300));
    auto* right = new ui::View(ui::Rect(0, 0, 400, 300));
    split.addArrangedSubview(left);
    split.addArrangedSubview(right);
    // The thin divider takes 1 of the 601 points, which leaves 600 for the panes.
    EXPECT_DOUBLE_EQ(left->frame().size.width + right->frame().size.width, 600);  // shared out
    split.setPositionOfDivider(200, 0);
    EXPECT_DOUBLE_EQ(left->frame().size.width, 200);
    EXPECT_DOUBLE_EQ(right->frame().origin.x, 201);
    // 50 lies below the lower limit and becomes 150; 550 lies above the upper one and becomes 400,
    // leaving 600 - 400 = 200 for the right pane.
    split.setPositionOfDivider(50, 0);
    EXPECT_DOUBLE_EQ(left->frame().size.width, 150);
    split.setPositionOfDivider(550, 0);
    EXPECT_DOUBLE_EQ(left->frame().size.width, 400);
    EXPECT_DOUBLE_EQ(right->frame().size.width, 200);
    // The panes stand at 400 to 200, so of the new 301 - 1 = 300 points the left one gets two
    // thirds, 200. The tolerance allows for rounding in the division.
    split.setFrameSize(ui::Size(301, 300));  // panes keep their proportions
    EXPECT_DOUBLE_EQ(left->frame().size.width + right->frame().size.width, 300);
    EXPECT_NEAR(left->frame().size.width, 200, 1e-9);
}

struct TextViewRecorder : ui::TextViewDelegate {
    int changes = 0, began = 0;
    bool refuseDigits = false;
    bool textViewShouldChangeTextInRange(ui::TextView*, ui::TextRange, const QString& replacement) override {
        // The empty check must come before front(), which needs at least one character; it also
        // lets deletions through. Only the first character counts, so "a7" would be accepted.
        return !(refuseDigits && !replacement.isEmpty() && replacement.front().isDigit());
    }
    void textDidBeginEditing(ui::TextView*) override { ++began; }
    void textDidChange(ui::TextView*) override { ++changes; }
};

TEST(ControlsTextView, TypingReachesTheDelegateWhichMayRefuse) {
    ui::TextView view(ui::Rect(0, 0, 300, 100));
    TextViewRecorder recorder;
    view.setDelegate(&recorder);
    view.setString(QStringLiteral("预设"));  // code: not reported
    EXPECT_EQ(recorder.changes, 0);
    // A range of length 0 is a caret, placed here after the two characters so that typed text is
    // appended.
    view.setSelectedRange({2, 0});
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // The event goes to the inner editor's viewport, the way of a real key press, while insertText
    // below goes through the view. Each counts as one change, but editing begins only once.
    QCoreApplication::sendEvent(view.editor()->viewport(), &key);
    view.insertText(QStringLiteral("好"));
    EXPECT_EQ(view.string(), QStringLiteral("预设a好"));
    EXPECT_EQ(recorder.changes, 2);
    EXPECT_EQ(recorder.began, 1);
    recorder.refuseDigits = true;
    view.insertText(QStringLiteral("7"));
    EXPECT_EQ(view.string(), QStringLiteral("预设a好"));
    EXPECT_EQ(recorder.changes, 2);
}

TEST(ControlsSmall, ImageScalingModesSwitchAndSeparator) {
    QImage bitmap(100, 50, QImage::Format_ARGB32);
    bitmap.fill(Qt::red);
    ui::ImageView view(ui::Rect(0, 0, 400, 100));
    view.setImage(ui::Image(bitmap));
    EXPECT_EQ(view.intrinsicContentSize(), ui::Size(100, 50));
    // The 100 by 50 image sits in a 400 by 100 view. Scaling down only keeps its size and centres
    // it: (400 - 100) / 2 = 150 and (100 - 50) / 2 = 25. Scaling up is held by the height, min(4,
    // 2) = 2, which gives 200 by 100 at x = 100.
    const std::vector<std::pair<ui::ImageScaling, ui::Rect>> cases = {
        {ui::ImageScaling::proportionallyDown, ui::Rect(150, 25, 100, 50)},
        {ui::ImageScaling::proportionallyUpOrDown, ui::Rect(100, 0, 200, 100)},
        {ui::ImageScaling::axesIndependently, ui::Rect(0, 0, 400, 100)},
        {ui::ImageScaling::none, ui::Rect(150, 25, 100, 50)},
    };
    for (const auto& [scaling, rect] : cases) {
        view.setImageScaling(scaling);
        EXPECT_EQ(view.imageRect(), rect) << int(scaling);
    }
    // Now the width is the tighter side: a scale of 50 / 100 gives 50 by 25, centred at y = 12.5.
    view.setFrameSize(ui::Size(50, 50));
    view.setImageScaling(ui::ImageScaling::proportionallyDown);
    EXPECT_EQ(view.imageRect(), ui::Rect(0, 12.5, 50, 25));
    view.setImage(std::nullopt);
    EXPECT_EQ(view.intrinsicContentSize().width, ui::View::noIntrinsicMetric);

    ui::Switch toggle;
    int flips = 0;
    // Turning on adds 1 and turning off adds 10, so 11 means one of each. The disabled click must
    // leave the sum alone.
    toggle.action = [&](ui::Switch* s) { flips += s->isOn() ? 1 : 10; };
    toggle.performClick();
    toggle.performClick();
    EXPECT_EQ(flips, 11);
    toggle.setEnabled(false);
    toggle.performClick();
    EXPECT_EQ(flips, 11);

    ui::Box* line = ui::Box::separator();
    line->setFrameSize(ui::Size(200, 5));
    // The line asks for a height of 1 whatever its frame says, here 5, and leaves its width open.
    EXPECT_EQ(line->intrinsicContentSize(), ui::Size(ui::View::noIntrinsicMetric, 1));
    // The line was never added to a parent view, so the test deletes it itself.
    delete line;

    ui::ProgressIndicator spinner;
    spinner.setStyle(ui::ProgressIndicatorStyle::spinning);
    spinner.startAnimation();
    EXPECT_TRUE(spinner.isAnimating());
    spinner.stopAnimation();
    EXPECT_FALSE(spinner.isAnimating());
    EXPECT_EQ(spinner.intrinsicContentSize(), ui::Size(32, 32));
}

}  // namespace

#include "platform/appkit/button.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/text_field.h"

namespace {

// Every control paints without trouble, and what it paints shows.
TEST(ControlsPainting, ControlsDrawIntoAGrab) {
    auto root = std::make_unique<ui::View>(ui::Rect(0, 0, 400, 300));
    // The white background keeps unpainted areas out of the red and blue counts below.
    root->setWantsLayer(true);
    root->layer()->setBackgroundColor(ui::Color::white());
    ui::TextField* label = ui::TextField::labelWithString(QString());
    ui::AttributedString styled(QStringLiteral("红色文字 red"));
    ui::TextAttributes red;
    red.foregroundColor = ui::Color::red();
    red.font = ui::Font::boldSystemFont(20);
    styled.addAttributes(red, 0, styled.length());
    label->setAttributedStringValue(styled);
    root->addSubview(label);
    // The label is added to the root first, since the constraint refers to its superview.
    ui::snp(label).makeConstraints([](ui::ConstraintMaker& make) { make.left().top().equalToSuperview().offset(10); });

    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::blue);
    ui::Button* button = ui::Button::buttonWithTitle(QStringLiteral("发送"));
    button->setImage(ui::Image(icon));
    root->addSubview(button);
    // The positions form a chain: the button hangs below the label, and the switch stands to the
    // right of the button on its centre line.
    ui::snp(button).makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(10);
        make.top().equalTo(ui::snp(label).bottom()).offset(10);
    });
    auto* toggle = new ui::Switch();
    toggle->setOn(true);
    root->addSubview(toggle);
    ui::snp(toggle).makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(button).right()).offset(10);
        make.centerY().equalTo(button);
    });
    auto* spinner = new ui::ProgressIndicator();
    spinner->setStyle(ui::ProgressIndicatorStyle::spinning);
    spinner->startAnimation();
    root->addSubview(spinner);
    ui::snp(spinner).makeConstraints([&](ui::ConstraintMaker& make) { make.right().top().equalToSuperview().inset(10); });
    ui::Box* line = ui::Box::separator();
    root->addSubview(line);
    // No height is given here; the separator's own height of 1 has to supply it, which the frame
    // check below confirms.
    ui::snp(line).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().right().equalToSuperview();
        make.centerY().equalToSuperview();
    });
    auto* image = new ui::ImageView();
    image->setImage(ui::Image(icon));
    root->addSubview(image);
    ui::snp(image).makeConstraints([](ui::ConstraintMaker& make) { make.right().bottom().equalToSuperview().inset(5); });

    root->show();
    // Frames come from the constraints, so layout must run before they are read or the view is
    // grabbed.
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(line->frame().size.height, 1);
    EXPECT_EQ(line->frame().size.width, 400);
    // x is 400 - 5 - 16 = 379. A bottom inset of 5 shows up as y = 5, so the root measures y
    // upwards from its bottom edge.
    EXPECT_EQ(image->frame(), ui::Rect(379, 5, 16, 16));
    const QImage shot = root->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // Setting this variable to any value keeps the picture for inspection by eye; the checks don't
    // depend on it.
    if (qEnvironmentVariableIsSet("TOLKARO_SAVE_GRABS")) shot.save(QStringLiteral("/tmp/controls_grab.png"));
    int reds = 0, blues = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The margins accept slightly blended colours but leave out the paler pixels at the
            // edges of smoothed text.
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++reds;
            if (c.blue() > 200 && c.red() < 80 && c.green() < 80) ++blues;
        }
    EXPECT_GT(reds, 20);   // the label's red text
    // One 16 by 16 icon covers 256 pixels at one pixel per point.
    EXPECT_GT(blues, 200);  // the icons
    spinner->stopAnimation();
}

}  // namespace
