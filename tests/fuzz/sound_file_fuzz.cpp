// A sound file from history opened and read to its end as playing and
// exporting read one: any bytes give a clear error or a bounded read of
// blocks, never a crash or a hang.
#include "platform/audio/sound_file_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        char name[] = "/tmp/sound-fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) std::abort();
        ::close(fd);
        return std::string(name);
    }();
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size)) std::abort();
    ::close(fd);
    for (auto origin : {audio::SoundFileOrigin::anyFile, audio::SoundFileOrigin::ownRecording}) {
        QString error;
        auto reader = audio::SoundFileReader::open(QString::fromStdString(path), &error, origin);
        if (!reader) {
            if (error.isEmpty()) std::abort();
            continue;
        }
        if (reader->channels() < 1 || reader->channels() > audio::SoundFileReader::kMaxChannels) std::abort();
        int64_t total = 0;
        (void)reader->skip(100);
        for (int blocks = 0; blocks < 1 << 16; ++blocks) {
            int frames = 0;
            const int16_t* samples = reader->readBlock(&frames);
            if (frames < 0 || frames > audio::SoundFileReader::kFramesPerBlock) std::abort();
            int64_t sum = 0;
            for (int i = 0; i < frames * reader->channels(); ++i) sum += samples[i];
            (void)sum;
            total += frames;
            if (frames == 0) break;
        }
        if (!reader->atEnd() && total < (int64_t(1) << 16) * audio::SoundFileReader::kFramesPerBlock) std::abort();
    }
    return 0;
}
