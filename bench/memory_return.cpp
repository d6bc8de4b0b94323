// Giving freed memory back to the system while another thread keeps
// allocating, on a fragmented heap: 400 MiB of 3,000-byte blocks of which
// seven of every eight are freed (what a long picture or recognition leaves
// behind: most of it free, none of it in one piece). The thread that
// allocates stands for the main thread, which draws a frame every 16 ms; its
// longest single malloc and free while the memory goes back is what a user
// would see as a stalled window.
//
// The same source is built once per allocator (bench/memory_return.cmake):
//   memory_return           the C library's (glibc), the program's:
//                           malloc_trim(0) over every arena, on a worker
//                           thread, as the app does at the user's rest;
//   memory_return_jemalloc  jemalloc with one background thread, which
//                           gives freed pages back by itself over time
//                           (decay); also an explicit purge of every arena on
//                           a worker;
//   memory_return_mimalloc  mimalloc, which gives back whole pages by itself.
// Each case also runs with no give-back at all, for the allocating thread's
// longest calls on the same heap when nothing else happens.

#include <benchmark/benchmark.h>

#if defined(TOLKARO_BENCH_JEMALLOC)
#include <jemalloc/jemalloc.h>
// jemalloc reads this at its start: its own thread gives pages back.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "background_thread:true,max_background_threads:1";
}
#elif defined(TOLKARO_BENCH_MIMALLOC)
#include <mimalloc.h>
#endif
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kHeapBytes = std::size_t(400) << 20;
constexpr std::size_t kBlockBytes = 3000;
constexpr int kKeptOneIn = 8;

double residentMiB() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / double(1 << 20);
}

// The fragmented heap, made and freed by the calling thread (so in its arena):
// returns the blocks still held, one in eight.
std::vector<void*> fragmentHeap() {
    const std::size_t count = kHeapBytes / kBlockBytes;
    std::vector<void*> blocks(count);
    for (void*& block : blocks) {
        block = std::malloc(kBlockBytes);
        std::memset(block, 1, kBlockBytes);
    }
    std::vector<void*> kept;
    kept.reserve(count / kKeptOneIn + 1);
    for (std::size_t i = 0; i < count; ++i) {
        if (i % kKeptOneIn == 0)
            kept.push_back(blocks[i]);
        else
            std::free(blocks[i]);
    }
    return kept;
}

struct Longest {
    double mallocMs = 0, freeMs = 0;
    long overFrame = 0;  // calls that took longer than a 16 ms frame
    long calls = 0;
};

// Allocates and frees blocks of 16 bytes to 16 KiB in the slots of `ring`
// (made before the give-back starts, so that nothing but the timed calls
// allocates), as a busy main thread does, while `going` holds; the longest
// single call of each kind.
template <typename Going>
Longest allocateWhile(std::vector<void*>& ring, Going going) {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> size(16, 16384);
    Longest longest;
    const auto frame = std::chrono::milliseconds(16);
    for (std::size_t i = 0; going(); ++i) {
        void*& slot = ring[i % ring.size()];
        auto start = Clock::now();
        std::free(slot);
        auto took = Clock::now() - start;
        longest.freeMs = std::max(longest.freeMs, std::chrono::duration<double, std::milli>(took).count());
        longest.overFrame += took > frame;
        const std::size_t bytes = size(random);
        start = Clock::now();
        slot = std::malloc(bytes);
        took = Clock::now() - start;
        longest.mallocMs = std::max(longest.mallocMs, std::chrono::duration<double, std::milli>(took).count());
        longest.overFrame += took > frame;
        static_cast<char*>(slot)[0] = char(i);
        static_cast<char*>(slot)[bytes - 1] = char(i);
        longest.calls += 2;
    }
    for (void* block : ring) std::free(block);
    return longest;
}

// What gives the memory back on a worker thread; returns when it is done.
enum class GiveBack { none, explicitCall, byItself };

void giveBackNow() {
#if defined(TOLKARO_BENCH_JEMALLOC)
    // Every arena's unused dirty pages, at once.
    char name[64];
    std::snprintf(name, sizeof name, "arena.%u.purge", unsigned(MALLCTL_ARENAS_ALL));
    mallctl(name, nullptr, nullptr, nullptr, 0);
#elif defined(TOLKARO_BENCH_MIMALLOC)
    // Only the calling thread's heap and the pages abandoned to all.
    mi_collect(true);
#else
    malloc_trim(0);
#endif
}

void runGiveBack(benchmark::State& state, GiveBack how) {
    for (auto _ : state) {
        std::vector<void*> kept = fragmentHeap();
        std::vector<void*> ring(512, nullptr);
        const double before = residentMiB();
        std::atomic<bool> done{false};
        const auto start = Clock::now();
        std::thread worker;
        double tookS = 0;
        switch (how) {
        case GiveBack::explicitCall:
            worker = std::thread([&] {
                giveBackNow();
                tookS = std::chrono::duration<double>(Clock::now() - start).count();
                done = true;
            });
            break;
        case GiveBack::none:
            // As long as the C library's trim takes on a quiet machine, for
            // the allocating thread's own longest calls.
            worker = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::seconds(3));
                done = true;
            });
            break;
        case GiveBack::byItself:
            // Until the resident size has not fallen by 1 MiB for 3 s
            // (at most 40 s): the allocator's own pace.
            worker = std::thread([&] {
                double lowest = residentMiB();
                auto lastFall = Clock::now();
                while (Clock::now() - lastFall < std::chrono::seconds(3) &&
                       Clock::now() - start < std::chrono::seconds(40)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    const double now = residentMiB();
                    if (now < lowest - 1) {
                        lowest = now;
                        lastFall = Clock::now();
                    }
                }
                tookS = std::chrono::duration<double>(lastFall - start).count();
                done = true;
            });
            break;
        }
        const Longest longest = allocateWhile(ring, [&] { return !done.load(std::memory_order_relaxed); });
        worker.join();
        const double after = residentMiB();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["give_back_s"] = tookS;
        state.counters["longest_malloc_ms"] = longest.mallocMs;
        state.counters["longest_free_ms"] = longest.freeMs;
        state.counters["calls_over_16ms"] = double(longest.overFrame);
        state.counters["calls"] = double(longest.calls);
        state.counters["rss_before_MiB"] = before;
        state.counters["given_back_MiB"] = before - after;
        for (void* block : kept) std::free(block);
        kept.clear();
        giveBackNow();  // the next repetition starts from a clean heap
    }
}

void BM_NoGiveBack(benchmark::State& state) { runGiveBack(state, GiveBack::none); }
BENCHMARK(BM_NoGiveBack)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_GiveBackOnWorker(benchmark::State& state) { runGiveBack(state, GiveBack::explicitCall); }
BENCHMARK(BM_GiveBackOnWorker)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

#if defined(TOLKARO_BENCH_JEMALLOC) || defined(TOLKARO_BENCH_MIMALLOC)
void BM_GiveBackByItself(benchmark::State& state) { runGiveBack(state, GiveBack::byItself); }
BENCHMARK(BM_GiveBackByItself)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
#endif

}  // namespace
BENCHMARK_MAIN();
