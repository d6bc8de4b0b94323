#include "voice/speech_failure.h"

QString speechFailureMessage(const QString& errorDetails, const QString& fallback) {
    QString cause = errorDetails.trimmed();
    const qsizetype bracket = cause.indexOf(QLatin1String(" ("));
    if (bracket >= 0)
        cause = cause.left(bracket).trimmed();
    return cause.isEmpty() ? fallback : cause;
}

QString speechFailureAfterStopMessage(const QString& errorDetails) {
    return speechFailureMessage(errorDetails, QStringLiteral("语音服务出现异常")) +
           QStringLiteral("：结束前的最后一段语音没有得到识别，已保存的记录不完整");
}
