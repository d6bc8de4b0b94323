// The first start over an earlier version's document whose saved-session
// list holds one long session: the carry-over reads the document as a
// stream and keeps each list element as its text, so what it peaks at
// follows the longest element's text, not a tree of its values. Each case
// runs in a child process of its own; the figures are the resident memory
// the carry-over grows the process by at its peak, against the element's
// text, and the process's whole peak. And a document of many small members
// in its sessions, where the peak must follow a session's text too.

#include "store/defaults.h"
#include "history/vt_history_list_model.h"
#include "measuring_child.h"
#include "platform/keychain/memory_keychain.h"
#include "saved_sessions.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include <malloc.h>

// The heap in use, counted on every allocation of every thread, and its
// peak since it was last set back. Not under AddressSanitizer, which
// provides these functions itself.
namespace {
std::atomic<long long> heapInUse{0};
std::atomic<long long> heapPeak{0};
inline void counted(void* p) {
    if (!p) return;
    const long long now = heapInUse.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed) +
                          static_cast<long long>(malloc_usable_size(p));
    long long peak = heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
inline void uncounted(void* p) {
    if (p) heapInUse.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
}
} // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
    void* p = __libc_malloc(size);
    counted(p);
    return p;
}
void* calloc(std::size_t n, std::size_t size) {
    void* p = __libc_calloc(n, size);
    counted(p);
    return p;
}
void* realloc(void* old, std::size_t size) {
    uncounted(old);
    void* p = __libc_realloc(old, size);
    counted(p ? p : (size == 0 ? nullptr : old)); // a refused realloc leaves the old block
    return p;
}
void* memalign(std::size_t alignment, std::size_t size) {
    void* p = __libc_memalign(alignment, size);
    counted(p);
    return p;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* p = memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) {
    uncounted(p);
    __libc_free(p);
}
} // extern "C"
#endif

namespace {

// An earlier document whose one saved session's text is about `mib` MiB
// (none: an empty document), written sentence by sentence so that this
// process never holds it; returns the session's text length. `unordered`:
// its sentences come before its other members, out of their keys' order,
// as a writer other than a dump may have put them.
size_t writeDocument(const QString& path, int mib, bool unordered) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    if (mib == 0) {
        file.write("{\"values\": {}}");
        return 0;
    }
    // The session's members around its sentences, in the order a dump writes them.
    std::string whole = nlohmann::json(savedSession(QStringLiteral("1765533600"), 0)).dump();
    const std::string sentencesAt = "\"models\":[";
    if (unordered) {
        nlohmann::json others = nlohmann::json(savedSession(QStringLiteral("1765533600"), 0));
        others.erase("models");
        whole = "{" + sentencesAt + "]," + others.dump().substr(1);
    }
    const size_t cut = whole.find(sentencesAt) + sentencesAt.size();
    size_t length = 0;
    const auto put = [&](const std::string& text) {
        file.write(text.data(), qint64(text.size()));
        length += text.size();
    };
    file.write("{\"values\": {\"tcTranslationType\": 2, \"historys987\": [");
    put(whole.substr(0, cut));
    for (int i = 0; length < size_t(mib) << 20; ++i)
        put((i ? "," : "") + nlohmann::json(savedSentence(i)).dump());
    put(whole.substr(cut));
    file.write("]}}");
    return length;
}

// Carries the document beside `store` in a child process of its own, and
// gives the case its time, the heap the carry-over grows by at its peak
// (counted by the allocator hooks above) and the resident memory it grows
// the process by at its peak, with the process's whole peak and what it
// held before. The heap's peak in KiB; none when the case failed
// (`carries`: the document holds "tcTranslationType": 2, which must read
// after).
std::optional<double> carryInChild(benchmark::State& state, const QString& store, bool carries) {
    const auto figures = bench::inChild<5>(state, [&] {
        platform::MemoryKeychain keychain;
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts from here
        const double before = bench::kibField("VmRSS:");
        const long long heapBefore = heapInUse.load();
        heapPeak.store(heapBefore);
        const auto start = std::chrono::steady_clock::now();
        Defaults defaults(store, keychain);
        const int carried = defaults.get(Defaults::Key<int>{QStringLiteral("tcTranslationType"), 0});
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const double heap = double(heapPeak.load() - heapBefore) / 1024;
        const double peak = bench::kibField("VmHWM:");
        if (carries && carried != 2)
            return std::array<double, 5>{-1, 0, 0, 0, 0};
        return std::array<double, 5>{ms, peak - before, peak, before, heap};
    });
    if (!figures)
        return std::nullopt;
    if ((*figures)[0] < 0) {
        state.SkipWithError("the document was not carried");
        return std::nullopt;
    }
    state.SetIterationTime((*figures)[0] / 1000);
    state.counters["heapPeakMiB"] = (*figures)[4] / 1024;
    state.counters["peakMiB"] = (*figures)[1] / 1024;
    state.counters["processPeakMiB"] = (*figures)[2] / 1024;
    state.counters["beforeMiB"] = (*figures)[3] / 1024;
    return (*figures)[4];
}

