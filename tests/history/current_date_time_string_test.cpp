#include "history/current_date_time_string.h"

#include <QDateTime>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QString expectedNow() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

void expectTheClocksText() {
    QString before;
    QString text;
    QString after;
    do {  // taken again when the second turned in between
        before = expectedNow();
        text = currentDateTimeString();
        after = expectedNow();
    } while (before != after);
    EXPECT_EQ(text, after);
}

// The text is made once a second and kept: it must still follow the clock.
TEST(CurrentDateTimeString, FollowsTheClockFromOneSecondToTheNext) {
    expectTheClocksText();
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    while (QDateTime::currentSecsSinceEpoch() == second) QThread::msleep(5);
    expectTheClocksText();
}

}  // namespace
