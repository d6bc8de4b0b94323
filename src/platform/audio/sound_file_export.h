#pragma once

#include <QString>

namespace audio {

// Writes the sound of `sourcePath` (any file libsndfile reads: a CAF
// recording, say) to `destinationPath` as a 16-bit PCM WAV file with the
// source's sample rate and channels. The sound is streamed in blocks, never
// held whole, and the destination is replaced atomically: a failed export
// leaves no partial file and keeps a file that was there. False with `error`
// set on failure.
// A source without a single frame is refused too (nothing is written), and
// so is one whose header claims frames that none of its reads give (a
// damaged recording): an export never produces a file that holds no sound.
// `failure`, when given, tells whether the source could not be read or the
// destination not written.
enum class ExportFailure { source, destination };
bool exportAsWav(const QString& sourcePath, const QString& destinationPath, QString* error,
                 ExportFailure* failure = nullptr);

// The frames of sound a file holds as libsndfile reads it; -1 when it cannot
// be read as sound at all.
long long soundFileFrames(const QString& path);

}  // namespace audio
