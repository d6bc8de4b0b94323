// The speech verdict's cost over a long session: the account of what the
// service heard (speech::AudioAccount) fed two hours of 16 kHz 16-bit audio
// in 20 ms blocks, as the backend feeds it, with a final for every sentence
// as a service sends it. Reported: the account's CPU time per 20 ms frame in the
// first ten minutes, the tenth before the hour and the last ten minutes, and
// the bytes it holds (counted_allocations.h) after the first minute, at one
// hour and at two hours.
//
// The audio is made here, with its truth: sentences of voiced syllables
// (a pitch with its harmonics under a syllable's rise and fall) and
// hissed consonants, at a level of their own each (-31 to -19 dBFS), the
// words apart by short gaps, sentences by pauses of 0.4-3 s and now and then
// of 5-20 s; under everything a room's noise (about -60 dBFS) that wanders
// by a few dB. Each sentence's final covers its words only, in whole 10 ms
// (from the first word's start to the last word's end, the pauses left
// uncovered), and comes once 0.8 s of audio has followed the words (0.5 s of
// quiet, and the service's delay). The connection is renewed at the first
// final after every 10 minutes of a turn, as a service ends long
// connections: the new turn carries the audio after the last final again.
//
// Only the account's public calls (take, beginTurn, sent, finalResult,
// endTurn, whole, unconfirmed), so that the same program builds against
// older accounts and whatever rule the account judges by. Each frame costs
// one take, one sent and one question of the verdict (unconfirmed), and its
// share of the finals: more questions than the backend asks.
//
//   build/release/bench/speech_verdict [--benchmark_repetitions=3]
// TOLKARO_BENCH_SEED picks the audio (printed with every run).

#include "platform/speechsdk/audio_account.h"

#include <benchmark/benchmark.h>

#include "counted_allocations.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <time.h>

namespace {

constexpr int kRate = 16000;
constexpr int kFrameSamples = 320;                // 20 ms
constexpr qint64 kFrameBytes = 2 * kFrameSamples; // 640
constexpr int kMinuteFrames = 60 * 50;
constexpr int kSessionMinutes = 120;
constexpr qint64 kTicksPerSample = 625;           // 100 ns ticks
constexpr qint64 kSamplesPer10Ms = kRate / 100;
constexpr qint64 kFinalAfterSamples = kRate * 8 / 10; // 0.5 s of quiet and 0.3 s late
constexpr qint64 kTurnSamples = qint64(kRate) * 600;  // a connection renewed after 10 minutes

// A small, fast generator with a seed of its own (splitmix64).
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Roughly normal, mean 0, deviation 1 (the sum of four uniforms).
    double gauss() { return (uniform() + uniform() + uniform() + uniform() - 2.0) * 1.7320508; }
};

// One period of a voiced sound: a pitch and its harmonics falling by 1/k.
struct VoicedTable {
    static constexpr int kSize = 1024;
    float wave[kSize];
    VoicedTable() {
        double peak = 0;
        double values[kSize];
        for (int i = 0; i < kSize; ++i) {
            double v = 0;
            for (int k = 1; k <= 8; ++k) v += std::sin(2 * M_PI * k * i / kSize) / k;
            values[i] = v;
            peak = std::max(peak, std::fabs(v));
        }
        // RMS of the table about 0.45 of its peak: scaled so that its RMS is 1.
        double sum = 0;
        for (double v : values) sum += v * v;
        const double rms = std::sqrt(sum / kSize);
        for (int i = 0; i < kSize; ++i) wave[i] = float(values[i] / rms);
    }
};

// A sentence's words in the session, in samples from its start.
struct Words {
    qint64 start;
    qint64 end;
};

// The session's audio, made a stretch at a time, and where its words are.
class SessionAudio {
public:
    explicit SessionAudio(std::uint64_t seed) : random_{seed} { planPause(); }

    // The next `count` samples; sentences whose words ended go to `words`.
    void fill(qint16* out, qint64 count, std::vector<Words>& words) {
        for (qint64 i = 0; i < count; ++i) {
            out[i] = next(words);
            ++at_;
        }
    }

    double speechShare() const { return at_ ? double(speechSamples_) / double(at_) : 0; }
    // Between two sentences (the last one's words over).
    bool betweenSentences() const { return !inSentence_; }

private:
    enum class Part { Pause, Voiced, Hiss, Gap };

    qint16 next(std::vector<Words>& words) {
        while (left_ == 0) advance(words);
        --left_;
        // The room: low-passed noise whose level wanders slowly.
        if ((at_ & 1023) == 0) roomLevel_ = std::clamp(roomLevel_ * std::exp(0.02 * random_.gauss()), 18.0, 45.0);
        noise_ = 0.9 * noise_ + 0.1 * random_.gauss();
        double v = noise_ * roomLevel_ * 3.2; // the low pass takes about 1/3.2 of the level
        const double t = double(partLength_ - left_) / double(partLength_);
        const double envelope = std::sin(M_PI * t); // rise and fall
        switch (part_) {
        case Part::Voiced: {
            phase_ += pitch_ / kRate;
            pitch_ *= 1.0 - 0.05 / kRate; // the voice falls over a sentence
            phase_ -= std::floor(phase_);
            v += level_ * envelope * 1.4 * table_.wave[int(phase_ * VoicedTable::kSize) & (VoicedTable::kSize - 1)];
            ++speechSamples_;
            break;
        }
        case Part::Hiss:
            hissPrev_ = random_.gauss();
            v += level_ * 0.35 * envelope * 1.4 * (hissPrev_ - 0.8 * hissLast_);
            hissLast_ = hissPrev_;
            ++speechSamples_;
            break;
        case Part::Gap:
        case Part::Pause: break;
        }
        return qint16(std::clamp(v, -32768.0, 32767.0));
    }

