#pragma once

// Heap allocations counted at the C library's malloc, calloc and realloc,
// which operator new and Qt's containers (QByteArray, QString) all come to,
// on the threads whose `counting` flag is set; and the bytes those threads
// hold (what they allocated while counting, less what they freed while
// counting, by the blocks' usable sizes): what a structure keeps is the
// held bytes' change while only it runs on a counting thread. Not under
// AddressSanitizer, which provides these functions itself. Included by one
// source file of a benchmark program.

#include <atomic>
#include <cstddef>

#include <malloc.h>

namespace bench {
inline thread_local bool counting = false;
inline std::atomic<long> allocations{0};
inline std::atomic<long> heldBytes{0};
} // namespace bench

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
    void* p = __libc_malloc(size);
    if (bench::counting) {
        bench::allocations.fetch_add(1, std::memory_order_relaxed);
        if (p) bench::heldBytes.fetch_add(long(malloc_usable_size(p)), std::memory_order_relaxed);
    }
    return p;
}
void* calloc(std::size_t n, std::size_t size) {
    void* p = __libc_calloc(n, size);
    if (bench::counting) {
        bench::allocations.fetch_add(1, std::memory_order_relaxed);
        if (p) bench::heldBytes.fetch_add(long(malloc_usable_size(p)), std::memory_order_relaxed);
    }
    return p;
}
void* realloc(void* p, std::size_t size) {
    if (!bench::counting) return __libc_realloc(p, size);
    bench::allocations.fetch_add(1, std::memory_order_relaxed);
    const long before = p ? long(malloc_usable_size(p)) : 0;
    void* q = __libc_realloc(p, size);
    // A failed realloc keeps the old block; a realloc to 0 frees it.
    if (q) bench::heldBytes.fetch_add(long(malloc_usable_size(q)) - before, std::memory_order_relaxed);
    else if (size == 0) bench::heldBytes.fetch_sub(before, std::memory_order_relaxed);
    return q;
}
void free(void* p) {
    if (bench::counting && p) bench::heldBytes.fetch_sub(long(malloc_usable_size(p)), std::memory_order_relaxed);
    __libc_free(p);
}
}
#endif
