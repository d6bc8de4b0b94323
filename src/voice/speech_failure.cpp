#include "voice/speech_failure.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kFallbackCause = QStringLiteral("语音服务出现异常");
const QString kIncomplete = QStringLiteral("已保存的记录不完整");

// Seconds as the user reads them: one decimal, and never "0.0" for audio
// that was lost.
QString secondsText(double seconds) {
    const double tenths = std::max(1.0, std::round(seconds * 10));
    return QString::number(tenths / 10, 'f', 1);
}

} // namespace

QString speechFailureMessage(const QString& errorDetails, const QString& fallback) {
    QString cause = errorDetails.trimmed();
    const qsizetype bracket = cause.indexOf(QLatin1String(" ("));
    if (bracket >= 0)
        cause = cause.left(bracket).trimmed();
    return cause.isEmpty() ? fallback : cause;
}

QString speechFailureAfterStopMessage(const SpeechFailure& failure) {
    const QString cause = speechFailureMessage(failure.details, kFallbackCause);
    if (!(failure.unheardSeconds > 0))
        return cause + QStringLiteral("：结束前的最后一段语音没有得到识别，") + kIncomplete;
    if (!(failure.audioSeconds > 0))
        return cause + QStringLiteral("：有 %1 秒语音没有得到识别，").arg(secondsText(failure.unheardSeconds)) + kIncomplete;
    const QString total = secondsText(failure.audioSeconds);
    // What rounds to the whole session is told as the whole session.
    if (secondsText(failure.unheardSeconds) == total || failure.unheardSeconds >= failure.audioSeconds)
        return cause + QStringLiteral("：本次会话共 %1 秒语音，全部没有得到识别，").arg(total) + kIncomplete;
    return cause + QStringLiteral("：本次会话共 %1 秒语音，其中 %2 秒没有得到识别，")
                       .arg(total, secondsText(failure.unheardSeconds)) +
           kIncomplete;
}

QString audioLostMessage(const SpeechFailure& failure) {
    const QString cause = speechFailureMessage(failure.details, kFallbackCause);
    return cause + QStringLiteral("：有 %1 秒语音没有得到识别，").arg(secondsText(failure.unheardSeconds)) + kIncomplete +
           QStringLiteral("；识别仍在继续");
}

std::optional<SpeechFailure> LostAudioTally::add(const SpeechFailure& lost) {
    if (!(lost.unheardSeconds > 0))
        return std::nullopt;
    seconds_ += lost.unheardSeconds;
    SpeechFailure told = lost;
    told.unheardSeconds = seconds_;
    return told;
}

SpeechFailure LostAudioTally::atEnd(const SpeechFailure& failure) const {
    SpeechFailure told = failure;
    told.unheardSeconds = std::max(told.unheardSeconds, seconds_);
    return told;
}