    // The part after the one that ended at `at_`.
    void advance(std::vector<Words>& words) {
        if (part_ == Part::Pause || part_ == Part::Gap) {
            if (syllablesLeft_ == 0) {
                if (inSentence_) {
                    words.push_back({sentenceStart_, lastSoundEnd_});
                    inSentence_ = false;
                    planPause();
                    return;
                }
                // A new sentence: its level, its talker's pitch, its length.
                inSentence_ = true;
                sentenceStart_ = at_;
                level_ = std::pow(10.0, random_.between(-31, -19) / 20) * 32768;
                pitch_ = random_.between(95, 240);
                syllablesLeft_ = int(random_.between(4, 30));
            }
            --syllablesLeft_;
            if (random_.uniform() < 0.3) {
                start(Part::Hiss, random_.between(0.05, 0.14));
                pendingVoiced_ = true;
            } else {
                start(Part::Voiced, random_.between(0.11, 0.28));
            }
            return;
        }
        if (part_ == Part::Hiss && pendingVoiced_) {
            pendingVoiced_ = false;
            lastSoundEnd_ = at_;
            start(Part::Voiced, random_.between(0.11, 0.26));
            return;
        }
        lastSoundEnd_ = at_;
        // Between syllables of a word, or words.
        start(Part::Gap, random_.uniform() < 0.6 ? random_.between(0.01, 0.04) : random_.between(0.06, 0.16));
    }

    void planPause() {
        const double seconds = random_.uniform() < 0.06 ? random_.between(5, 20) : random_.between(0.4, 3.0);
        start(Part::Pause, seconds);
    }

    void start(Part part, double seconds) {
        part_ = part;
        partLength_ = std::max<qint64>(1, qint64(seconds * kRate));
        left_ = partLength_;
    }

    Random random_;
    VoicedTable table_;
    qint64 at_ = 0;
    qint64 speechSamples_ = 0;
    Part part_ = Part::Pause;
    qint64 partLength_ = 1;
    qint64 left_ = 0;
    bool inSentence_ = false;
    bool pendingVoiced_ = false;
    int syllablesLeft_ = 0;
    qint64 sentenceStart_ = 0;
    qint64 lastSoundEnd_ = 0;
    double level_ = 0;
    double pitch_ = 120;
    double phase_ = 0;
    double noise_ = 0;
    double roomLevel_ = 30;
    double hissPrev_ = 0;
    double hissLast_ = 0;
};

double threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

