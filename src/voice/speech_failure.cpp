/*
 * Turns the amounts and causes reported by the speech backend into the sentences shown to the
 * user. A cancellation event first becomes a SpeechFailure; the message functions then join its
 * cause, the unheard amount and place, and a note on the saved record. LostAudioTally keeps
 * running sums per party while a session lasts, and its results are again SpeechFailure values
 * that can be passed to the same message functions. Amounts of 0 mean unknown or none, and the
 * wording branches on that.
 */
#include "voice/speech_failure.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kFallbackCause = QStringLiteral("语音服务出现异常");
const QString kIncomplete = QStringLiteral("已保存的记录不完整");

// Seconds as the user reads them: one decimal, and never "0.0" for audio
// that was lost.
QString secondsText(double seconds) {
    // Rounds in whole tenths with a floor of one: 12.34 gives 123 and "12.3", while 0.04 rounds to
    // 0 and is lifted to "0.1".
    const double tenths = std::max(1.0, std::round(seconds * 10));
    return QString::number(tenths / 10, 'f', 1);
}

// Where in the session a second falls: "mm:ss", "h:mm:ss" past an hour.
QString positionText(double seconds) {
    // Fractions are cut off and negatives count as 0. For 3725 s the minutes are 62 % 60 = 2 and
    // the seconds 5, giving "1:02:05".
    const qint64 whole = qint64(std::max(0.0, seconds));
    const QString minutes = QStringLiteral("%1:%2").arg(whole / 60 % 60, 2, 10, QLatin1Char('0')).arg(whole % 60, 2, 10, QLatin1Char('0'));
    return whole >= 3600 ? QStringLiteral("%1:").arg(whole / 3600) + minutes : minutes;
}

// "结束处有 ", "从 01:23 起有 ", or "有 " where the failure does not say where
// its unheard audio lies.
QString whereText(const SpeechFailure& failure) {
    // An unknown position wins over unheardAtEnd, so the end is named only when a position came
    // with it.
    if (failure.unheardFromSeconds < 0) return QStringLiteral("有 ");
    if (failure.unheardAtEnd) return QStringLiteral("结束处有 ");
    return QStringLiteral("从 %1 起有 ").arg(positionText(failure.unheardFromSeconds));
}

} // namespace

SpeechFailure speechFailureOf(const speech::RecognitionEventArgs& args, std::optional<MeetingSide> side) {
    // Filled by position, so this depends on the order of the first four fields of SpeechFailure.
    SpeechFailure failure{args.errorDetails.value_or(QString()), args.unheardSeconds, args.audioSeconds, side};
    switch (args.cause) {
    case speech::CancellationCause::Error: failure.end = SpeechFailure::End::fault; break;
    case speech::CancellationCause::ConnectionCut: failure.end = SpeechFailure::End::connectionCut; break;
    case speech::CancellationCause::NotAnswering: failure.end = SpeechFailure::End::notAnswering; break;
    case speech::CancellationCause::NotRecognised: failure.end = SpeechFailure::End::notRecognised; break;
    }
    failure.unheardFromSeconds = args.unheardFromSeconds;
    failure.unheardAtEnd = args.unheardAtEnd;
    return failure;
}

QString speechFailureMessage(const QString& errorDetails, const QString& fallback) {
    QString cause = errorDetails.trimmed();
    // Drops the service's own words from the first " (" on. The text is already trimmed, so the
    // bracket can't stand at index 0, and the fallback is used only for blank details.
    const qsizetype bracket = cause.indexOf(QLatin1String(" ("));
    if (bracket >= 0)
        cause = cause.left(bracket).trimmed();
    return cause.isEmpty() ? fallback : cause;
}

namespace {

// How much of the audio the service never heard, as the amounts allow: of
// the party `who` ("我方", "对方"), or of the whole session when it is empty.
QString unheardText(const SpeechFailure& failure, const QString& who) {
    // Written as a negated comparison so that NaN also counts as no known amount.
    if (!(failure.unheardSeconds > 0)) {
        // The backend's own account, which found nothing unheard: the
        // session ended, and lacks nothing.
        if (failure.audioSeconds > 0 && failure.end != SpeechFailure::End::fault)
            return (who.isEmpty() ? QStringLiteral("本次会话") : who) +
                   QStringLiteral("共 %1 秒语音，都已得到识别").arg(secondsText(failure.audioSeconds));
        return who + QStringLiteral("结束前的最后一段语音没有得到识别");
    }
    // Without a session length there is no total to compare with, so only the lost seconds and
    // their place are told.
    if (!(failure.audioSeconds > 0))
        return who + whereText(failure) + QStringLiteral("%1 秒语音没有得到识别").arg(secondsText(failure.unheardSeconds));
    const QString subject = who.isEmpty() ? QStringLiteral("本次会话") : who;
    // Compared below as shown text: 9.96 s of 10 s both read "10.0", so the message says all was
    // lost instead of "10.0 of 10.0".
    const QString total = secondsText(failure.audioSeconds);
    // What rounds to the whole session is told as the whole session.
    if (secondsText(failure.unheardSeconds) == total || failure.unheardSeconds >= failure.audioSeconds)
        return subject + QStringLiteral("共 %1 秒语音，全部没有得到识别").arg(total);
    // After the session total, an unknown place reads "of which" instead of the bare "有 " that
    // whereText would give.
    const QString where = failure.unheardFromSeconds < 0 ? QStringLiteral("其中 ") : whereText(failure);
    return subject + QStringLiteral("共 %1 秒语音，").arg(total) + where +
           QStringLiteral("%1 秒没有得到识别").arg(secondsText(failure.unheardSeconds));
}

} // namespace

