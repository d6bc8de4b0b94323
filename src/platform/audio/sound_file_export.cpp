#include "platform/audio/sound_file_export.h"

#include "platform/audio/sound_file_reader.h"

#include <sndfile.h>

#include <QFile>
#include <QSaveFile>
#include <memory>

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
                 ExportFailure* failure, SoundFileOrigin origin) {
    const Failing fail{error, failure};
    constexpr ExportFailure kSource = ExportFailure::source;
    constexpr ExportFailure kDestination = ExportFailure::destination;
    QString openError;
    const std::unique_ptr<SoundFileReader> source = SoundFileReader::open(sourcePath, &openError, origin);
    if (!source) return fail(kSource, openError);
    if (source->claimedFrames() == 0) return fail(kSource, QStringLiteral("the sound file holds no sound"));

    QSaveFile out(destinationPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return fail(kDestination, out.errorString());
    SF_INFO wavInfo{};
    wavInfo.samplerate = source->sampleRate();
    wavInfo.channels = source->channels();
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

    for (;;) {
        int frames = 0;
        const int16_t* block = source->readBlock(&frames);
        if (frames <= 0) break;
        if (sf_writef_short(wav.get(), block, frames) != frames) {
            const QString message = QString::fromUtf8(sf_strerror(wav.get()));
            wav.reset();
            out.cancelWriting();
            return fail(kDestination, message);
        }
    }
    if (source->position() == 0) {
        // A header may claim frames that the file does not hold (a damaged
        // or cut-off recording): a WAV without sound is no export.
        const QString message =
            source->damaged() ? source->errorString() : QStringLiteral("the sound file holds no readable sound");
        wav.reset();
        out.cancelWriting();
        return fail(kSource, message);
    }
    wav.reset();  // writes the final header sizes
    if (!out.commit()) return fail(kDestination, out.errorString());
    return true;
}

SoundFileClaim soundFileClaim(const QString& path) {
    const std::unique_ptr<SoundFileReader> reader = SoundFileReader::open(path, nullptr);
    if (!reader) return SoundFileClaim::unreadable;
    return reader->claimedFrames() == 0 ? SoundFileClaim::empty : SoundFileClaim::sound;
}

std::optional<double> soundFileClaimedSeconds(const QString& path) {
    const std::unique_ptr<SoundFileReader> reader = SoundFileReader::open(path, nullptr);
    if (!reader || !reader->claimedFrames()) return std::nullopt;
    return double(*reader->claimedFrames()) / reader->sampleRate();
}

}  // namespace audio
