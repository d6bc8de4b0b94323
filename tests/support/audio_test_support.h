#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "support/spawned_process.h"

namespace testsupport {

// A sine tone as signed 16-bit little-endian PCM, interleaved when stereo.
QByteArray makeTonePcm(int sampleRate, int channels, double frequency, double seconds, double amplitude = 0.5);

// Speech-like sound as signed 16-bit little-endian PCM, interleaved when
// stereo (the right channel 3/4 of the left): syllables of a voice whose
// pitch glides between 90 and 240 Hz, its harmonics shaped by two moving
// formants, separated by short pauses, with a faint hiss throughout. The
// same seed gives the same sound; `toneAmplitude` adds a 440 Hz tone.
QByteArray speechLikePcm(int sampleRate, int channels, double seconds, unsigned seed, double toneAmplitude = 0);

// Signed 16-bit little-endian PCM as samples, and back.
std::vector<qint16> samplesOf(QByteArrayView pcm);

// A damaged recording of 42 bytes: a sound stream header that claims
// `frames` frames of 16 kHz mono sound (2^31 by default) and holds none.
// libsndfile opens it (whatever the file is named) and reports the claim.
QByteArray damagedRecordingBytes(quint64 frames = quint64(1) << 31);

// A FLAC stream of 16-bit sound written frame by frame, as an encoder would:
// `blocks` frames of `framesPerBlock` sound frames each. A block is either
// constant (each channel holds one value the whole block: silence at 0, a
// few bytes however long the block) or verbatim (a tone, 2 bytes a sample).
// `declaredFrames` is the length STREAMINFO gives: the true length unless
// set, 0 being "unknown" as streaming encoders write it.
struct FlacStream {
    int sampleRate = 44100;
    int channels = 1;
    int framesPerBlock = 4096;
    int blocks = 1;
    bool verbatim = false;
    qint16 constant = 0;  // the value of constant blocks
    std::optional<quint64> declaredFrames;
};
QByteArray flacBytes(const FlacStream& stream);
// 2^31 samples of silence (4 GiB as 16-bit sound) in 145 KB: 8 channels at
// 48 kHz in 4,096 FLAC frames of 65,535 frames each, a few bytes a frame.
FlacStream longSilence();
// Where each frame of flacBytes() starts, in bytes from the start.
std::vector<qsizetype> flacFrameOffsets(const FlacStream& stream);

// Root-mean-square level of 16-bit PCM in dB relative to full scale
// (-120 for silence).
double pcmLevelDb(QByteArrayView pcm);

// True when the test sound server of scripts/test-services is configured
// (PULSE_SERVER set); tests that need it skip otherwise.
bool testSoundServerConfigured();

// Plays 16-bit PCM into the named sink (the default sink when empty) with
// pacat; the returned process ends when the sound has been played.
std::unique_ptr<SpawnedProcess> startPlayingPcm(const QByteArray& pcm, int sampleRate, int channels,
                                          const QString& sink = QString());

// Runs pactl with the arguments and returns its standard output.
QString pactl(const QStringList& arguments);

}  // namespace testsupport
