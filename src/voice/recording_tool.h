#pragma once

#include "platform/audio/audio_file_recorder.h"
#include "platform/audio/audio_player.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Records what the default input hears during a session into
// <documents>/<name>.caf (linear PCM, 2 channels, 44.1 kHz) and plays such
// files back. Names are the decimal seconds the sessions take as file names;
// anything else (a name read back from stored text, say) is refused, so no
// name can reach outside the documents folder. Used on the main thread.
//
// While a recording runs, a marker "<name>.caf.recording" beside it names the
// account that made it; a normal stop or a deletion removes it. A marker
// still there at a later start belongs to a recording cut short (a crash, a
// kill): the history finds those through unfinishedRecordings() and shows
// them to their own account only.
class RecordingTool {
public:
    static RecordingTool& shared();
    RecordingTool(QString basePath, audio::AudioInputQueueFactory& queues, audio::AudioPlayerFactory& players);
    virtual ~RecordingTool();

    void startRecording(const QString& name);
    virtual void stopRecording();
    virtual void deleteRecording(const QString& name);
    // The full path of the name's recording when the file exists, else "";
    // the running recording's header is brought up to all it holds first.
    virtual QString recordingPath(const QString& name);
    virtual void play(const QString& name, const QString& extension);
    virtual void stopPlaying();
    virtual void recorderSettings();

    // A file name for a session starting now: the whole seconds since 1970,
    // moved on to the next free second when a session started within the
    // same second (or a file of that name exists), so that no session
    // overwrites another's recording.
    QString newRecordingName();
    QString newRecordingName(qint64 secondsSince1970);

    static bool isValidRecordingName(const QString& name);

    // The account a new recording's marker names; the shared tool asks for
    // the signed-in user's id. Without a source, markers name no account.
    void setOwnerSource(std::function<QString()> source) { ownerSource_ = std::move(source); }
    // The clock the recorders space their header updates by (the steady
    // clock unless set).
    void setRecorderClock(audio::AudioFileRecorder::Clock clock) { recorderClock_ = std::move(clock); }
    // True while the name's recording is being written, and from
    // startRecording(name) to stopRecording() even when the recorder could
    // not start: the session runs under that name either way.
    bool isRecording(const QString& name) const;
    // Names of recordings that were cut short and were made by `owner`
    // (oldest first); the running recording is never among them.
    QStringList unfinishedRecordings(const QString& owner) const;
    // The history has taken the cut-short recording in: its marker goes.
    void settleUnfinished(const QString& name);

    const std::optional<audio::AudioRecorderSettings>& recorderSeetingsDic() const { return recorderSeetingsDic_; }
    const std::optional<QString>& aacPath() const { return aacPath_; }
    audio::AudioFileRecorder* recorder() const { return recorder_.get(); }
    // The detail popup drives the player directly (pause, resume, position).
    audio::AudioPlayer* player() const { return player_.get(); }
    void clearPlayer() { player_.reset(); }
    QString basePath() const { return basePath_; }

    // The volume a recording plays at; players take 0.0 to 1.0.
    static constexpr float playbackVolume = 10.0f;

private:
    QString pathFor(const QString& name, const QString& extension) const;
    QString markerPath(const QString& name) const;
    void writeMarker(const QString& name);

    std::optional<audio::AudioRecorderSettings> recorderSeetingsDic_;
    std::optional<QString> aacPath_;
    std::unique_ptr<audio::AudioFileRecorder> recorder_;
    std::unique_ptr<audio::AudioPlayer> player_;
    QString basePath_;
    audio::AudioInputQueueFactory& queues_;
    audio::AudioPlayerFactory& players_;
    qint64 lastIssuedName_ = 0;
    std::function<QString()> ownerSource_;
    audio::AudioFileRecorder::Clock recorderClock_;
    QString recordingName_;
    QString sessionName_;  // the session started last and not stopped yet
};