// Args: the session's text in MiB (0: an empty document); 1 for its
// members out of their keys' order.
void BM_CarryOneLongSession(benchmark::State& state) {
    const int mib = int(state.range(0));
    const bool unordered = state.range(1) == 1;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("preferences.sqlite"));
        const size_t elementBytes = writeDocument(Defaults::earlierDocumentPath(store), mib, unordered);
        const std::optional<double> peak = carryInChild(state, store, mib > 0);
        if (!peak) break;
        if (elementBytes > 0)
            state.counters["heapPeak/element"] = *peak * 1024 / double(elementBytes);
    }
}
BENCHMARK(BM_CarryOneLongSession)->Args({0, 0})->Args({1, 0})->Args({4, 0})->Args({16, 0})->Args({16, 1})->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// An earlier document whose saved sessions hold `members` small members in
// all, 10,000 a session (as a session whose sentences are kept as members
// of one object would): what the carry-over peaks at must follow one
// session's text, not the number of members. Returns the document's size.
size_t writeManyMembers(const QString& path, int members) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    constexpr int kPerSession = 10000;
    std::string text = "{\"values\": {\"tcTranslationType\": 2, \"historys987\": [";
    for (int m = 0; m < members; ++m) {
        if (m % kPerSession == 0)
            text += m ? "},{" : "{";
        else
            text += ",";
        text += "\"s" + std::to_string(100000 + m % kPerSession) + "\":" + std::to_string(m % 1000);
    }
    text += members ? "}]}}" : "]}}";
    file.write(text.data(), qint64(text.size()));
    return text.size();
}

// Arg: the members the document's sessions hold in all.
void BM_CarryManySmallMembers(benchmark::State& state) {
    const int members = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("preferences.sqlite"));
        const size_t documentBytes = writeManyMembers(Defaults::earlierDocumentPath(store), members);
        if (!carryInChild(state, store, true)) break;
        state.counters["documentMiB"] = double(documentBytes) / (1 << 20);
    }
}
BENCHMARK(BM_CarryManySmallMembers)->Arg(100000)->Arg(300000)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// An earlier document whose one saved session holds one long string of
// about `mib` MiB (a transcript kept as one text, with the escapes a text
// of many lines has; or, `twoLetters`, "crcr…", whose pieces are cut as
// short as they go): as the list element itself (`form` 0), as a member
// of a session object in its keys' order (1), or as a session member
// written before the members whose keys come first (2). Written in blocks,
// so that this process never holds it; returns the string's length as
// the document has it.
size_t writeLongString(const QString& path, int mib, int form, bool twoLetters) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write("{\"values\": {\"tcTranslationType\": 2, \"historys987\": [");
    if (form == 1)
        file.write("{\"fileName\":\"1765533600\",\"models\":[],\"text\":");
    else if (form == 2)
        file.write("{\"text\":");
    const std::string line =
        twoLetters ? std::string("cr") : std::string("这是识别出来的一句话，长度和平常的一句话差不多。 This is about as long as usual.\\n");
    std::string block;
    while (block.size() < (64u << 10))
        block += line;
    size_t length = 0;
    file.write("\"");
    for (; length < size_t(mib) << 20; length += block.size())
        file.write(block.data(), qint64(block.size()));
    file.write("\"");
    if (form == 1)
        file.write(",\"title\":\"同声传译\"}");
    else if (form == 2)
        file.write(",\"fileName\":\"1765533600\",\"models\":[],\"title\":\"同声传译\"}");
    file.write("]}}");
    return length + 2;
}

// Args: the string in MiB; its form (0: the element, 1: a session's
// member, 2: a session's member out of its keys' order); 1 for "crcr…".
void BM_CarryOneLongString(benchmark::State& state) {
    const int mib = int(state.range(0));
    const int form = int(state.range(1));
    const bool twoLetters = state.range(2) == 1;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("preferences.sqlite"));
        const size_t stringBytes = writeLongString(Defaults::earlierDocumentPath(store), mib, form, twoLetters);
        const std::optional<double> peak = carryInChild(state, store, true);
        if (!peak) break;
        state.counters["heapPeak/string"] = *peak * 1024 / double(stringBytes);
    }
}
BENCHMARK(BM_CarryOneLongString)->Args({16, 0, 0})->Args({16, 1, 0})->Args({16, 2, 0})->Args({128, 1, 0})
    ->Args({16, 0, 1})->Args({16, 1, 1})->Args({128, 0, 1})->Args({128, 1, 1})->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// An earlier document of one saved session of `members` small members,
// written in their keys' order or in reverse: putting them in order must
// not take memory after how many they are. Returns the document's size.
size_t writeWideSession(const QString& path, int members, bool reversed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    std::string text = "{\"values\": {\"tcTranslationType\": 2, \"historys987\": [{";
    for (int m = 0; m < members; ++m) {
        const int member = reversed ? members - 1 - m : m;
        text += (m ? ",\"sentence" : "\"sentence") + std::to_string(1000000 + member) + "\":" + std::to_string(member % 1000);
    }
    text += "}]}}";
    file.write(text.data(), qint64(text.size()));
    return text.size();
}

// Args: the session's members; 1 for their keys' order reversed.
void BM_CarryOneWideSession(benchmark::State& state) {
    const int members = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("preferences.sqlite"));
        const size_t documentBytes = writeWideSession(Defaults::earlierDocumentPath(store), members, state.range(1) == 1);
        const std::optional<double> peak = carryInChild(state, store, true);
        if (!peak) break;
        state.counters["documentMiB"] = double(documentBytes) / (1 << 20);
        state.counters["heapPeak/document"] = *peak * 1024 / double(documentBytes);
    }
}
BENCHMARK(BM_CarryOneWideSession)->Args({300000, 0})->Args({300000, 1})->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
