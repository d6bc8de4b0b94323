/*
 * Builds test sound in memory, measures it and plays it. FLAC streams are written byte by byte:
 * one internal writer produces the stream and, on request, notes where each frame starts, so the
 * public byte and offset functions cannot disagree. Both checksums run from a frame's first byte
 * to the current end of the buffer, which fixes the order in which a frame's parts are appended.
 * The PCM makers write interleaved 16-bit little-endian samples, the layout the level and sample
 * readers expect. Playback and sound server queries are left to the external programs pacat and
 * pactl.
 */
#include "audio_test_support.h"

#include <QTemporaryFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace testsupport {

// The pieces add up to 8 + 4 + 6 + 8 + 16 = 42 bytes; a change to one of them must keep the last
// 34 equal to the length given in the block header.
QByteArray damagedRecordingBytes(quint64 frames) {
    // "fLaC", a last-block STREAMINFO header of 34 bytes, then STREAMINFO:
    // block sizes, frame sizes (unknown), and a 64-bit field holding the
    // rate (20 bits), channels - 1 (3), bits - 1 (5) and the frame count
    // (36), then an MD5 of zeros. No audio frame follows.
    QByteArray bytes("fLaC\x80\x00\x00\x22", 8);
    // Smallest and largest block size, both 0x1000 = 4096.
    bytes.append("\x10\x00\x10\x00", 4);
    bytes.append(6, '\0');
    // With the default 2^31 frames the eight bytes come out as 03 E8 00 F0 80 00 00 00. The mask
    // keeps a larger count from spilling into the bit depth field above it.
    const quint64 packed = (quint64(16000) << 44) | (quint64(0) << 41) | (quint64(15) << 36) |
                           (frames & ((quint64(1) << 36) - 1));
    for (int shift = 56; shift >= 0; shift -= 8) bytes.append(char((packed >> shift) & 0xff));
    bytes.append(16, '\0');
    return bytes;
}

