#pragma once

#include <QString>

namespace audio {

// Writes the sound of `sourcePath` (any file libsndfile reads: a CAF
// recording, say) to `destinationPath` as a 16-bit PCM WAV file with the
// source's sample rate and channels. The sound is streamed in blocks, never
// held whole, and the destination is replaced atomically: a failed export
// leaves no partial file and keeps a file that was there. False with `error`
// set on failure.
bool exportAsWav(const QString& sourcePath, const QString& destinationPath, QString* error);

}  // namespace audio
