/*
 * Builds a session by mixing sounds into one float buffer at a moving place, and turns it into
 * 16-bit bytes when asked. Speech, clicks, breath and music are added to `mix_` at once, after
 * ensure() has grown it. Beds and dropouts are only noted; bytes() lays them over a copy, so they
 * cover the whole session whatever the order of the calls. Every level is reached the same way:
 * measure the RMS of the raw sound, then scale it to the wanted dBFS.
 */
#include "support/session_audio.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

double amplitudeOf(double dbfs) { return std::pow(10.0, dbfs / 20.0); }

double rmsOf(const float* x, qint64 n) {
    if (n <= 0)
        return 0;
    double sum = 0;
    for (qint64 i = 0; i < n; ++i)
        sum += double(x[i]) * double(x[i]);
    return std::sqrt(sum / double(n));
}

// espeak-ng's speech of `text`, at 16 kHz, full scale 1; cached, as tests
// say the same sentences many times.
const std::vector<float>& spoken(const QString& text) {
    // Held while the programs run too, so two threads never speak the same sentence twice. The
    // reference returned stays good after the unlock: entries are never removed, and an insert
    // does not move the others.
    static std::mutex mutex;
    static QMap<QString, std::vector<float>> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(text);
    if (it != cache.end())
        return *it;
    // Stays empty when a program fails or times out. The empty result is cached like any other,
    // and say() then adds nothing.
    std::vector<float> samples;
    QTemporaryDir dir;
    const QString wav = dir.path() + QStringLiteral("/s.wav"), raw = dir.path() + QStringLiteral("/s.raw");
    QProcess speak;
    speak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"),
                                              QStringLiteral("165"), QStringLiteral("-w"), wav, text});
    QProcess convert;
    if (speak.waitForFinished(20000) && speak.exitCode() == 0) {
        convert.start(QStringLiteral("sox"), {wav, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                              QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                                              QStringLiteral("-e"), QStringLiteral("signed-integer"), raw});
        if (convert.waitForFinished(20000) && convert.exitCode() == 0) {
            QFile file(raw);
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                samples.resize(std::size_t(bytes.size() / 2));
                for (std::size_t i = 0; i < samples.size(); ++i) {
                    // Low byte first. The quint8 casts keep a byte over 0x7f from spreading its
                    // sign into the high byte: 00 80 gives 0x8000, which is -32768 and so -1.0.
                    const qint16 s = qint16(quint16(quint8(bytes[qsizetype(2 * i)])) |
                                            quint16(quint8(bytes[qsizetype(2 * i + 1)])) << 8);
                    samples[i] = float(s) / 32768.0f;
                }
            }
        }
    }
    return *cache.insert(text, std::move(samples));
}

} // namespace

// Finding the programs is not enough: one short word is really spoken, once per process thanks to
// the cache.
bool SessionAudio::canSpeak() {
    return !QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty() && !spoken(QStringLiteral("Yes.")).empty();
}

// Only grows, and with zeros, so that sounds can be added to what is there and nothing already
// mixed is lost.
void SessionAudio::ensure(qint64 samples) {
    if (qint64(mix_.size()) < samples)
        mix_.resize(std::size_t(samples), 0.0f);
}

SessionAudio& SessionAudio::say(const QString& text, double levelDbfs) {
    const std::vector<float>& clean = spoken(text);
    if (clean.empty())
        return *this;
    const qint64 n = qint64(clean.size());
    // Its loudest 20 ms sets its level; its 10 ms blocks within 35 dB of the
    // loudest are its words.
    double loudest20 = 0, loudest10 = 0;
    // Windows of 320 samples (20 ms) that overlap by half, so a peak across a block border is not
    // missed.
    for (qint64 i = 0; i + 320 <= n; i += 160)
        loudest20 = std::max(loudest20, rmsOf(clean.data() + i, 320));
    std::vector<double> blocks;
    for (qint64 i = 0; i + 160 <= n; i += 160) {
        blocks.push_back(rmsOf(clean.data() + i, 160));
        loudest10 = std::max(loudest10, blocks.back());
    }
    // About 0.018 of the loudest block's RMS. The loudest block passes its own threshold, so
    // `first` and `last` are set as soon as there is one full block.
    const double floor10 = loudest10 * amplitudeOf(-35.0);
    qint64 first = -1, last = -1;
    for (qint64 b = 0; b < qint64(blocks.size()); ++b) {
        if (blocks[std::size_t(b)] >= floor10) {
            if (first < 0)
                first = b;
            last = b;
        }
    }
    const double gain = amplitudeOf(levelDbfs) / std::max(loudest20, 1e-9);
    ensure(place_ + n);
    // The whole clip is added, lead-in and tail included; adding keeps the tail of an earlier
    // sentence that still sounds here.
    for (qint64 i = 0; i < n; ++i)
        mix_[std::size_t(place_ + i)] += float(clean[std::size_t(i)] * gain);
    Sentence sentence;
    sentence.text = text;
    // Blocks to samples (160 each) to bytes (2 each). With the place at 16000, `first` 5 and
    // `last` 99, the words run from byte 33600 to 64000, and the place moves on to sample 32000.
    sentence.wordsStart = (place_ + first * 160) * 2;
    sentence.wordsEnd = (place_ + (last + 1) * 160) * 2;
    sentences_.push_back(sentence);
    place_ += (last + 1) * 160;
    return *this;
}

