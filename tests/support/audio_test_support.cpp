#include "audio_test_support.h"

#include <QProcess>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace testsupport {

QByteArray damagedRecordingBytes(quint64 frames) {
    // "fLaC", a last-block STREAMINFO header of 34 bytes, then STREAMINFO:
    // block sizes, frame sizes (unknown), and a 64-bit field holding the
    // rate (20 bits), channels - 1 (3), bits - 1 (5) and the frame count
    // (36), then an MD5 of zeros. No audio frame follows.
    QByteArray bytes("fLaC\x80\x00\x00\x22", 8);
    bytes.append("\x10\x00\x10\x00", 4);
    bytes.append(6, '\0');
    const quint64 packed = (quint64(16000) << 44) | (quint64(0) << 41) | (quint64(15) << 36) |
                           (frames & ((quint64(1) << 36) - 1));
    for (int shift = 56; shift >= 0; shift -= 8) bytes.append(char((packed >> shift) & 0xff));
    bytes.append(16, '\0');
    return bytes;
}

QByteArray makeTonePcm(int sampleRate, int channels, double frequency, double seconds, double amplitude) {
    const qsizetype frames = qsizetype(sampleRate * seconds);
    QByteArray pcm(frames * channels * 2, Qt::Uninitialized);
    char* out = pcm.data();
    for (qsizetype i = 0; i < frames; ++i) {
        double v = amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(i) / sampleRate);
        auto sample = qint16(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
        for (int c = 0; c < channels; ++c, out += 2) qToLittleEndian(sample, out);
    }
    return pcm;
}

double pcmLevelDb(QByteArrayView pcm) {
    const qsizetype samples = pcm.size() / 2;
    if (samples == 0) return -120.0;
    double sum = 0;
    for (qsizetype i = 0; i < samples; ++i) {
        double s = qFromLittleEndian<qint16>(pcm.data() + 2 * i);
        sum += s * s;
    }
    double rms = std::sqrt(sum / double(samples));
    return rms <= 0 ? -120.0 : std::max(-120.0, 20.0 * std::log10(rms / 32768.0));
}

bool testSoundServerConfigured() { return !qEnvironmentVariableIsEmpty("PULSE_SERVER"); }

std::unique_ptr<QProcess> startPlayingPcm(const QByteArray& pcm, int sampleRate, int channels, const QString& sink) {
    auto process = std::make_unique<QProcess>();
    QStringList args{QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                     QStringLiteral("--rate=%1").arg(sampleRate), QStringLiteral("--channels=%1").arg(channels),
                     QStringLiteral("--latency-msec=20")};
    if (!sink.isEmpty()) args << QStringLiteral("--device=") + sink;
    process->start(QStringLiteral("pacat"), args);
    process->waitForStarted();
    process->write(pcm);
    process->closeWriteChannel();
    return process;
}

QString pactl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace testsupport
