// What this process's memory is made of, for benchmarks that watch it grow:
// resident pages split into anonymous and file-backed ones, and what malloc
// hands out against what it holds from the system, over all its arenas.
// Reading it trims nothing, so a series of samples shows the allocator as the
// program leaves it.
#pragma once

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {

struct ProcessMemory {
    double rssKiB = 0;      // VmRSS
    double rssAnonKiB = 0;  // RssAnon: heap, stacks, anonymous maps
    double rssFileKiB = 0;  // RssFile: code and data of libraries, fonts, files mapped
    double heapInUseKiB = 0; // bytes malloc has handed out, large mapped blocks included
    double heapHeldKiB = 0;  // bytes malloc holds from the system (arenas and mapped blocks)
    int arenas = 0;          // malloc arenas (the main one and one per thread that needed its own)
};

inline ProcessMemory sampleProcessMemory() {
    ProcessMemory sample;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        const auto field = [&](const char* name, double* out) {
            if (line.rfind(name, 0) == 0) *out = std::strtod(line.c_str() + std::strlen(name), nullptr);
        };
        field("VmRSS:", &sample.rssKiB);
        field("RssAnon:", &sample.rssAnonKiB);
        field("RssFile:", &sample.rssFileKiB);
    }
    const struct mallinfo2 info = mallinfo2();
    sample.heapInUseKiB = double(info.uordblks + info.hblkhd) / 1024;
    sample.heapHeldKiB = double(info.arena + info.hblkhd) / 1024;
    // malloc_info lists one <heap nr="..."> element per arena.
    char* text = nullptr;
    size_t size = 0;
    if (FILE* out = open_memstream(&text, &size)) {
        malloc_info(0, out);
        std::fclose(out);
        for (const char* at = text; at && (at = std::strstr(at, "<heap nr=")); ++at) ++sample.arenas;
        std::free(text);
    }
    return sample;
}

} // namespace bench
