/*
 * Keeps a session's sound file, its crash marker and its playback in step. A start checks the
 * name, builds a recorder, and writes the marker once recording has really begun; a stop ends the
 * recorder and then removes the marker. Markers left behind are what the search for unfinished
 * recordings goes by. Two names are kept apart: the session's, set by each valid start, and the
 * recording's, set only when sound is being written. Names are checked before they become paths,
 * and new ones are issued so that they don't collide.
 */
#include "voice/recording_tool.h"

#include "store/defaults.h"
#include "voice/voice_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

namespace {
const QString kRecordingExtension = QStringLiteral("caf");
// Holds the sound file's extension too, so "1700000000.caf.recording" loses this suffix whole and
// leaves the bare name.
const QString kMarkerSuffix = QStringLiteral(".caf.recording");
}

RecordingTool& RecordingTool::shared() {
    static RecordingTool instance(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                  audio::systemInputQueueFactory(), audio::systemAudioPlayerFactory());
    // The signed-in user's id: the suffix of their per-user keys.
    static const bool owned = [] {
        // The source is asked anew for each marker, so a marker names whoever is signed in when
        // its recording begins.
        instance.setOwnerSource([] { return Defaults::shared().perUserKeyName(QString()); });
        return true;
    }();
    (void)owned;
    return instance;
}

RecordingTool::RecordingTool(QString basePath, audio::AudioInputQueueFactory& queues,
                             audio::AudioPlayerFactory& players)
    : basePath_(std::move(basePath)), queues_(queues), players_(players) {}

RecordingTool::~RecordingTool() = default;

bool RecordingTool::isValidRecordingName(const QString& name) {
    // The largest 64-bit signed number has 19 digits, so names from newRecordingName() fit. An
    // empty name, "-5" or "../1" is refused.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,19}$"));
    return digits.match(name).hasMatch();
}

QString RecordingTool::pathFor(const QString& name, const QString& extension) const {
    return basePath_ + QLatin1Char('/') + name + QLatin1Char('.') + extension;
}

void RecordingTool::recorderSettings() { recorderSeetingsDic_ = audio::AudioRecorderSettings{}; }

void RecordingTool::startRecording(const QString& name) {
    if (!isValidRecordingName(name)) {
        voiceLog(QStringLiteral("录音文件名无效：") + name);
        return;
    }
    // The session runs under this name from here on, whether or not its
    // recorder starts: the history must not delete a running session's row
    // (its session would go on writing under the deleted name).
    sessionName_ = name;
    // With no recorder present the settings go back to their defaults; a start that replaces a
    // recorder uses those already there.
    if (!recorder_) recorderSettings();
    aacPath_ = pathFor(name, kRecordingExtension);
    if (!recorderSeetingsDic_ || basePath_.isEmpty()) {
        voiceLog(QStringLiteral("录音配置或路径错误"));
        return;
    }
    voiceLog(QStringLiteral("录音文件地址：") + *aacPath_);
    QString error;
    // The new recorder is built before the old one is let go: if this fails, a recording already
    // running goes on and keeps its marker.
    auto recorder = audio::AudioFileRecorder::create(*aacPath_, *recorderSeetingsDic_, queues_, &error);
    if (!recorder) {
        voiceLog(QStringLiteral("录音器初始化失败: ") + error);
        return;
    }
    if (recorder_ && !recordingName_.isEmpty()) {
        // The recording being replaced was not cut short by a crash.
        QFile::remove(markerPath(recordingName_));
        recordingName_.clear();
    }
    recorder_ = std::move(recorder);
    recorder_->setMeteringEnabled(true);
    if (recorderClock_) recorder_->setClock(recorderClock_);
    // Creates the folder and any missing parents; the marker needs it as well, since saving a file
    // doesn't create folders.
    QDir().mkpath(basePath_);
    // A failure from here on leaves the recorder in place but no recording name, so no marker is
    // written. stopRecording() still clears the recorder away.
    if (!recorder_->prepareToRecord()) {
        voiceLog(QStringLiteral("录音准备失败"));
        return;
    }
    voiceLog(QStringLiteral("准备录音。。。"));
    if (recorder_->record()) {
        recordingName_ = name;
        // Written only once sound is being recorded, so a start that failed is not taken later for
        // a recording cut short.
        writeMarker(name);
        voiceLog(QStringLiteral("开始录音。。。"));
    } else {
        voiceLog(QStringLiteral("录音启动失败"));
    }
}

void RecordingTool::stopRecording() {
    voiceLog(QStringLiteral("AudioServices - 停止录音11---") +
             (recorder_ ? recorder_->description() : QStringLiteral("(no recorder)")));
    // Cleared before the recorder is looked at, because a session whose recorder never started
    // must end here too.
    sessionName_.clear();
    if (!recorder_) return;
    // The recorder stops while its marker still exists: a crash in between leaves the recording to
    // be found as unfinished.
    recorder_->stop();
    recorder_.reset();
    // A recording that ended normally is its session's to keep or delete.
    if (!recordingName_.isEmpty()) QFile::remove(markerPath(recordingName_));
    recordingName_.clear();
    voiceLog(QStringLiteral("AudioServices - 停止录音---"));
}

