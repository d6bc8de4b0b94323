#include "audio_test_support.h"

#include <QProcess>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace testsupport {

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