namespace {

// Works from the top bit down with polynomial 0x07 and a zero start: a single byte 0x01 shifts up
// to 0x80 and then gives 0x07. It covers everything from `from` to the end, so it must run before
// its own result is appended.
quint8 crc8(const QByteArray& bytes, qsizetype from) {
    quint8 crc = 0;
    for (qsizetype i = from; i < bytes.size(); ++i) {
        crc ^= quint8(bytes[i]);
        for (int bit = 0; bit < 8; ++bit) crc = quint8((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The same scheme with 16 bits and polynomial 0x8005. Each byte enters at the top half, so a
// single 0x01 gives 0x8005.
quint16 crc16(const QByteArray& bytes, qsizetype from) {
    quint16 crc = 0;
    for (qsizetype i = from; i < bytes.size(); ++i) {
        crc ^= quint16(quint8(bytes[i]) << 8);
        for (int bit = 0; bit < 8; ++bit) crc = quint16((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// Writes the lowest `byteCount` bytes, highest first: 0x1234 in 2 bytes gives 12 34. Higher bits
// of the value are dropped without notice.
void appendBigEndian(QByteArray& bytes, quint64 value, int byteCount) {
    for (int shift = 8 * (byteCount - 1); shift >= 0; shift -= 8) bytes.append(char((value >> shift) & 0xff));
}

// A frame number as FLAC writes it: in the UTF-8 form of a code point.
void appendFrameNumber(QByteArray& bytes, quint32 number) {
    // 127 still fits one byte, while 300 (0x12C) takes two: 0xC0 | 4 = C4, then 0x80 | 0x2C = AC.
    // The last branch has room for 21 bits.
    if (number < 0x80) {
        bytes.append(char(number));
    } else if (number < 0x800) {
        bytes.append(char(0xc0 | (number >> 6)));
        bytes.append(char(0x80 | (number & 0x3f)));
    } else if (number < 0x10000) {
        bytes.append(char(0xe0 | (number >> 12)));
        bytes.append(char(0x80 | ((number >> 6) & 0x3f)));
        bytes.append(char(0x80 | (number & 0x3f)));
    } else {
        bytes.append(char(0xf0 | (number >> 18)));
        bytes.append(char(0x80 | ((number >> 12) & 0x3f)));
        bytes.append(char(0x80 | ((number >> 6) & 0x3f)));
        bytes.append(char(0x80 | (number & 0x3f)));
    }
}

// One stream, and where each of its frames starts.
QByteArray writeFlac(const FlacStream& stream, std::vector<qsizetype>* frameOffsets) {
    // Sound frames per channel, not samples over all channels. Widening before the multiplication
    // keeps a long stream from overflowing int.
    const quint64 frames = quint64(stream.framesPerBlock) * quint64(stream.blocks);
    QByteArray bytes("fLaC\x80\x00\x00\x22", 8);  // a last-block STREAMINFO of 34 bytes
    appendBigEndian(bytes, quint64(stream.framesPerBlock), 2);
    appendBigEndian(bytes, quint64(stream.framesPerBlock), 2);
    appendBigEndian(bytes, 0, 3);  // frame sizes unknown
    appendBigEndian(bytes, 0, 3);
    // rate (20 bits), channels - 1 (3), bits - 1 (5), frames (36)
    const quint64 packed = (quint64(stream.sampleRate) << 44) | (quint64(stream.channels - 1) << 41) |
                           (quint64(15) << 36) | (stream.declaredFrames.value_or(frames) & ((quint64(1) << 36) - 1));
    appendBigEndian(bytes, packed, 8);
    bytes.append(16, '\0');  // no MD5
    // One block of mono tone serves every channel and block, so the sine starts again at each
    // block boundary.
    const QByteArray tone = makeTonePcm(stream.sampleRate, 1, 440, double(stream.framesPerBlock) / stream.sampleRate);
    for (int block = 0; block < stream.blocks; ++block) {
        const qsizetype start = bytes.size();
        // Noted before the header is written, so the offset points at the sync bytes.
        if (frameOffsets) frameOffsets->push_back(start);
        bytes.append("\xff\xf8", 2);  // sync, fixed block size
        bytes.append(char(0x70));     // block size - 1 in 16 bits at the end; rate from STREAMINFO
        // The upper four bits hold channels - 1: mono gives 0x08, eight channels 0x78.
        bytes.append(char(((stream.channels - 1) << 4) | (0x4 << 1)));  // independent channels, 16 bits
        // With the fixed block size announced above, a frame is numbered by its block index rather
        // than by its first sample.
        appendFrameNumber(bytes, quint32(block));
        appendBigEndian(bytes, quint64(stream.framesPerBlock - 1), 2);
        // Covers the header from the sync bytes to the block size, so nothing may be added to the
        // header after this.
        bytes.append(char(crc8(bytes, start)));
        for (int channel = 0; channel < stream.channels; ++channel) {
            if (!stream.verbatim) {
                // Three bytes per channel stand for the whole block, however many sound frames it
                // has.
                bytes.append(char(0x00));  // CONSTANT
                appendBigEndian(bytes, quint16(stream.constant), 2);
                continue;
            }
            bytes.append(char(0x02));  // VERBATIM
            for (int i = 0; i < stream.framesPerBlock; ++i)
                appendBigEndian(bytes, quint16(qFromLittleEndian<qint16>(tone.constData() + 2 * i)), 2);
        }
        // The frame's closing checksum takes in the header, its CRC-8 and the channels' data, and
        // so comes last.
        appendBigEndian(bytes, crc16(bytes, start), 2);
    }
    return bytes;
}

}  // namespace

QByteArray flacBytes(const FlacStream& stream) { return writeFlac(stream, nullptr); }

FlacStream longSilence() {
    FlacStream stream;
    stream.sampleRate = 48000;
    stream.channels = 8;
    // The largest size the 16-bit block size fields of STREAMINFO can state.
    stream.framesPerBlock = 65535;
    stream.blocks = 4096;
    return stream;
}

// Writes the whole stream and drops the bytes, so for long verbatim streams this costs as much as
// flacBytes().
std::vector<qsizetype> flacFrameOffsets(const FlacStream& stream) {
    std::vector<qsizetype> offsets;
    writeFlac(stream, &offsets);
    return offsets;
}

QByteArray makeTonePcm(int sampleRate, int channels, double frequency, double seconds, double amplitude) {
    // A fraction of a frame is cut off; 0.25 s at 16000 Hz is 4000 frames.
    const qsizetype frames = qsizetype(sampleRate * seconds);
    QByteArray pcm(frames * channels * 2, Qt::Uninitialized);
    char* out = pcm.data();
    for (qsizetype i = 0; i < frames; ++i) {
        double v = amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(i) / sampleRate);
        // Clamping comes before the conversion, so an amplitude above 1 flattens the peaks instead
        // of wrapping around. Full scale is ±32767.
        auto sample = qint16(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
        for (int c = 0; c < channels; ++c, out += 2) qToLittleEndian(sample, out);
    }
    return pcm;
}

QByteArray speechLikePcm(int sampleRate, int channels, double seconds, unsigned seed, double toneAmplitude) {
    // All random values are drawn from this one generator in turn; adding, removing or reordering
    // a draw changes the sound that follows for the same seed.
    std::mt19937 random(seed);
    const auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    std::normal_distribution<double> hiss(0.0, 0.002);
    const qsizetype frames = qsizetype(sampleRate * seconds);
    QByteArray pcm(frames * channels * 2, Qt::Uninitialized);
    char* out = pcm.data();
    const double pi = std::numbers::pi;
    // Start and length of zero make the first pass of the loop choose a syllable, so the sound
    // opens with a pause.
    qsizetype syllableStart = 0;
    qsizetype syllableLength = 0;
    double pitchFrom = 0, pitchTo = 0, f1 = 0, f2 = 0, f1To = 0, f2To = 0, phase = 0;
    for (qsizetype i = 0; i < frames; ++i) {
        // At 16000 Hz the pause is 640 to 2560 frames and the syllable 1920 to 5120. The start
        // lies ahead of `i`, and until it is reached only hiss and the optional tone are heard.
        if (i >= syllableStart + syllableLength) {
            // A pause of 40 to 160 ms, then the next syllable of 120 to 320 ms.
            syllableStart = i + qsizetype(uniform(0.04, 0.16) * sampleRate);
            syllableLength = qsizetype(uniform(0.12, 0.32) * sampleRate);
            pitchFrom = uniform(90, 240);
            // The pitch moves by at most a quarter and stays in the voice's range: 200 Hz times
            // 1.25 would be 250 and is held at 240.
            pitchTo = std::clamp(pitchFrom * uniform(0.8, 1.25), 90.0, 240.0);
            f1 = uniform(300, 800), f1To = uniform(300, 800);
            f2 = uniform(900, 2300), f2To = uniform(900, 2300);
        }
        double v = hiss(random);
        if (i >= syllableStart) {
            const double at = double(i - syllableStart) / double(syllableLength);
            const double pitch = pitchFrom + (pitchTo - pitchFrom) * at;
            const double formant1 = f1 + (f1To - f1) * at, formant2 = f2 + (f2To - f2) * at;
            // The phase is summed step by step because the pitch glides; computing it from time
            // and the current pitch would make it jump.
            phase += 2 * pi * pitch / sampleRate;
            double voice = 0;
            // Harmonics stop below 4000 Hz: a pitch of 100 Hz gets 39 of them.
            for (int h = 1; h * pitch < 4000; ++h) {
                const double f = h * pitch;
                // Two bell curves lift the harmonics near the formants, and the 0.02 keeps the
                // others faintly present.
                const double shape = std::exp(-std::pow((f - formant1) / 150, 2)) +
                                     0.6 * std::exp(-std::pow((f - formant2) / 200, 2)) + 0.02;
                voice += shape / h * std::sin(h * phase);
            }
            v += 0.25 * std::sin(pi * at) * voice;  // rises and falls over the syllable
        }
        v += toneAmplitude * std::sin(2 * pi * 440 * double(i) / sampleRate);
        const double clamped = std::clamp(v, -1.0, 1.0) * 32767.0;
        for (int c = 0; c < channels; ++c, out += 2)
            qToLittleEndian(qint16(std::lround(c == 0 ? clamped : clamped * 0.75)), out);
    }
    return pcm;
}

// An odd byte at the end is ignored.
std::vector<qint16> samplesOf(QByteArrayView pcm) {
    std::vector<qint16> samples(size_t(pcm.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = qFromLittleEndian<qint16>(pcm.data() + 2 * i);
    return samples;
}

// Empty input counts as silence. A constant 16384, half of full scale, measures about -6 dB.
double pcmLevelDb(QByteArrayView pcm) {
    const qsizetype samples = pcm.size() / 2;
    if (samples == 0) return -120.0;
    double sum = 0;
    for (qsizetype i = 0; i < samples; ++i) {
        double s = qFromLittleEndian<qint16>(pcm.data() + 2 * i);
        sum += s * s;
    }
    double rms = std::sqrt(sum / double(samples));
    // Digital silence is caught before the logarithm, which would give minus infinity.
    return rms <= 0 ? -120.0 : std::max(-120.0, 20.0 * std::log10(rms / 32768.0));
}

// A variable that is set but empty counts as not configured.
bool testSoundServerConfigured() { return !qEnvironmentVariableIsEmpty("PULSE_SERVER"); }

std::unique_ptr<SpawnedProcess> startPlayingPcm(const QByteArray& pcm, int sampleRate, int channels,
                                                const QString& sink) {
    // pacat reads the sound from a file rather than a pipe, so the test goes on
    // at once while it plays; the file may go as soon as pacat has opened it.
    QTemporaryFile file;
    // The flush puts the bytes in the file before pacat opens it by name. On failure the caller
    // gets a process object that was given no program, not a null pointer.
    if (!file.open() || file.write(pcm) != pcm.size() || !file.flush()) return std::make_unique<SpawnedProcess>();
    QStringList args{QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                     QStringLiteral("--rate=%1").arg(sampleRate), QStringLiteral("--channels=%1").arg(channels),
                     QStringLiteral("--latency-msec=20")};
    if (!sink.isEmpty()) args << QStringLiteral("--device=") + sink;
    return std::make_unique<SpawnedProcess>(QStringLiteral("pacat"), args, file.fileName());
}

QString pactl(const QStringList& arguments) {
    SpawnedProcess process(QStringLiteral("pactl"), arguments);
    // Blocks the caller for up to 10 seconds; the text returned is whatever standard output held
    // by then.
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace testsupport
