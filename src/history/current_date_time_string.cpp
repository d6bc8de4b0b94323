#include "history/current_date_time_string.h"

#include <QDateTime>

QString currentDateTimeString() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
