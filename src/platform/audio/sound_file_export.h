#pragma once

#include "platform/audio/sound_file_reader.h"

#include <QString>
#include <optional>

namespace audio {

// Writes the sound of `sourcePath` (any file libsndfile reads: a CAF
// recording, say) to `destinationPath` as a 16-bit PCM WAV file with the
// source's sample rate and channels. The sound is streamed in blocks, never
// held whole, and the destination is replaced atomically: a failed export
// leaves no partial file and keeps a file that was there. False with `error`
// set on failure.
// The source is read through SoundFileReader, as the player reads it: the
// export holds exactly the frames the player plays, a damaged recording's
// sound up to its damage included. A source without a single frame is
// refused (nothing is written), and so is one whose header claims frames
// that none of its reads give: an export never produces a file that holds
// no sound.
// `failure`, when given, tells whether the source could not be read or the
// destination not written; `origin` says whether the source is one of the
// program's own recordings (see SoundFileOrigin).
enum class ExportFailure { source, destination };
bool exportAsWav(const QString& sourcePath, const QString& destinationPath, QString* error,
                 ExportFailure* failure = nullptr, SoundFileOrigin origin = SoundFileOrigin::anyFile);

// What a file's header says of its sound, before any of it is read: the
// file cannot be read as sound at all, its header claims no frames, or it
// claims some (or does not know how many, as a stream written while it was
// made says).
enum class SoundFileClaim { unreadable, empty, sound };
SoundFileClaim soundFileClaim(const QString& path);
// The length in seconds a file's header claims, read without its sound;
// none when the file cannot be read as sound or its header does not say.
// Only a claim: a player counts the real length as it plays.
std::optional<double> soundFileClaimedSeconds(const QString& path);

}  // namespace audio
