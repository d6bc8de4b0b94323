#include "platform/audio/audio_file_recorder.h"

#include <sndfile.h>

#include <QFile>

namespace audio {

struct AudioFileRecorder::SoundFile {
    SNDFILE* handle = nullptr;
    ~SoundFile() {
        if (handle) sf_close(handle);
    }
};

std::unique_ptr<AudioFileRecorder> AudioFileRecorder::create(const QString& path,
                                                             const AudioRecorderSettings& settings,
                                                             AudioInputQueueFactory& queues, QString* error) {
    QString problem;
    if (path.isEmpty())
        problem = QStringLiteral("no file path");
    else if (settings.formatID != kAudioFormatLinearPCM)
        problem = QStringLiteral("unsupported format %1").arg(settings.formatID);
    else if (settings.numberOfChannels < 1 || settings.numberOfChannels > 8)
        problem = QStringLiteral("unsupported channel count %1").arg(settings.numberOfChannels);
    else if (settings.sampleRate < 8000 || settings.sampleRate > 192000)
        problem = QStringLiteral("unsupported sample rate %1").arg(settings.sampleRate);
    if (!problem.isEmpty()) {
        if (error) *error = problem;
        return nullptr;
    }
    return std::unique_ptr<AudioFileRecorder>(new AudioFileRecorder(path, settings, queues));
}

AudioFileRecorder::AudioFileRecorder(const QString& path, const AudioRecorderSettings& settings,
                                     AudioInputQueueFactory& queues)
    : path_(path), settings_(settings), queues_(queues) {}

AudioFileRecorder::~AudioFileRecorder() { stop(); }

bool AudioFileRecorder::prepareToRecord() {
    if (file_) return true;
    SF_INFO info{};
    info.samplerate = settings_.sampleRate;
    info.channels = settings_.numberOfChannels;
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    QByteArray name = QFile::encodeName(path_);
    SNDFILE* handle = sf_open(name.constData(), SFM_WRITE, &info);
    if (!handle) return false;
    // The header's length fields follow every block written, so a recording
    // cut short by a crash or a kill still reads as everything it holds
    // instead of as an empty file.
    sf_command(handle, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    file_ = std::make_unique<SoundFile>();
    file_->handle = handle;
    AudioStatus status = kAudioNoError;
    queue_ = queues_.newInput({settings_.sampleRate, settings_.numberOfChannels},
                              [this](const char* data, std::size_t size) { write(data, size); }, &status);
    if (!queue_) {
        file_.reset();
        return false;
    }
    queue_->enableLevelMetering(metering_);
    return true;
}

bool AudioFileRecorder::record() {
    if (recording_) return true;
    if (!prepareToRecord()) return false;
    if (queue_->start() != kAudioNoError) return false;
    recording_ = true;
    return true;
}

void AudioFileRecorder::stop() {
    if (queue_) queue_->stop();  // no callback runs after this
    queue_.reset();
    file_.reset();
    recording_ = false;
}

void AudioFileRecorder::write(const char* data, std::size_t size) {
    if (!file_ || !file_->handle) return;
    sf_write_raw(file_->handle, data, sf_count_t(size - size % std::size_t(2 * settings_.numberOfChannels)));
}

QString AudioFileRecorder::description() const {
    return QStringLiteral("AudioFileRecorder(%1, %2 Hz, %3 ch, %4)")
        .arg(path_)
        .arg(settings_.sampleRate)
        .arg(settings_.numberOfChannels)
        .arg(recording_ ? "recording" : "idle");
}

}  // namespace audio
