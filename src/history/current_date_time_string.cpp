#include "history/current_date_time_string.h"

#include <QDateTime>

#include <limits>

QString currentDateTimeString() {
    // Every default-made sentence starts with this text, and reading a long
    // history makes hundreds of thousands of them: the text is made once a
    // second and shared.
    thread_local qint64 madeFor = std::numeric_limits<qint64>::min();
    thread_local QString text;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != madeFor) {
        text = QDateTime::fromSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        madeFor = now;
    }
    return text;
}