SessionAudio& SessionAudio::pause(double seconds) {
    place_ += qint64(std::llround(seconds * kRate));
    ensure(place_);
    return *this;
}

// A negative shift goes back, at most to the start. What was mixed there stays, and later sounds
// are added over it; as bytes() ends at the place, stopping here shortens the session.
SessionAudio& SessionAudio::shift(qint64 samples) {
    place_ = std::max<qint64>(0, place_ + samples);
    ensure(place_);
    return *this;
}

SessionAudio& SessionAudio::click(double peakDbfs) {
    // A key or a mouse button: a few ms of a decaying crack.
    const double peak = amplitudeOf(peakDbfs);
    // 96 samples are 6 ms, by which time the crack has decayed to under a thousandth. As the place
    // stays put, a click laid last is beyond the session's end until something moves the place on.
    ensure(place_ + 96);
    std::uniform_real_distribution<double> sign(-1.0, 1.0);
    for (qint64 i = 0; i < 96; ++i)
        mix_[std::size_t(place_ + i)] += float(peak * std::exp(-double(i) / 12.0) * sign(random_));
    return *this;
}

SessionAudio& SessionAudio::breath(double seconds, double levelDbfs) {
    // Airy noise (white, less its low part) under a rise and fall.
    const qint64 n = qint64(seconds * kRate);
    ensure(place_ + n);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<float> b(static_cast<std::size_t>(n));
    double low = 0;
    for (qint64 i = 0; i < n; ++i) {
        const double w = noise(random_);
        // A running average follows the low part of the noise; taking it away below leaves the
        // airy part.
        low = 0.9 * low + 0.1 * w;
        const double envelope = std::sin(M_PI * double(i) / double(n));
        b[std::size_t(i)] = float((w - low) * envelope * envelope);
    }
    // The level is that of the 20 ms around the middle, where the envelope peaks: samples 3840 to
    // 4159 of a breath of 0.5 s. A breath must therefore last at least 20 ms.
    const double middle = rmsOf(b.data() + n / 2 - 160, 320);
    const double gain = amplitudeOf(levelDbfs) / std::max(middle, 1e-9);
    for (qint64 i = 0; i < n; ++i)
        mix_[std::size_t(place_ + i)] += float(b[std::size_t(i)] * gain);
    place_ += n;
    return *this;
}

// `into` must already reach `from + samples`: nothing here grows it.
void SessionAudio::addMusic(std::vector<float>& into, qint64 from, qint64 samples, double levelDbfs,
                            std::mt19937& random) {
    // Plucked notes of a chord, four a second, over a bass every half
    // second: its level rises and falls with every note, as music does.
    static const double notes[] = {261.6, 329.6, 392.0, 523.3, 440.0, 349.2};
    // Built apart from `into`, so that the gain comes from the music's own RMS and not from what
    // it is laid over.
    std::vector<float> m(static_cast<std::size_t>(samples), 0.0f);
    std::uniform_int_distribution<int> pick(0, 5);
    for (qint64 start = 0; start < samples; start += kRate / 4) {
        const double f = notes[pick(random)];
        // Drawn for every note, though only notes on a half second sound it; skipping a draw would
        // change all the notes after it for the same seed.
        const double bass = notes[pick(random)] / 4;
        for (qint64 i = 0; i < kRate / 2 && start + i < samples; ++i) {
            const double t = double(i) / kRate;
            // Rises from zero over 10 ms so the note does not start with a click, then decays.
            // Each note rings for half a second, under the next one.
            const double e = std::exp(-t / 0.15) * std::min(1.0, t / 0.01);
            double v = e * (std::sin(2 * M_PI * f * t) + 0.5 * std::sin(4 * M_PI * f * t) +
                            0.25 * std::sin(6 * M_PI * f * t));
            if (start % (kRate / 2) == 0)
                v += 0.8 * std::exp(-t / 0.3) * std::min(1.0, t / 0.01) * std::sin(2 * M_PI * bass * t);
            m[std::size_t(start + i)] += float(v);
        }
    }
    const double gain = amplitudeOf(levelDbfs) / std::max(rmsOf(m.data(), samples), 1e-9);
    for (qint64 i = 0; i < samples; ++i)
        into[std::size_t(from + i)] += float(m[std::size_t(i)] * gain);
}

