// A live session's notice is told over the window where the session ran,
// not over the window in front, holds nothing back, and stays until the
// user closes it; one per session: a newer one of the same session takes
// its place, one of another session never does, in the same window too.

#include "session/session_notice.h"

#include "support/shown_boxes.h"
#include "support/wait_until.h"
#include "shell/test_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QWindow>

namespace {

QMessageBox* shownBox(const QString& text) {
    for (QMessageBox* box : shownBoxes())
        if (box->text() == text) return box;
    return nullptr;
}

QStringList sorted(QStringList texts) {
    texts.sort();
    return texts;
}

QStringList shownTexts() {
    QStringList texts;
    for (QMessageBox* box : shownBoxes()) texts << box->text();
    texts.sort();
    return texts;
}

void closeAll() {
    for (QMessageBox* box : shownBoxes()) box->close();
}

} // namespace

TEST(SessionNotice, StaysOverTheSessionsWindowUntilClosedAndANewerOneOfTheSameSessionTakesItsPlace) {
    TestWindow session(300, 200);
    TestWindow front(300, 200); // the window the user went to after the session's stop
    // In front, and the newest: where a notice that names no window opens.
    front.window->makeKeyAndOrderFront();
    QObject running;

    showSessionNotice(session.content(), QStringLiteral("第一条"), recordingKeptDetail(QStringLiteral("/tmp/a.caf")),
                      &running);
    ASSERT_TRUE(waitUntil([&] { return shownBox(QStringLiteral("第一条")) != nullptr; }));
    QMessageBox* first = shownBox(QStringLiteral("第一条"));
    EXPECT_EQ(first->informativeText(), QStringLiteral("录音已保留在：\n/tmp/a.caf"));
    ASSERT_TRUE(first->windowHandle());
    EXPECT_EQ(first->windowHandle()->transientParent(), session.handle()) << "over the session's window";
    EXPECT_EQ(first->windowModality(), Qt::NonModal) << "every window keeps taking clicks";
    ASSERT_EQ(first->buttons().size(), 1);
    EXPECT_EQ(first->buttons().front()->text(), QStringLiteral("确定"));

    // A notice of another window stays beside it; a newer one of the same
    // session takes its place.
    showSessionNotice(front.content(), QStringLiteral("别的窗口"));
    ASSERT_TRUE(waitUntil([&] { return shownBox(QStringLiteral("别的窗口")) != nullptr; }));
    EXPECT_TRUE(shownBox(QStringLiteral("第一条")));
    showSessionNotice(session.content(), QStringLiteral("第二条"), {}, &running);
    ASSERT_TRUE(waitUntil([&] { return shownBox(QStringLiteral("第二条")) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return !shownBox(QStringLiteral("第一条")); }));
    EXPECT_TRUE(shownBox(QStringLiteral("别的窗口")));

    // Only its button takes it away.
    QMessageBox* second = shownBox(QStringLiteral("第二条"));
    EXPECT_EQ(second->windowHandle()->transientParent(), session.handle());
    second->buttons().front()->click();
    EXPECT_TRUE(waitUntil([&] { return !shownBox(QStringLiteral("第二条")); }));
    closeAll();
}

// Two sessions ran in one window (结束, then 开始 again): the stopped one's
// failure and the running one's lost audio are both kept until read,
// whichever came first; each session's newer notice replaces only its own,
// also once its page moved on and it tells over the window in front. A
// session that is gone leaves its notice standing.
TEST(SessionNotice, NoticesOfTwoSessionsInOneWindowAreBothKeptUntilRead) {
    TestWindow window(300, 200);
    auto stopped = std::make_unique<QObject>();
    QObject running;

    showSessionNotice(window.content(), QStringLiteral("已停止的会话：未得到识别"), {}, stopped.get());
    showSessionNotice(window.content(), QStringLiteral("进行中的会话：1 秒"), {}, &running);
    ASSERT_TRUE(waitUntil([&] { return shownBoxes().size() == 2; }));
    runEventLoopFor(50);
    EXPECT_EQ(shownTexts(), sorted({QStringLiteral("已停止的会话：未得到识别"), QStringLiteral("进行中的会话：1 秒")}));
    // Both in sight: neither over the window's controls, nor over the other.
    const QRect first = shownBoxes()[0]->frameGeometry();
    const QRect second = shownBoxes()[1]->frameGeometry();
    const QRect page = window.window->widget()->frameGeometry();
    EXPECT_FALSE(first.intersects(page)) << "over the window";
    EXPECT_FALSE(second.intersects(page)) << "over the window";
    EXPECT_FALSE(first.intersects(second)) << "one hides the other";

    // The running one's account grows: its own box is replaced.
    showSessionNotice(window.content(), QStringLiteral("进行中的会话：3 秒"), {}, &running);
    ASSERT_TRUE(waitUntil([&] { return shownBox(QStringLiteral("进行中的会话：3 秒")) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return !shownBox(QStringLiteral("进行中的会话：1 秒")); }));
    EXPECT_TRUE(shownBox(QStringLiteral("已停止的会话：未得到识别")));

    // The stopped one tells again with no page window left: over the window
    // in front, in place of its own earlier notice only.
    showSessionNotice(nullptr, QStringLiteral("已停止的会话：结束"), {}, stopped.get());
    ASSERT_TRUE(waitUntil([&] { return shownBox(QStringLiteral("已停止的会话：结束")) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return !shownBox(QStringLiteral("已停止的会话：未得到识别")); }));
    EXPECT_TRUE(shownBox(QStringLiteral("进行中的会话：3 秒")));

    // Gone: its notice stays for the user; a newer object at any address
    // replaces nothing of it.
    stopped.reset();
    QObject next;
    showSessionNotice(window.content(), QStringLiteral("下一个会话"), {}, &next);
    showSessionNotice(window.content(), QStringLiteral("不属于会话的"));
    ASSERT_TRUE(waitUntil([&] { return shownBoxes().size() == 4; }));
    runEventLoopFor(50);
    EXPECT_EQ(shownTexts(), sorted({QStringLiteral("下一个会话"), QStringLiteral("不属于会话的"),
                                    QStringLiteral("已停止的会话：结束"), QStringLiteral("进行中的会话：3 秒")}));
    closeAll();
}
