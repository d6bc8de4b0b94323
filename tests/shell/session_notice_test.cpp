// A live session's notice is told over the window where the session ran,
// not over the window in front, holds nothing back, and stays until the
// user closes it; a newer one of the same window takes its place.

#include "shell/session_notice.h"

#include "support/wait_until.h"
#include "test_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QWindow>

namespace {

std::vector<QMessageBox*> shownBoxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) boxes.push_back(box);
    return boxes;
}

QMessageBox* shownBox(const QString& text) {
    for (QMessageBox* box : shownBoxes())
        if (box->text() == text) return box;
    return nullptr;
}

} // namespace

TEST(SessionNotice, StaysOverTheSessionsWindowUntilClosedAndANewerOneTakesItsPlace) {
    TestWindow session(300, 200);
    TestWindow front(300, 200); // the window the user went to after the session's stop
    // In front, and the newest: where a notice that names no window opens.
    front.window->makeKeyAndOrderFront();

    showSessionNotice(session.content(), QStringLiteral("第一条"), QStringLiteral("录音已保留在：\n/tmp/a.caf"));
    ASSERT_TRUE(waitUntil([&] { return shownBox(QStringLiteral("第一条")) != nullptr; }));
    QMessageBox* first = shownBox(QStringLiteral("第一条"));
    EXPECT_EQ(first->informativeText(), QStringLiteral("录音已保留在：\n/tmp/a.caf"));
    ASSERT_TRUE(first->windowHandle());
    EXPECT_EQ(first->windowHandle()->transientParent(), session.handle()) << "over the session's window";
    EXPECT_EQ(first->windowModality(), Qt::NonModal) << "every window keeps taking clicks";
    ASSERT_EQ(first->buttons().size(), 1);
    EXPECT_EQ(first->buttons().front()->text(), QStringLiteral("确定"));

    // A notice of another window stays beside it; a newer one of the same
    // window takes its place.
    showSessionNotice(front.content(), QStringLiteral("别的窗口"));
    ASSERT_TRUE(waitUntil([&] { return shownBox(QStringLiteral("别的窗口")) != nullptr; }));
    EXPECT_TRUE(shownBox(QStringLiteral("第一条")));
    showSessionNotice(session.content(), QStringLiteral("第二条"));
    ASSERT_TRUE(waitUntil([&] { return shownBox(QStringLiteral("第二条")) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return !shownBox(QStringLiteral("第一条")); }));
    EXPECT_TRUE(shownBox(QStringLiteral("别的窗口")));

    // Only its button takes it away.
    QMessageBox* second = shownBox(QStringLiteral("第二条"));
    EXPECT_EQ(second->windowHandle()->transientParent(), session.handle());
    second->buttons().front()->click();
    EXPECT_TRUE(waitUntil([&] { return !shownBox(QStringLiteral("第二条")); }));
    for (QMessageBox* box : shownBoxes()) box->close();
}