std::uint64_t sessionSeed() {
    if (const char* given = std::getenv("TOLKARO_BENCH_SEED")) return std::strtoull(given, nullptr, 10);
    return std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The service's side: the turn it hears from, and what it confirms.
struct Service {
    speech::AudioAccount& account;
    qint64 turnBase = 0;      // samples: where the open turn's times count from
    qint64 turnStarted = 0;   // samples: the audio when the turn began
    qint64 lastFinalEnd = 0;  // samples: where the last final ended
    long finals = 0;
    long refused = 0;
    long turns = 0;

    void beginTurn(qint64 now) {
        account.endTurn();
        account.beginTurn();
        // A turn begins at the first byte no final has covered: after the
        // last final (the pauses no final covers are within the held 30 s).
        turnBase = lastFinalEnd;
        turnStarted = now;
        ++turns;
    }

    // The words' final, in whole 10 ms as the service counts.
    void final(const Words& words) {
        const qint64 from = (words.start - turnBase) / kSamplesPer10Ms * kSamplesPer10Ms;
        const qint64 to = (words.end - turnBase + kSamplesPer10Ms / 2) / kSamplesPer10Ms * kSamplesPer10Ms;
        const auto effect = account.finalResult(from * kTicksPerSample, (to - from) * kTicksPerSample);
        if (effect == speech::AudioAccount::Effect::Refused) ++refused;
        ++finals;
        lastFinalEnd = std::max(lastFinalEnd, turnBase + to);
    }
};

void BM_VerdictOverTwoHours(benchmark::State& state) {
    for (auto _ : state) {
        const std::uint64_t seed = sessionSeed();
        std::printf("speech_verdict: seed %llu (TOLKARO_BENCH_SEED)\n", static_cast<unsigned long long>(seed));
        std::fflush(stdout);
        auto audio = std::make_unique<SessionAudio>(seed);
        std::vector<qint16> minute(std::size_t(kMinuteFrames) * kFrameSamples);
        std::vector<Words> ended;
        ended.reserve(256);
        std::vector<Words> due; // words whose finals are still to come, in order
        due.reserve(256);

        bench::counting = true;
        const long heldBefore = bench::heldBytes.load();
        auto account = std::make_unique<speech::AudioAccount>();
        Service service{*account};
        service.beginTurn(0);
        bench::counting = false;

        double frameNs[3] = {0, 0, 0}; // the first 10 minutes, 50-60 and 110-120
        double heldKiB[3] = {0, 0, 0}; // after the first minute, at 1 h and at 2 h
        long heldPeak = 0;
        double totalNs = 0;
        qint64 taken = 0; // samples
        std::uint64_t sink = 0;
        std::size_t nextEnded = 0; // of `ended`, the first not yet spoken to its end
        // One frame as the backend takes it, and what the service answers.
        const auto feed = [&](const char* frame) {
            account->take(frame, kFrameBytes);
            taken += kFrameSamples;
            account->sent(taken * 2);
            // Sentences whose words ended in this frame await their finals.
            while (nextEnded < ended.size() && ended[nextEnded].end <= taken) due.push_back(ended[nextEnded++]);
            bool finalled = false;
            while (!due.empty() && due.front().end + kFinalAfterSamples <= taken) {
                service.final(due.front());
                due.erase(due.begin());
                finalled = true;
            }
            if (finalled && due.empty() && taken - service.turnStarted >= kTurnSamples) {
                service.beginTurn(taken);
                account->sent(taken * 2);
            }
            sink += std::uint64_t(account->unconfirmed());
        };
        for (int m = 0; m < kSessionMinutes; ++m) {
            ended.clear();
            audio->fill(minute.data(), qint64(minute.size()), ended);
            nextEnded = 0;
            bench::counting = true;
            const double start = threadCpuNs();
            for (int f = 0; f < kMinuteFrames; ++f) {
                const auto* frame = reinterpret_cast<const char*>(minute.data() + std::size_t(f) * kFrameSamples);
                feed(frame);
            }
            const double ns = threadCpuNs() - start;
            bench::counting = false;
            totalNs += ns;
            const long held = bench::heldBytes.load() - heldBefore;
            heldPeak = std::max(heldPeak, held);
            if (m < 10) frameNs[0] += ns / (10.0 * kMinuteFrames);
            else if (m >= 50 && m < 60) frameNs[1] += ns / (10.0 * kMinuteFrames);
            else if (m >= 110) frameNs[2] += ns / (10.0 * kMinuteFrames);
            if (m == 0) heldKiB[0] = double(held) / 1024;
            if (m == 59) heldKiB[1] = double(held) / 1024;
            if (m == 119) heldKiB[2] = double(held) / 1024;
        }
        // The session ends as a speaker stops: after the sentence under way
        // and its final.
        std::vector<qint16> frame(kFrameSamples);
        int after = 0;
        while (!(audio->betweenSentences() && due.empty() && nextEnded == ended.size()) && after < 60 * 50) {
            ended.clear();
            nextEnded = 0;
            audio->fill(frame.data(), kFrameSamples, ended);
            bench::counting = true;
            feed(reinterpret_cast<const char*>(frame.data()));
            bench::counting = false;
            ++after;
        }
        benchmark::DoNotOptimize(sink);
        bench::counting = true;
        account->endTurn();
        const bool whole = account->whole();
        const double unconfirmedSeconds = double(account->unconfirmed()) / 32000.0;
        account.reset();
        const long leftAfter = bench::heldBytes.load() - heldBefore;
        bench::counting = false;
        state.SetIterationTime(totalNs / 1e9);

        // A session that did not run as a service's would measures nothing.
        if (service.refused > 0) {
            state.SkipWithError("the account refused finals of the session: the fixture's turns do not match its own");
            return;
        }
        if (service.finals < 600 || audio->speechShare() < 0.2) {
            state.SkipWithError("the made audio held too little speech to be a session");
            return;
        }
        if (std::labs(leftAfter) > 64) {
            // The count missed allocations the account made (or freed what
            // it did not make while counted): its sizes would be wrong.
            state.SkipWithError("the account's memory did not come back to zero when it went: the count is not its own");
            return;
        }
        state.counters["ns_per_frame_first_10min"] = frameNs[0];
        state.counters["ns_per_frame_at_1h"] = frameNs[1];
        state.counters["ns_per_frame_at_2h"] = frameNs[2];
        state.counters["held_KiB_1min"] = heldKiB[0];
        state.counters["held_KiB_1h"] = heldKiB[1];
        state.counters["held_KiB_2h"] = heldKiB[2];
        state.counters["held_KiB_peak"] = double(heldPeak) / 1024;
        state.counters["finals"] = double(service.finals);
        state.counters["turns"] = double(service.turns);
        state.counters["speech_share"] = audio->speechShare();
        state.counters["verdict_whole"] = whole ? 1 : 0;
        state.counters["unconfirmed_s"] = unconfirmedSeconds;
    }
}
BENCHMARK(BM_VerdictOverTwoHours)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
