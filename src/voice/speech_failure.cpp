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

namespace {

// How much of the audio the service never heard, as the amounts allow: of
// the party `who` ("我方", "对方"), or of the whole session when it is empty.
QString unheardText(const SpeechFailure& failure, const QString& who) {
    if (!(failure.unheardSeconds > 0))
        return who + QStringLiteral("结束前的最后一段语音没有得到识别");
    if (!(failure.audioSeconds > 0))
        return who + QStringLiteral("有 %1 秒语音没有得到识别").arg(secondsText(failure.unheardSeconds));
    const QString subject = who.isEmpty() ? QStringLiteral("本次会话") : who;
    const QString total = secondsText(failure.audioSeconds);
    // What rounds to the whole session is told as the whole session.
    if (secondsText(failure.unheardSeconds) == total || failure.unheardSeconds >= failure.audioSeconds)
        return subject + QStringLiteral("共 %1 秒语音，全部没有得到识别").arg(total);
    return subject + QStringLiteral("共 %1 秒语音，其中 %2 秒没有得到识别").arg(total, secondsText(failure.unheardSeconds));
}

} // namespace

QString speechFailureAfterStopMessage(const SpeechFailure& failure) {
    const QString cause = speechFailureMessage(failure.details, kFallbackCause);
    return cause + QStringLiteral("：") + unheardText(failure, QString()) + QStringLiteral("，") + kIncomplete;
}

QString partiesFailureAfterStopMessage(const SpeechFailure& mine, const SpeechFailure& other) {
    const QString mineCause = speechFailureMessage(mine.details, kFallbackCause);
    const QString otherCause = speechFailureMessage(other.details, kFallbackCause);
    const QString mineText = mineCause + QStringLiteral("：") + unheardText(mine, QStringLiteral("我方"));
    const QString otherText = unheardText(other, QStringLiteral("对方"));
    return mineText + QStringLiteral("；") + (mineCause == otherCause ? otherText : otherCause + QStringLiteral("：") + otherText) +
           QStringLiteral("，") + kIncomplete;
}

QString unconfirmedEndMessage(double audioSeconds, bool byQuit, const QDateTime& started) {
    QString told = byQuit ? QStringLiteral("上次退出时，") +
                                (started.isValid()
                                     ? started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" 开始的会话")
                                     : QStringLiteral("一次已结束的会话")) +
                                QStringLiteral("还没有等到语音服务确认全部语音")
                          : QStringLiteral("语音服务没有在等待时间内确认全部语音");
    told += QStringLiteral("：");
    if (audioSeconds > 0) told += QStringLiteral("本次会话共 %1 秒语音，").arg(secondsText(audioSeconds));
    return told + QStringLiteral("结束前的最后一段可能没有得到识别，已保存的记录可能不完整");
}

QString audioLostMessage(const SpeechFailure& failure) {
    const QString cause = speechFailureMessage(failure.details, kFallbackCause);
    return cause + QStringLiteral("：有 %1 秒语音没有得到识别，").arg(secondsText(failure.unheardSeconds)) + kIncomplete +
           QStringLiteral("；识别仍在继续");
}

std::optional<SpeechFailure> LostAudioTally::add(const SpeechFailure& lost) {
    if (lost.unheardSeconds == 0 || std::isnan(lost.unheardSeconds))
        return std::nullopt;
    double& party = seconds_[lost.side];
    const double before = party;
    party = std::max(0.0, party + lost.unheardSeconds);
    if (party == before)
        return std::nullopt;
    SpeechFailure told = lost;
    told.unheardSeconds = 0;
    for (const auto& [side, seconds] : seconds_)
        told.unheardSeconds += seconds;
    // A take-back of all leaves no sliver of the sums' rounding (a sample
    // is 1/16000 s).
    if (told.unheardSeconds < 1e-6)
        told.unheardSeconds = 0;
    return told;
}

SpeechFailure LostAudioTally::atEnd(const SpeechFailure& failure) const {
    SpeechFailure told = failure;
    if (!(told.unheardSeconds > 0)) {
        const auto party = seconds_.find(failure.side);
        if (party != seconds_.end()) told.unheardSeconds = party->second;
    }
    return told;
}
