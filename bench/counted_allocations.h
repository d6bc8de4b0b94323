#pragma once

// Heap allocations counted at the C library's malloc, calloc and realloc,
// which operator new and Qt's containers (QByteArray, QString) all come to,
// on the threads whose `counting` flag is set. Not under AddressSanitizer,
// which provides these functions itself. Included by one source file of a
// benchmark program.

#include <atomic>
#include <cstddef>

namespace bench {
inline thread_local bool counting = false;
inline std::atomic<long> allocations{0};
} // namespace bench

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
    if (bench::counting) bench::allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    if (bench::counting) bench::allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    if (bench::counting) bench::allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
}
#endif
