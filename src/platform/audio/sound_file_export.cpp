#include "platform/audio/sound_file_export.h"

#include <sndfile.h>

#include <QFile>
#include <QSaveFile>
#include <memory>
#include <vector>

namespace audio {

namespace {

struct SoundFileCloser {
    void operator()(SNDFILE* file) const {
        if (file) sf_close(file);
    }
};
using SoundFileHandle = std::unique_ptr<SNDFILE, SoundFileCloser>;

// Who a failure is owed to: the recording read, or the file written.
struct Failing {
    QString* error;
    ExportFailure* failure;
    bool operator()(ExportFailure where, const QString& message) const {
        if (error) *error = message;
        if (failure) *failure = where;
        return false;
    }
};

}  // namespace

bool exportAsWav(const QString& sourcePath, const QString& destinationPath, QString* error,
                 ExportFailure* failure) {
    const Failing fail{error, failure};
    constexpr ExportFailure kSource = ExportFailure::source;
    constexpr ExportFailure kDestination = ExportFailure::destination;
    SF_INFO sourceInfo{};
    const QByteArray sourceName = QFile::encodeName(sourcePath);
    SoundFileHandle source(sf_open(sourceName.constData(), SFM_READ, &sourceInfo));
    if (!source) return fail(kSource, QString::fromUtf8(sf_strerror(nullptr)));
    if (sourceInfo.channels <= 0 || sourceInfo.samplerate <= 0)
        return fail(kSource, QStringLiteral("unsupported sound file"));
    if (sourceInfo.frames <= 0) return fail(kSource, QStringLiteral("the sound file holds no sound"));

    QSaveFile out(destinationPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return fail(kDestination, out.errorString());
    SF_INFO wavInfo{};
    wavInfo.samplerate = sourceInfo.samplerate;
    wavInfo.channels = sourceInfo.channels;
    wavInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    if (!sf_format_check(&wavInfo)) {
        out.cancelWriting();
        return fail(kSource, QStringLiteral("unsupported sound format"));
    }
    // libsndfile writes through the save file's descriptor (and seeks back to
    // finish the header); the save file then renames it into place.
    SoundFileHandle wav(sf_open_fd(out.handle(), SFM_WRITE, &wavInfo, SF_FALSE));
    if (!wav) {
        out.cancelWriting();
        return fail(kDestination, QString::fromUtf8(sf_strerror(nullptr)));
    }

    constexpr sf_count_t kFramesPerBlock = 4096;
    std::vector<short> block(std::size_t(kFramesPerBlock) * std::size_t(sourceInfo.channels));
    sf_count_t written = 0;
    for (;;) {
        const sf_count_t read = sf_readf_short(source.get(), block.data(), kFramesPerBlock);
        if (read <= 0) break;
        written += read;
        if (sf_writef_short(wav.get(), block.data(), read) != read) {
            const QString message = QString::fromUtf8(sf_strerror(wav.get()));
            wav.reset();
            out.cancelWriting();
            return fail(kDestination, message);
        }
    }
    if (sf_error(source.get()) != SF_ERR_NO_ERROR || written == 0) {
        // A header may claim frames that the file does not hold (a damaged
        // or cut-off recording): a WAV without sound is no export.
        const QString message = written == 0 ? QStringLiteral("the sound file holds no readable sound")
                                             : QString::fromUtf8(sf_strerror(source.get()));
        wav.reset();
        out.cancelWriting();
        return fail(kSource, message);
    }
    wav.reset();  // writes the final header sizes
    if (!out.commit()) return fail(kDestination, out.errorString());
    return true;
}

long long soundFileFrames(const QString& path) {
    SF_INFO info{};
    const QByteArray name = QFile::encodeName(path);
    SoundFileHandle file(sf_open(name.constData(), SFM_READ, &info));
    if (!file || info.channels <= 0 || info.samplerate <= 0) return -1;
    return static_cast<long long>(info.frames);
}

}  // namespace audio