SessionAudio& SessionAudio::music(double seconds, double levelDbfs) {
    const qint64 n = qint64(seconds * kRate);
    ensure(place_ + n);
    addMusic(mix_, place_, n, levelDbfs, random_);
    place_ += n;
    return *this;
}

SessionAudio& SessionAudio::dropout() {
    dropouts_.emplace_back(place_, place_ + 320);
    return *this;
}

// Like the other beds, only notes its level; a second call replaces the first.
SessionAudio& SessionAudio::roomTone(double levelDbfs) {
    room_ = true;
    roomDbfs_ = levelDbfs;
    return *this;
}
SessionAudio& SessionAudio::fan(double levelDbfs) {
    fan_ = true;
    fanDbfs_ = levelDbfs;
    return *this;
}
SessionAudio& SessionAudio::musicBed(double levelDbfs) {
    bed_ = true;
    bedDbfs_ = levelDbfs;
    return *this;
}

QByteArray SessionAudio::bytes() const {
    const qint64 n = place_;
    // The mix can reach past the place, with a sentence's tail or a click, and is cut there.
    std::vector<float> out(mix_.begin(), mix_.begin() + std::ptrdiff_t(std::min<qint64>(n, qint64(mix_.size()))));
    out.resize(std::size_t(n), 0.0f);
    // A generator of its own, seeded afresh on each call: reading twice gives the same bytes, and
    // `random_` is left alone.
    std::mt19937 random(seed_ * 7919u + 17u);
    std::normal_distribution<double> noise(0.0, 1.0);
    if (room_ && n > 0) {
        // A room: soft low noise whose level drifts by a few dB, as air,
        // a far street and the machine's own hiss do.
        std::vector<float> r(static_cast<std::size_t>(n));
        double low = 0, drift = 0, driftTarget = 0;
        std::uniform_real_distribution<double> swing(-3.0, 3.0);
        for (qint64 i = 0; i < n; ++i) {
            // A new target every 100 ms, within 3 dB either way. The drift covers about 80% of the
            // distance before the next one, so the level glides and never jumps.
            if (i % 1600 == 0)
                driftTarget = swing(random);
            drift += (driftTarget - drift) * 0.001;
            low = 0.8 * low + 0.2 * noise(random);
            r[std::size_t(i)] = float(low * amplitudeOf(drift));
        }
        // Measured after the drift, so the level asked for is the RMS over the whole session.
        const double gain = amplitudeOf(roomDbfs_) / std::max(rmsOf(r.data(), n), 1e-9);
        for (qint64 i = 0; i < n; ++i)
            out[std::size_t(i)] += float(r[std::size_t(i)] * gain);
    }
    if (fan_ && n > 0) {
        // A fan: steady broad noise and the hum of its motor.
        std::vector<float> f(static_cast<std::size_t>(n));
        double low = 0;
        for (qint64 i = 0; i < n; ++i) {
            low = 0.7 * low + 0.3 * noise(random);
            f[std::size_t(i)] = float(low + 0.3 * std::sin(2 * M_PI * 120.0 * double(i) / kRate));
        }
        const double gain = amplitudeOf(fanDbfs_) / std::max(rmsOf(f.data(), n), 1e-9);
        for (qint64 i = 0; i < n; ++i)
            out[std::size_t(i)] += float(f[std::size_t(i)] * gain);
    }
    if (bed_ && n > 0)
        addMusic(out, 0, n, bedDbfs_, random);
    // After the beds, so that they fall silent as well; a dropout that runs past the end is cut to
    // it.
    for (const auto& [from, to] : dropouts_)
        for (qint64 i = from; i < std::min(to, n); ++i)
            out[std::size_t(i)] = 0.0f;
    QByteArray bytes(qsizetype(2 * n), Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i) {
        // Clamped before the cast, so that loud sums flatten and do not wrap round: 1.0 becomes
        // 32767, not -32768.
        const double v = std::clamp(double(out[std::size_t(i)]) * 32768.0, -32768.0, 32767.0);
        const quint16 s = quint16(qint16(std::lrint(v)));
        bytes[qsizetype(2 * i)] = char(s & 0xff);
        bytes[qsizetype(2 * i + 1)] = char(s >> 8);
    }
    return bytes;
}
