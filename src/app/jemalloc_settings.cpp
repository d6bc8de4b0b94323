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
extern "C" {
extern const char* malloc_conf;  // the name jemalloc looks for
const char* malloc_conf = "background_thread:true,max_background_threads:1";
}