// Takes the marker along with the sound. It doesn't ask isRecording(), so that check is the
// caller's to make.
void RecordingTool::deleteRecording(const QString& name) {
    if (!isValidRecordingName(name)) {
        voiceLog(QStringLiteral("录音文件名无效：") + name);
        return;
    }
    aacPath_ = pathFor(name, kRecordingExtension);
    if (QFile::exists(*aacPath_)) QFile::remove(*aacPath_);
    QFile::remove(markerPath(name));
}

QString RecordingTool::markerPath(const QString& name) const { return basePath_ + QLatin1Char('/') + name + kMarkerSuffix; }

void RecordingTool::writeMarker(const QString& name) {
    QJsonObject marker;
    marker.insert(QStringLiteral("owner"), ownerSource_ ? ownerSource_() : QString());
    // QSaveFile writes to a temporary file and renames it on commit, so a marker is either whole
    // or not there. A failure is only logged and the recording goes on, but it could not be found
    // after a crash.
    QSaveFile file(markerPath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(marker).toJson(QJsonDocument::Compact)) < 0 ||
        !file.commit())
        voiceLog(QStringLiteral("录音标记写入失败：") + file.errorString());
}

bool RecordingTool::isRecording(const QString& name) const {
    // Both stored names are empty while nothing runs, so an empty name would otherwise count as
    // recording.
    if (name.isEmpty()) return false;
    // The two can differ: if "100" is recording and the recorder for "200" can't be created, both
    // names count.
    return name == sessionName_ || (recorder_ && recordingName_ == name);
}

QStringList RecordingTool::unfinishedRecordings(const QString& owner) const {
    QStringList names;
    const QStringList markers =
        QDir(basePath_).entryList({QStringLiteral("*") + kMarkerSuffix}, QDir::Files, QDir::Name);
    for (const QString& marker : markers) {
        const QString name = marker.chopped(kMarkerSuffix.size());
        if (!isValidRecordingName(name) || isRecording(name)) continue;
        QFile file(QDir(basePath_).filePath(marker));
        if (!file.open(QIODevice::ReadOnly)) continue;
        // At most 4096 bytes are read; a marker cut off by that limit doesn't parse and is skipped
        // like any other unreadable one.
        const QJsonDocument document = QJsonDocument::fromJson(file.read(4096));
        // A marker that cannot be read names nobody: its recording stays
        // hidden rather than shown to the wrong account.
        if (!document.isObject()) continue;
        // An id stored as "987.0" by an earlier version is the account "987".
        const QString markedOwner = document.object().value(QStringLiteral("owner")).toString();
        // An id without a whole-number form is compared just as it was stored.
        if (Defaults::integerFormOfWholeNumberId(markedOwner).value_or(markedOwner) != owner) continue;
        if (!QFile::exists(pathFor(name, kRecordingExtension))) continue;
        names << name;
    }
    // Shorter names first, then by character, gives the order of the numbers: "999" comes before
    // "1000", which plain text order would reverse.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

void RecordingTool::settleUnfinished(const QString& name) {
    // A running recording keeps its marker, since that is what a crash would leave to find it by.
    if (!isValidRecordingName(name) || isRecording(name)) return;
    QFile::remove(markerPath(name));
}

QString RecordingTool::recordingPath(const QString& name) {
    if (!isValidRecordingName(name)) return {};
    // The running recording's header follows its sound once a second: whoever
    // reads it now (an export, the player) gets all of it.
    if (recorder_ && name == recordingName_) recorder_->updateHeader();
    // The path is remembered even when no file is there and the answer is empty.
    aacPath_ = pathFor(name, kRecordingExtension);
    return QFile::exists(*aacPath_) ? *aacPath_ : QString();
}

void RecordingTool::play(const QString& name, const QString& extension) {
    static const QRegularExpression plainExtension(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    // The extension becomes part of the path as well, so it is held to one to eight letters or
    // digits. A refusal also lets go of the current player.
    if (!isValidRecordingName(name) || !plainExtension.match(extension).hasMatch()) {
        voiceLog(QStringLiteral("录音文件名无效：") + name);
        player_.reset();
        return;
    }
    player_ = players_.open(pathFor(name, extension), std::nullopt, nullptr, audio::SoundFileOrigin::ownRecording);
    if (!player_) return;
    voiceLog(QStringLiteral("AudioServices - 开始---"));
    // playbackVolume is 10.0, so the clamp makes it 1.0, the loudest a player takes.
    player_->setVolume(std::clamp(playbackVolume, 0.0f, 1.0f));
    player_->play();
}

void RecordingTool::stopPlaying() {
    if (!player_) return;
    player_->stop();
    voiceLog(QStringLiteral("AudioServices - 播放结束---"));
    player_.reset();
}

QString RecordingTool::newRecordingName() {
    return newRecordingName(QDateTime::currentSecsSinceEpoch());
}

QString RecordingTool::newRecordingName(qint64 secondsSince1970) {
    // Two calls at second 1700000000 give 1700000000 and 1700000001; if the clock is then set
    // back, the next is still 1700000002. The last name is held only in memory, so after a restart
    // the loop over existing files is what prevents a clash.
    qint64 candidate = std::max(secondsSince1970, lastIssuedName_ + 1);
    while (QFile::exists(pathFor(QString::number(candidate), kRecordingExtension))) ++candidate;
    lastIssuedName_ = candidate;
    return QString::number(candidate);
}