namespace {
// The saved session lacks what the failure's party never had heard.
bool lacksSome(const SpeechFailure& failure) {
    // The exact opposite of the condition under which unheardText says everything was recognised.
    // Change both together, or a message could claim full recognition and an incomplete record at
    // once.
    return failure.unheardSeconds > 0 || !(failure.audioSeconds > 0) || failure.end == SpeechFailure::End::fault;
}
QString incompleteText(bool lacks) { return lacks ? QStringLiteral("，") + kIncomplete : QString(); }
} // namespace

QString speechFailureAfterStopMessage(const SpeechFailure& failure) {
    const QString cause = speechFailureMessage(failure.details, kFallbackCause);
    return cause + QStringLiteral("：") + unheardText(failure, QString()) + incompleteText(lacksSome(failure));
}

QString partiesFailureAfterStopMessage(const SpeechFailure& mine, const SpeechFailure& other) {
    const QString mineCause = speechFailureMessage(mine.details, kFallbackCause);
    const QString otherCause = speechFailureMessage(other.details, kFallbackCause);
    const QString mineText = mineCause + QStringLiteral("：") + unheardText(mine, QStringLiteral("我方"));
    const QString otherText = unheardText(other, QStringLiteral("对方"));
    // Causes are compared after their bracketed parts are cut, so two failures differing only
    // there share one cause. The note on the incomplete record comes once, if either party lacks
    // something.
    return mineText + QStringLiteral("；") + (mineCause == otherCause ? otherText : otherCause + QStringLiteral("：") + otherText) +
           incompleteText(lacksSome(mine) || lacksSome(other));
}

QString unconfirmedEndMessage(double audioSeconds, bool anyConfirmed, bool byQuit, const QDateTime& started) {
    // The start time is used only in the wording for a quit; an invalid one falls back to "an
    // ended session".
    QString told = byQuit ? QStringLiteral("上次退出时，") +
                                (started.isValid()
                                     ? started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" 开始的会话")
                                     : QStringLiteral("一次已结束的会话")) +
                                QStringLiteral("还没有等到语音服务确认全部语音")
                          : QStringLiteral("语音服务没有在等待时间内确认全部语音");
    told += QStringLiteral("：");
    // An unknown length (0) leaves this clause out, and the sentence still reads on.
    if (audioSeconds > 0) told += QStringLiteral("本次会话共 %1 秒语音，").arg(secondsText(audioSeconds));
    if (!anyConfirmed) return told + QStringLiteral("语音服务一句也没有确认，可能全部没有得到识别");
    return told + QStringLiteral("除结束前的最后一段外都已得到识别，最后一段可能没有得到识别，已保存的记录可能不完整");
}

QString audioLostMessage(const SpeechFailure& failure, SessionPhase phase) {
    const QString cause = speechFailureMessage(failure.details, kFallbackCause);
    // No place or session total is given here; the phase only decides which clause follows.
    const QString told = cause + QStringLiteral("：有 %1 秒语音没有得到识别，").arg(secondsText(failure.unheardSeconds)) + kIncomplete;
    switch (phase) {
    case SessionPhase::running: return told + QStringLiteral("；识别仍在继续");
    case SessionPhase::waiting: return told + QStringLiteral("；识别已结束，正在等待语音服务最后的回答");
    case SessionPhase::ended: break;
    }
    return told;
}

std::optional<SpeechFailure> LostAudioTally::add(const SpeechFailure& lost) {
    // NaN must stop here: std::max(0.0, NaN) yields 0.0, which would wipe out the party's tally.
    if (lost.unheardSeconds == 0 || std::isnan(lost.unheardSeconds))
        return std::nullopt;
    // A session without parties is kept under the empty side; a first event creates its entry at
    // 0.
    double& party = seconds_[lost.side];
    const double before = party;
    // Clamped at 0: with 2 s lost, an event of -3 leaves 0 and is told, and a further -1 changes
    // nothing and returns no value.
    party = std::max(0.0, party + lost.unheardSeconds);
    if (party == before)
        return std::nullopt;
    SpeechFailure told = lost;
    // The event's own amount is replaced by the sum over the parties: 1.5 s and 2 s are told as
    // 3.5 s. The other fields stay those of the latest event.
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
    // The tally only fills a gap and is never added to the backend's amount, which would count the
    // same audio twice. Only the failing party's share is used, not the sum that add tells.
    if (!(told.unheardSeconds > 0)) {
        const auto party = seconds_.find(failure.side);
        if (party != seconds_.end()) told.unheardSeconds = party->second;
    }
    return told;
}
