#include "platform/audio/audio_file_recorder.h"

#include <sndfile.h>

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace audio {

// The file libsndfile writes through: plain unbuffered writes to our own
// descriptor (what a write has returned is in the file even if the process
// dies next), counted as they go.
struct AudioFileRecorder::SoundFile {
    int fd = -1;
    SNDFILE* handle = nullptr;
    sf_count_t position = 0;
    std::atomic<int64_t>* bytes = nullptr;
    std::atomic<int64_t>* headerWrites = nullptr;

    ~SoundFile() {
        if (handle) sf_close(handle);  // brings the header up to date
        if (fd >= 0) ::close(fd);
    }

    static SoundFile& of(void* user) { return *static_cast<SoundFile*>(user); }

    static sf_count_t length(void* user) {
        struct stat status {};
        return ::fstat(of(user).fd, &status) == 0 ? sf_count_t(status.st_size) : -1;
    }
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        SoundFile& file = of(user);
        const off_t at = ::lseek(file.fd, off_t(offset), whence);
        if (at < 0) return -1;
        file.position = at;
        return at;
    }
    static sf_count_t read(void* data, sf_count_t count, void* user) {
        SoundFile& file = of(user);
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t n = ::read(file.fd, static_cast<char*>(data) + done, std::size_t(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        file.position += done;
        return done;
    }
    static sf_count_t write(const void* data, sf_count_t count, void* user) {
        SoundFile& file = of(user);
        if (file.position == 0) ++*file.headerWrites;
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(file.fd, static_cast<const char*>(data) + done, std::size_t(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        file.position += done;
        *file.bytes += done;
        return done;
    }
    static sf_count_t tell(void* user) { return of(user).position; }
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
    // The capture hands over 16-bit little-endian samples, written as they
    // come: the file must say so (a CAF file is big-endian unless told).
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    auto file = std::make_unique<SoundFile>();
    file->bytes = &bytesWritten_;
    file->headerWrites = &headerWrites_;
    file->fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file->fd < 0) return false;
    static SF_VIRTUAL_IO io = {&SoundFile::length, &SoundFile::seek, &SoundFile::read, &SoundFile::write,
                               &SoundFile::tell};
    file->handle = sf_open_virtual(&io, SFM_WRITE, &info, file.get());
    if (!file->handle) return false;
    file_ = std::move(file);
    // The header was written as the file was made; the length fields follow
    // the sound in write() (not with every block: a header is larger than a
    // block of sound).
    headerWrittenAt_ = clock_();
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
    const std::lock_guard<std::mutex> lock(fileLock_);
    file_.reset();
    recording_ = false;
}

void AudioFileRecorder::write(const char* data, std::size_t size) {
    const std::lock_guard<std::mutex> lock(fileLock_);
    if (!file_ || !file_->handle) return;
    const sf_count_t whole = sf_count_t(size - size % std::size_t(2 * settings_.numberOfChannels));
    if (whole <= 0 || sf_write_raw(file_->handle, data, whole) <= 0) return;
    // A recording cut short (a crash, a kill) reads as what the header last
    // claimed: at most a second less than it holds.
    const auto now = clock_();
    if (now - headerWrittenAt_ >= headerInterval) {
        sf_command(file_->handle, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        headerWrittenAt_ = now;
    }
}

void AudioFileRecorder::updateHeader() {
    const std::lock_guard<std::mutex> lock(fileLock_);
    if (!file_ || !file_->handle) return;
    sf_command(file_->handle, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    headerWrittenAt_ = clock_();
}

QString AudioFileRecorder::description() const {
    return QStringLiteral("AudioFileRecorder(%1, %2 Hz, %3 ch, %4)")
        .arg(path_)
        .arg(settings_.sampleRate)
        .arg(settings_.numberOfChannels)
        .arg(recording_ ? "recording" : "idle");
}

}  // namespace audio
