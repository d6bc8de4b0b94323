// The program's memory comes from jemalloc (linked in place of the C
// library's allocator): it gives pages freed for a while back to the system
// by itself, a few at a time, from a thread of its own that sleeps while
// nothing is freed. The C library's allocator gives back freed memory inside
// its heaps only through malloc_trim, which holds each heap's lock while it
// walks every free block: on a heap left full of holes by a long recognition
// or picture, seconds during which no other thread could allocate
// (bench/memory_return).
//
// jemalloc reads these settings at its start; the environment's MALLOC_CONF
// still goes over them. One thread of background work is enough for the
// few arenas that do free memory in this program.

#include <cstdlib>
#include <new>

extern "C" {
extern const char* malloc_conf;  // the name jemalloc looks for
const char* malloc_conf = "background_thread:true,max_background_threads:1";
}

// A sized delete tells jemalloc the size of what goes, and jemalloc trusts it
// to find the block's size class, where the C library's allocator ignores it.
// A delete somewhere in the process with another size than was allocated
// (the C library never showed it) then corrupts jemalloc's heap: signing out
// and in again crashed in the layout engine's tables. The program's own
// deletes, which come first in the process's symbol lookup, forget the size,
// so jemalloc finds it from the block itself: free() takes any block it gave,
// of any alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
