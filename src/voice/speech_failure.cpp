#include "voice/speech_failure.h"

QString speechFailureMessage(const QString& errorDetails, const QString& fallback) {
    QString cause = errorDetails.trimmed();
    const qsizetype bracket = cause.indexOf(QLatin1String(" ("));
    if (bracket >= 0)
        cause = cause.left(bracket).trimmed();
    return cause.isEmpty() ? fallback : cause;
}
